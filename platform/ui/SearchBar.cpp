/*
 * Implements the search bar around a TextField that it owns. An inner delegate object passes the
 * field's editing questions and notices on to the bar's delegate, and answers yes when there is
 * none. A target on the editing-changed event reports each text change. The cancel button is built
 * the first time it is shown and is then kept. The button's colour, the layout and the drawn
 * gradient all come from the bar style and the tint, so the setters for both ask for a redraw and
 * a new layout.
 */
#include "ui/SearchBar.h"

#include <algorithm>

#include "fnd/Localization.h"
#include "ui/Button.h"
#include "ui/TextField.h"

namespace ui {

using gfx::Rect;

namespace {

// Sizes in points. The field and button are centred vertically, so in a bar 44 high the field
// spans 6.5 to 37.5.
constexpr double kFieldHeight = 31;
constexpr double kMargin = 6;
constexpr double kCancelWidth = 62;
constexpr double kCancelHeight = 30;

const gfx::Color kDefaultTint(0.56, 0.63, 0.70);

gfx::Color scaled(const gfx::Color& c, double k) {
    return gfx::Color(std::clamp(c.red * k, 0.0, 1.0), std::clamp(c.green * k, 0.0, 1.0),
                      std::clamp(c.blue * k, 0.0, 1.0), c.alpha);
}

}  // namespace

// The bar stands between its field and the bar's delegate.
class SearchBar::FieldDelegate : public TextFieldDelegate {
public:
    // Holds a reference to the bar that owns it through fieldDelegate_.
    explicit FieldDelegate(SearchBar& bar) : bar_(bar) {}
    bool textFieldShouldBeginEditing(TextField&) override {
        return !bar_.delegate_ || bar_.delegate_->searchBarShouldBeginEditing(bar_);
    }
    void textFieldDidBeginEditing(TextField&) override {
        if (bar_.delegate_) bar_.delegate_->searchBarTextDidBeginEditing(bar_);
    }
    bool textFieldShouldEndEditing(TextField&) override {
        return !bar_.delegate_ || bar_.delegate_->searchBarShouldEndEditing(bar_);
    }
    void textFieldDidEndEditing(TextField&) override {
        if (bar_.delegate_) bar_.delegate_->searchBarTextDidEndEditing(bar_);
    }
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange range, const std::string& s) override {
        return !bar_.delegate_ || bar_.delegate_->searchBarShouldChangeTextInRange(bar_, range, s);
    }
    // Answers false to the field whatever the delegate does, which leaves ending the editing to
    // the bar's delegate.
    bool textFieldShouldReturn(TextField&) override {
        if (bar_.delegate_) bar_.delegate_->searchBarSearchButtonClicked(bar_);
        return false;
    }

private:
    SearchBar& bar_;
};

SearchBar::SearchBar(const Rect& frame) : View(frame) {
    setContentMode(ContentMode::Redraw);
    // The field's delegate is a raw pointer to this object, so it must exist before setDelegate
    // hands it over.
    fieldDelegate_ = std::make_unique<FieldDelegate>(*this);
    field_ = std::make_shared<TextField>();
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->setFont(gfx::Font::systemFont(14));
    field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->setDelegate(fieldDelegate_.get());
    // Runs after each edit, the clear button included, and hands the delegate the field's current
    // text.
    field_->addTarget(this, [this](Control&, Event*) {
        if (delegate_) delegate_->searchBarTextDidChange(*this, field_->text());
    }, kControlEventEditingChanged);
    addSubview(field_);
}

// The field is shared and may outlive the bar. Its pointer to the inner delegate is cleared here,
// before fieldDelegate_ destroys that delegate.
SearchBar::~SearchBar() { field_->setDelegate(nullptr); }

const std::string& SearchBar::text() const { return field_->text(); }
void SearchBar::setText(const std::string& text) { field_->setText(text); }
std::optional<std::string> SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::optional<std::string> placeholder) { field_->setPlaceholder(std::move(placeholder)); }

void SearchBar::setShowsCancelButton(bool shows, bool animated) {
    // Nothing happens when the state is unchanged, so no layout or animation is started.
    if (shows == showsCancel_) return;
    showsCancel_ = shows;
    // The button is built only once. Hiding it later keeps it as a subview.
    if (shows && !cancel_) {
        cancel_ = Button::buttonWithType(ButtonType::Custom);
        cancel_->setTitle(fnd::L("Cancel"));
        cancel_->setTitleColor(gfx::Color::whiteColor());
        cancel_->titleLabel().setFont(gfx::Font::boldSystemFont(12));
        cancel_->layer().setCornerRadius(5);
        cancel_->addTarget(this, [this](Control&, Event*) {
            if (delegate_) delegate_->searchBarCancelButtonClicked(*this);
        }, kControlEventTouchUpInside);
        addSubview(cancel_);
    }
    setNeedsDisplay();
    setNeedsLayout();
    // The layout runs inside the animation block, so the cancel button's frame and alpha changes,
    // and the field's new width, animate. Without animation they wait for the next layout pass.
    if (animated) {
        View::animate(0.2, [this] { layoutIfNeeded(); });
    }
}

void SearchBar::setBarStyle(BarStyle style) {
    barStyle_ = style;
    setNeedsDisplay();
    setNeedsLayout();
}

void SearchBar::setTintColor(std::optional<gfx::Color> color) {
    tint_ = color;
    setNeedsDisplay();
    setNeedsLayout();
}

bool SearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }
bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }
bool SearchBar::isEditing() const { return field_->isEditing(); }

gfx::Size SearchBar::sizeThatFits(const gfx::Size&) const { return gfx::Size(bounds().size.width, kHeight); }

void SearchBar::layoutSubviews() {
    Rect b = bounds();
    double right = b.maxX() - kMargin;
    if (cancel_) {
        // The cancel background is set again on every layout, which is why setBarStyle and
        // setTintColor request layout.
        gfx::Color tint = barStyle_ == BarStyle::Default ? tint_.value_or(kDefaultTint) : gfx::Color::white(0.25);
        cancel_->setBackgroundColor(scaled(tint, 0.8));
        if (showsCancel_) {
            cancel_->setFrame(Rect(right - kCancelWidth, b.midY() - kCancelHeight / 2, kCancelWidth, kCancelHeight));
            cancel_->setAlpha(1);
            // Example with a bar 320 wide: right is 314, the button spans 252 to 314, right drops
            // to 246, and the field gets x 6 and width 240.
            right -= kCancelWidth + kMargin;
        } else {
            // A hidden button is moved just past the right edge and made clear, so an animated
            // hide slides it out and fades it.
            cancel_->setFrame(Rect(b.maxX(), b.midY() - kCancelHeight / 2, kCancelWidth, kCancelHeight));
            cancel_->setAlpha(0);
        }
    }
    // The width is limited to zero so that a very narrow bar never gives the field a negative
    // width.
    field_->setFrame(Rect(b.minX() + kMargin, b.midY() - kFieldHeight / 2, std::max(0.0, right - b.minX() - kMargin),
                          kFieldHeight));
}

void SearchBar::drawRect(gfx::Context& ctx, const Rect&) {
    Rect b = bounds();
    // The vertical gradient runs from 1.2 times the base at the top down to 0.9 times it. A
    // one-point line at 0.6 times the base marks the bottom edge.
    gfx::Color base = barStyle_ == BarStyle::Default ? tint_.value_or(kDefaultTint) : gfx::Color::white(0.2);
    ctx.save();
    ctx.clipToRect(b);
    ctx.drawLinearGradient(gfx::Gradient::make({scaled(base, 1.2), base, scaled(base, 0.9)}),
                           gfx::Point(b.minX(), b.minY()), gfx::Point(b.minX(), b.maxY()));
    ctx.setFillColor(scaled(base, 0.6));
    ctx.fillRect(Rect(b.minX(), b.maxY() - 1, b.size.width, 1));
    ctx.restore();
}

}  // namespace ui
