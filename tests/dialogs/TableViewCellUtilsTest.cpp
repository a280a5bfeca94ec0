/*
 * Checks the table-row helpers: frame functions for text fields, switches, segmented controls and
 * sliders in a row's content view, a footer size capped at a number of lines, the cell factories
 * for value, disclosure, control and button rows, and a grouped settings table drawn on a phone
 * and a tablet. Frame functions are checked against worked numbers. Factories are checked by
 * reading back each cell's style, labels and control frames. The drawn table is checked by
 * counting dark or tinted pixels along rows and beneath the last row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/DialogTestSupport.h"
#include "dialogs/TableViewCellUtils.h"
#include "gfx/Font.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "ui/TextField.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

using gfx::Rect;
using gfx::Size;

TEST(TableViewCellLayout, ControlFrames) {
    const Size row(300, 44);
    // With a title the field starts at x 100 and ends 10 points before the right edge, so it is
    // 300-100-10 = 190 wide. It is 24 high at y 11 in a 44-high row.
    EXPECT_EQ(korvane::cellTextFieldFrame(row, true), Rect(100, 11, 190, 24));
    // Without a title the field takes the whole width less 9 points.
    EXPECT_EQ(korvane::cellTextFieldFrame(row, false), Rect(9, 11, 291, 24));
    // A 94x27 switch ends 9 points from the right, at x = 300-9-94 = 197. Its centred y, (44-27)/2
    // = 8.5, is expected as 9.
    EXPECT_EQ(korvane::cellSwitchFrame(row, Size(94, 27)), Rect(197, 9, 94, 27));

    struct Segmented {
        Size content;
        int segments;
        Rect control;
        Rect title;
    };
    // Each segment is 44 wide, so three make 132 and x = 300-9-132 = 159. The control is 32 high
    // at y = (44-32)/2 = 6. The title gets the width left after 9 points at its left, 18 before
    // the control, the control, and 9 at the right. In the half-point case x 247.5 becomes 248 and
    // y 6.5 becomes 7.
    const Segmented segmented[] = {
        // Three segments: 132 wide, ending 9 points from the right edge.
        {{300, 44}, 3, Rect(159, 6, 132, 32), Rect(9, 0, 300 - (9 + 18 + 132 + 9), 44)},
        {{320, 44}, 2, Rect(223, 6, 88, 32), Rect(9, 0, 320 - (9 + 18 + 88 + 9), 44)},
        // Half points are rounded to whole ones.
        {{300.5, 45}, 1, Rect(248, 7, 44, 32), Rect(9, 0, 300.5 - (9 + 18 + 44 + 9), 45)},
    };
    // The title frame is computed from the control's width as laid out, so both calls are checked
    // on the same case.
    for (const Segmented& c : segmented) {
        Rect control = korvane::cellSegmentedControlFrame(c.content, c.segments);
        EXPECT_EQ(control, c.control) << c.segments;
        EXPECT_EQ(korvane::cellSegmentedTitleFrame(c.content, control.size.width), c.title) << c.segments;
    }
    // The slider spans the width less 9 points a side, 282 of 300. A 44-high row gives y 10 for
    // (44-23)/2 = 10.5, and a 45-high row gives exactly 11.
    EXPECT_EQ(korvane::cellSliderFrame(Size(300, 44), 23), Rect(9, 10, 282, 23));
    EXPECT_EQ(korvane::cellSliderFrame(Size(300, 45), 23), Rect(9, 11, 282, 23));
}

// The footer is measured for the width less 40 points and at most the given number of lines. An
// absent or empty text gives a zero size.
TEST(TableViewCellLayout, FooterSizeIsLimitedToItsLines) {
    const gfx::Font font = gfx::Font::systemFont(14);
    // One line's height is taken from measuring a single space in the same 14-point system font.
    const double line = gfx::measureText(" ", font).height;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Explains the setting above. ";
    EXPECT_EQ(korvane::calcDescriptionFooterSize(std::nullopt, 320, 3), Size());
    EXPECT_EQ(korvane::calcDescriptionFooterSize(std::string(), 320, 3), Size());
    struct Case {
        double width;
        int lines;
    };
    // The 1120-character text runs past 1, 2 and 3 lines at these widths. The 100-line case checks
    // a generous limit through the same formula.
    for (const Case& c : {Case{320, 1}, Case{320, 3}, Case{768, 2}, Case{320, 100}}) {
        Size s = korvane::calcDescriptionFooterSize(text, c.width, c.lines);
        EXPECT_LE(s.width, c.width - 40) << c.width << " " << c.lines;
        EXPECT_LE(s.height, c.lines * line + 0.5) << c.width << " " << c.lines;
        // The result must equal measureText with word wrap, the same reduced width and a height
        // cap of lines times one line.
        EXPECT_EQ(s, gfx::measureText(text, font, c.width - 40, gfx::LineBreakMode::WordWrap, c.lines * line));
    }
    // A short text takes one line whatever the limit.
    EXPECT_NEAR(korvane::calcDescriptionFooterSize(std::string("Short."), 320, 5).height, line, 1);
}

namespace {

// A row as the factory made it.
struct Row {
    // Printed with each failure to name the row.
    const char* name;
    std::shared_ptr<ui::TableViewCell> cell;
    ui::TableViewCellStyle style;
    // Whether the cell shows a selection, checked as its selection style not being None.
    bool selectable;
    ui::TableViewCellAccessoryType accessory;
    std::string text;
    // Expected detail label text; nullopt skips the detail check for control rows.
    std::optional<std::string> detail;
};

// The settings table of the snapshot: one section of factory rows with an explaining footer.
struct SettingsTable : ui::TableViewDataSource, ui::TableViewDelegate {
    // Cells are handed out by index exactly as made, with no reuse; rows.at throws for an index
    // past the end.
    std::vector<std::shared_ptr<ui::TableViewCell>> rows;
    std::string footer;
    int numberOfRowsInSection(ui::TableView&, int) override { return int(rows.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) override {
        return rows.at(std::size_t(p.row));
    }
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView& t, int) override {
        // The footer view and the height below use the same text, width and three-line limit, so
        // the reported height matches the drawn label.
        return korvane::descriptionFooterView(footer, t.bounds().size.width, 3);
    }
    std::optional<double> heightForFooterInSection(ui::TableView& t, int) override {
        // Measured height plus 8, which leaves 4 points above and 4 below a label placed at y 4.
        return korvane::calcDescriptionFooterSize(footer, t.bounds().size.width, 3).height + 8;
    }
};

}  // namespace

// Each factory cell is checked for style, empty reuse identifier, selectability, accessory and
// labels. Value rows use Value1 with the value in the detail label. Control rows use Default and
// are not selectable, while the disclosure and text-button rows are.
TEST(TableViewCellFactory, RowsAsMade) {
    auto toggle = std::make_shared<ui::Switch>();
    auto segments = std::make_shared<ui::SegmentedControl>(
        std::vector<ui::SegmentItem>{ui::SegmentItem("A"), ui::SegmentItem("B"), ui::SegmentItem("C")});
    auto slider = std::make_shared<ui::Slider>();
    auto button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    using Style = ui::TableViewCellStyle;
    using Accessory = ui::TableViewCellAccessoryType;
    const Row rows[] = {
        {"title and value", korvane::cell("Version", "2.3"), Style::Value1, false, Accessory::None, "Version", "2.3"},
        {"value with disclosure", korvane::cellWithDisclosure("Theme", "Black"), Style::Value1, true,
         Accessory::DisclosureIndicator, "Theme", "Black"},
        {"disclosure only", korvane::cellWithTextAndDisclosure("Cache"), Style::Value1, true,
         Accessory::DisclosureIndicator, "Cache", ""},
        {"switch", korvane::cell("Password Lock", toggle), Style::Default, false, Accessory::None, "Password Lock", {}},
        {"segmented", korvane::cell("Orientation", segments), Style::Default, false, Accessory::None, "", {}},
        {"slider", korvane::cellWithSlider(slider), Style::Default, false, Accessory::None, "", {}},
        {"button", korvane::cellWithButton(button), Style::Default, false, Accessory::None, "", {}},
        {"text button", korvane::cellWithTextButton("Clear Cache"), Style::Default, true, Accessory::None, "", {}},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(r.cell) << r.name;
        EXPECT_EQ(r.cell->style(), r.style) << r.name;
        EXPECT_EQ(r.cell->reuseIdentifier(), "") << r.name;
        EXPECT_EQ(r.cell->selectionStyle() != ui::TableViewCellSelectionStyle::None, r.selectable) << r.name;
        EXPECT_EQ(r.cell->accessoryType(), r.accessory) << r.name;
        EXPECT_EQ(r.cell->textLabel().text(), r.text) << r.name;
        if (r.detail) {
            ASSERT_TRUE(r.cell->detailTextLabel()) << r.name;
            EXPECT_EQ(r.cell->detailTextLabel()->text(), *r.detail) << r.name;
        }
    }
    // The first row's content size is used for every row's checks below, so all cells are taken to
    // share it.
    const Size content = rows[0].cell->contentView().bounds().size;
    // The controls in their places, in the content view.
    EXPECT_EQ(toggle->superview(), &rows[3].cell->contentView());
    // The switch must match cellSwitchFrame for this content size and the switch's fixed size,
    // ending 9 points from the right.
    EXPECT_EQ(toggle->frame(), korvane::cellSwitchFrame(content, ui::Switch::kSize));
    EXPECT_EQ(toggle->frame().maxX(), content.width - 9);
    EXPECT_EQ(segments->frame().size, Size(132, 32));
    EXPECT_EQ(segments->frame().maxX(), content.width - 9);
    // The segmented row's title is a separate label in the content view, found by its text, since
    // that row's textLabel is expected empty.
    ui::Label* title = nullptr;
    for (const auto& v : rows[4].cell->contentView().subviews())
        if (auto* l = dynamic_cast<ui::Label*>(v.get()); l && l->text() == "Orientation") title = l;
    ASSERT_TRUE(title);
    EXPECT_EQ(title->frame(), korvane::cellSegmentedTitleFrame(content, 132));
    EXPECT_TRUE(title->adjustsFontSizeToFitWidth());
    EXPECT_EQ(slider->frame().origin.x, 9);
    EXPECT_EQ(slider->frame().size.width, content.width - 18);
    EXPECT_GT(slider->frame().size.height, 0);
    // The button fills the content view, shifted down 1 point.
    EXPECT_EQ(button->frame(), rows[6].cell->contentView().bounds().offsetBy(0, 1));
    // The text button is the content view's last subview, a label that fills it.
    auto* textButton = dynamic_cast<ui::Label*>(rows[7].cell->contentView().subviews().back().get());
    ASSERT_TRUE(textButton);
    EXPECT_EQ(textButton->text(), "Clear Cache");
    EXPECT_EQ(textButton->frame(), rows[7].cell->contentView().bounds());

    // The controls follow the row's right edge when a grouped table narrows it.
    for (int i : {3, 4, 5}) rows[i].cell->setFrame(Rect(0, 0, 300, 44));
    // After the cells are resized to 300 wide, the controls must be laid out against the new
    // content width, each still ending 9 points from the right.
    EXPECT_EQ(toggle->frame().maxX(), rows[3].cell->contentView().bounds().size.width - 9);
    EXPECT_EQ(segments->frame().maxX(), rows[4].cell->contentView().bounds().size.width - 9);
    EXPECT_EQ(slider->frame().maxX(), rows[5].cell->contentView().bounds().size.width - 9);

    // createCellWithSelector is expected to give no cell, and an absent or empty footer text gives
    // no footer view.
    EXPECT_FALSE(korvane::createCellWithSelector([] {}, [] {}));
    EXPECT_FALSE(korvane::descriptionFooterView(std::nullopt, 320, 3));
    EXPECT_FALSE(korvane::descriptionFooterView(std::string(), 320, 3));
    auto footer = korvane::descriptionFooterView(std::string("Explains."), 320, 3);
    ASSERT_TRUE(footer);
    auto* footerLabel = dynamic_cast<ui::Label*>(footer->subviews().front().get());
    ASSERT_TRUE(footerLabel);
    // The footer label sits at (20,4) with the measured size; 20 points on each side make up the
    // 40 taken off the width.
    EXPECT_EQ(footerLabel->frame(),
              Rect(gfx::Point(20, 4), korvane::calcDescriptionFooterSize(std::string("Explains."), 320, 3)));
}

// Shows the rows in a grouped table on a phone at scale 2 and a tablet at scale 1, then checks
// placement and colour through pixels.
TEST(TableViewCellFactory, GroupedSettingsTableOnScreen) {
    for (auto options : {host::HeadlessOptions{.device = host::DeviceKind::Phone, .scale = 2},
                         host::HeadlessOptions{.device = host::DeviceKind::Tablet, .scale = 1}}) {
        dialogtest::AppScreen s(options);
        SettingsTable data;
        auto toggle = std::make_shared<ui::Switch>();
        toggle->setOn(true);
        auto longToggle = std::make_shared<ui::Switch>();
        auto field = std::make_shared<ui::TextField>();
        data.rows = {korvane::cell("Version", "2.3"), korvane::cell("Password Lock", toggle),
                     korvane::cellWithTextButton("Clear Cache"),
                     korvane::cell("Internet Archive Bookshelf of Free Comics", longToggle),
                     korvane::cell(std::optional<std::string>("A Longer Field Title"), field)};
        data.footer = "Asks for the password when the application starts.";
        // The table fills the window. data is both data source and delegate, so it also supplies
        // the footer and its height.
        auto table = std::make_shared<ui::TableView>(s.window->bounds(), ui::TableViewStyle::Grouped);
        table->setDataSource(&data);
        table->setDelegate(&data);
        s.window->addSubview(table);
        s.host.runUntilIdle();
        dialogtest::Frame f(s.host);
        // The switch sits at the right edge of its row, inside the group.
        Rect sw = toggle->convertRectTo(toggle->bounds(), nullptr);
        Rect row = data.rows[1]->convertRectTo(data.rows[1]->bounds(), nullptr);
        EXPECT_LT(sw.maxX(), row.maxX());
        // The switch must end inside its row, about 9 points from the row's edge, with a tolerance
        // of 12.
        EXPECT_NEAR(row.maxX() - sw.maxX(), 9, 12);
        // The row title in dark text left of the switch; the button row's title in its blue-grey.
        auto dark = [&](const Rect& r) {
            // Counts samples along a rect's horizontal middle, in half-point steps, whose red
            // channel is below 80.
            int n = 0;
            for (double x = r.minX(); x < r.maxX(); x += 0.5)
                if (uitest::unpack(f.at(gfx::Point(x, r.midY()))).r < 80) ++n;
            return n;
        };
        EXPECT_GT(dark(data.rows[1]->textLabel().convertRectTo(data.rows[1]->textLabel().bounds(), nullptr)), 4);
        // The text button's label is the content view's last subview.
        auto* button = data.rows[2]->contentView().subviews().back().get();
        Rect b = button->convertRectTo(button->bounds(), nullptr);
        int tinted = 0;
        for (double x = b.minX(); x < b.maxX(); x += 0.5) {
            uitest::RGBA p = uitest::unpack(f.at(gfx::Point(x, b.midY())));
            // A sample counts as tinted when blue exceeds red by more than 30 and red stays below
            // 120.
            if (p.b > p.r + 30 && p.r < 120) ++tinted;
        }
        EXPECT_GT(tinted, 4);
        // Long titles stop short of their control, cut with an ellipsis rather than under it.
        for (std::size_t i : {std::size_t(3), std::size_t(4)}) {
            SCOPED_TRACE(data.rows[i]->textLabel().text());
            // The control is the content view's last subview. The long title must end at or before
            // its left edge yet stay wider than 60 points.
            ui::View* control = data.rows[i]->contentView().subviews().back().get();
            const Rect title = data.rows[i]->textLabel().convertRectTo(data.rows[i]->textLabel().bounds(), nullptr);
            EXPECT_LE(title.maxX(), control->convertRectTo(control->bounds(), nullptr).minX());
            EXPECT_GT(title.size.width, 60);
        }
        // The footer's grey text under the group.
        Rect last = data.rows.back()->convertRectTo(data.rows.back()->bounds(), nullptr);
        int footerInk = 0;
        // The footer is searched in a band from 8 to 30 points below the last row, 20 points in
        // from each window edge.
        for (double y = last.maxY() + 8; y < last.maxY() + 30; y += 1)
            for (double x = 20; x < s.window->bounds().size.width - 20; x += 1) {
                uitest::RGBA p = uitest::unpack(f.at(gfx::Point(x, y)));
                // A sample counts as footer ink when red is below 150 and blue is above red.
                if (p.r < 150 && p.b > p.r) ++footerInk;
            }
        EXPECT_GT(footerInk, 10);
    }
}
