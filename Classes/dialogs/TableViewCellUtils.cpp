/*
 * Builds table rows that each hold one control, and the grey footer text under a settings section.
 * The frame functions work out where a control sits from the size of a new cell's content view.
 * The cell builders use those frames and add the control to the content view. When a row has both
 * a title and a switch or text field, it becomes a ControlRowCell, which shortens the title after
 * every layout. The footer's size and view share one text measure, so the view and its height
 * agree.
 */
#include "dialogs/TableViewCellUtils.h"

#include <algorithm>
#include <cmath>

#include "core/StringUtils.h"
#include "dialogs/ViewUtils.h"
#include "gfx/Font.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"

namespace korvane {

namespace {
// The gap at the row's edges, and between a title and its control.
constexpr double kMargin = 9;
constexpr double kSegmentWidth = 44;
constexpr double kSegmentedHeight = 32;

// A row whose title stops short of the control at its right, as the row is laid out at any width.
class ControlRowCell : public ui::TableViewCell {
public:
    // The control is held weakly, so the row takes no extra ownership of it. Once the control is
    // gone, the title keeps the base layout.
    explicit ControlRowCell(std::weak_ptr<ui::View> control)
        : ui::TableViewCell(ui::TableViewCellStyle::Default), control_(std::move(control)) {}
    void layoutSubviews() override {
        ui::TableViewCell::layoutSubviews();
        // This runs after the base layout has placed the title, so it corrects whatever frame that
        // layout gave.
        if (auto control = control_.lock()) keepTitleClearOfControl(textLabel(), *control);
    }

private:
    std::weak_ptr<ui::View> control_;
};

std::shared_ptr<ui::TableViewCell> makeCell(ui::TableViewCellStyle style, bool selectable,
                                            const std::shared_ptr<ui::View>& control = nullptr) {
    // A ControlRowCell is made whenever a control is given, and it always uses the Default style,
    // whatever style is passed.
    auto cell = control ? std::make_shared<ControlRowCell>(control) : std::make_shared<ui::TableViewCell>(style);
    if (!selectable) cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return cell;
}

gfx::Size contentSize(const ui::TableViewCell& cell) { return cell.contentView().bounds().size; }

}  // namespace

// For example, with a control at minX 240 the title must end at 231. A title from x = 10 that is
// 290 wide (maxX 300) is cut to 221. A title starting right of the end point gets width 0.
void keepTitleClearOfControl(ui::Label& title, const ui::View& control) {
    const gfx::Rect f = title.frame();
    const double end = control.frame().minX() - kMargin;
    if (f.maxX() <= end) return;
    title.setLineBreakMode(gfx::LineBreakMode::TailTruncation);
    title.setFrame(gfx::Rect(f.origin.x, f.origin.y, std::max(0.0, end - f.origin.x), f.size.height));
}

gfx::Rect cellTextFieldFrame(gfx::Size content, bool hasTitle) {
    if (hasTitle) return gfx::Rect(100, 11, 190, 24);
    // Without a title, the field starts 9 points in and runs to the right edge. For W = 300 this
    // gives (9, 11, 291, 24).
    return gfx::Rect(kMargin, 11, content.width - kMargin, 24);
}

gfx::Rect cellSwitchFrame(gfx::Size content, gfx::Size switchSize) {
    // For W = 300 and a 79 × 27 switch, x = 300 − 88 = 212.
    return gfx::Rect(content.width - (switchSize.width + kMargin), kMargin, switchSize.width, switchSize.height);
}

gfx::Rect cellSegmentedControlFrame(gfx::Size content, int numberOfSegments) {
    // For 3 segments in a 300 × 44 view, w = 132, x = round(300 − 141) = 159 and y = round(6) = 6.
    // Zero segments give a frame of width 0 at x = W − 9.
    double w = numberOfSegments * kSegmentWidth;
    return gfx::Rect(std::round(content.width - (w + kMargin)), std::round((content.height - kSegmentedHeight) / 2), w,
                     kSegmentedHeight);
}

gfx::Rect cellSegmentedTitleFrame(gfx::Size content, double controlWidth) {
    // The width leaves 9 points on the left, 18 before the control and 9 after it. For W = 300 and
    // a control 132 wide, that is 300 − 168 = 132, so the title ends at 141, 18 points before the
    // control at 159.
    return gfx::Rect(kMargin, 0, content.width - (kMargin + 18 + controlWidth + kMargin), content.height);
}

gfx::Rect cellSliderFrame(gfx::Size content, double sliderHeight) {
    // For a 44-high view and a 23-high slider, y = trunc(10.5) = 10; the width is W − 18.
    return gfx::Rect(kMargin, std::trunc((content.height - sliderHeight) / 2), content.width - 2 * kMargin,
                     sliderHeight);
}

std::shared_ptr<ui::TableViewCell> cell(const std::optional<std::string>& title,
                                        const std::shared_ptr<ui::TextField>& textField) {
    // Only a titled row needs its title kept clear of the field. Without a title, the plain cell
    // is enough.
    auto c = makeCell(ui::TableViewCellStyle::Default, false, title ? textField : nullptr);
    if (title) c->textLabel().setText(*title);
    if (textField) {
        textField->setBorderStyle(ui::TextBorderStyle::None);
        textField->setAutoresizingMask(kFill);
        // The frame comes from the cell's size at creation; the kFill mask then carries it along
        // when the row is resized.
        textField->setFrame(cellTextFieldFrame(contentSize(*c), title.has_value()));
        c->contentView().addSubview(textField);
    }
    return c;
}

std::shared_ptr<ui::TableViewCell> cell(const std::string& title, const std::string& detailedText) {
    auto c = makeCell(ui::TableViewCellStyle::Value1, false);
    c->textLabel().setText(title);
    c->detailTextLabel()->setText(detailedText);
    return c;
}

std::shared_ptr<ui::TableViewCell> cellWithDisclosure(const std::string& title, const std::string& detailedText) {
    auto c = makeCell(ui::TableViewCellStyle::Value1, true);
    c->textLabel().setText(title);
    c->detailTextLabel()->setText(detailedText);
    c->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return c;
}

std::shared_ptr<ui::TableViewCell> cellWithTextAndDisclosure(const std::string& title) {
    auto c = makeCell(ui::TableViewCellStyle::Value1, true);
    c->textLabel().setText(title);
    c->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return c;
}

std::shared_ptr<ui::TableViewCell> cell(const std::string& title, const std::shared_ptr<ui::Switch>& control) {
    auto c = makeCell(ui::TableViewCellStyle::Default, false, control);
    c->textLabel().setText(title);
    if (control) {
        control->setFrame(cellSwitchFrame(contentSize(*c), control->bounds().size));
        control->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);
        c->contentView().addSubview(control);
    }
    return c;
}

std::shared_ptr<ui::TableViewCell> cell(const std::string& title,
                                        const std::shared_ptr<ui::SegmentedControl>& control) {
    // The title here is a label of its own rather than the cell's textLabel, so no ControlRowCell
    // is needed. The title's width fixes the gap instead.
    auto c = makeCell(ui::TableViewCellStyle::Default, false);
    gfx::Size content = contentSize(*c);
    // With no control, the frame is computed for 0 segments, so the title takes the width that a
    // missing control leaves.
    gfx::Rect controlFrame = cellSegmentedControlFrame(content, control ? control->numberOfSegments() : 0);
    auto label = std::make_shared<ui::Label>(cellSegmentedTitleFrame(content, controlFrame.size.width));
    label->setText(title);
    label->setFont(gfx::Font::boldSystemFont(17));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(12);
    label->setBackgroundColor(gfx::Color::clear());
    // The title grows with the row while the control keeps its right margin, so the 18-point gap
    // between them holds.
    label->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    c->contentView().addSubview(label);
    if (control) {
        control->setFrame(controlFrame);
        control->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);
        c->contentView().addSubview(control);
    }
    return c;
}

std::shared_ptr<ui::TableViewCell> cellWithSlider(const std::shared_ptr<ui::Slider>& slider) {
    auto c = makeCell(ui::TableViewCellStyle::Default, false);
    if (slider) {
        double height = slider->bounds().size.height;
        // A slider that has no height yet gets its fitting height, so it is centred by a real
        // value.
        if (height <= 0) height = slider->sizeThatFits(gfx::Size()).height;
        slider->setFrame(cellSliderFrame(contentSize(*c), height));
        // Spanning the row also once a grouped table has narrowed it.
        slider->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
        c->contentView().addSubview(slider);
    }
    return c;
}

std::shared_ptr<ui::TableViewCell> cellWithButton(const std::shared_ptr<ui::Button>& button) {
    auto c = makeCell(ui::TableViewCellStyle::Default, false);
    if (button) {
        // The button covers the whole content view, and setCenter then moves it down by one point.
        button->setFrame(c->contentView().bounds());
        button->setAutoresizingMask(kFill);
        gfx::Point center = button->center();
        button->setCenter(gfx::Point(center.x, center.y + 1));
        c->contentView().addSubview(button);
    }
    return c;
}

std::shared_ptr<ui::TableViewCell> cellWithTextButton(const std::string& title) {
    auto c = makeCell(ui::TableViewCellStyle::Default, true);
    // The label covers the content view and resizes with it, so the title stays centred across the
    // row.
    auto label = std::make_shared<ui::Label>(c->contentView().bounds());
    label->setText(title);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setFont(gfx::Font::boldSystemFont(17));
    label->setTextColor(gfx::Color::rgba(0.22, 0.33, 0.53));
    label->setBackgroundColor(gfx::Color::clear());
    label->setAutoresizingMask(kFill);
    c->contentView().addSubview(label);
    return c;
}

std::shared_ptr<ui::TableViewCell> createCellWithSelector(const std::function<void()>&, const std::function<void()>&) {
    return nullptr;
}

gfx::Size calcDescriptionFooterSize(const std::optional<std::string>& text, double width, int numberOfLines) {
    // No text gives a zero size. An empty string is still measured here; descriptionFooterView
    // rejects it first.
    if (!text) return gfx::Size();
    // The wrap width is width − 40, to match the label at x = 20 with 20 points free on the right.
    // For width 320, the text wraps at 280.
    return calcSizeLines(*text, numberOfLines, width - 40, gfx::Font::systemFont(14), gfx::LineBreakMode::WordWrap);
}

}  // namespace korvane

namespace korvane {

std::shared_ptr<ui::View> descriptionFooterView(const std::optional<std::string>& text, double width,
                                                int numberOfLines) {
    if (!text || text->empty()) return nullptr;
    gfx::Size size = calcDescriptionFooterSize(text, width, numberOfLines);
    // The view is 4 points taller than the text, the room above the label at y = 4.
    auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, width, 4 + size.height));
    view->setBackgroundColor(gfx::Color::clear());
    view->setOpaque(false);
    auto label = std::make_shared<ui::Label>(gfx::Rect(20, 4, size.width, size.height));
    label->setText(*text);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setFont(gfx::Font::systemFont(14));
    label->setTextColor(gfx::Color::rgba(0.36, 0.39, 0.45));
    label->setBackgroundColor(gfx::Color::clear());
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    label->setNumberOfLines(numberOfLines);
    view->addSubview(label);
    return view;
}

}  // namespace korvane
