/*
 * Shows a modal alert panel in a window of its own, above a dimming view, and reports button
 * presses, cancels and dismissals to an optional delegate. Button titles and the cancel index are
 * plain data until show() builds the labels and buttons. The panel height is computed in
 * buildContent and the frames are placed in layoutSubviews, and the two must stay in step. A
 * file-level list holds every shown alert strongly, oldest first, so a shown alert lives until
 * hide() takes it out. Each button's press goes through pressButton, then
 * dismissWithClickedButtonIndex, then hide.
 */
#include "ui/AlertView.h"

#include <algorithm>

#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Orientation.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace ui {

using gfx::Point;
using gfx::Rect;

namespace {

constexpr double kPanelWidth = 284;
constexpr double kAlertPadding = 12;
constexpr double kAlertButtonHeight = 43;
constexpr double kButtonGap = 8;
constexpr double kAlertWindowLevel = 2000;

// A function-local static holds the strong references. show() appends to it and hide() erases from
// it, so its back is always the front alert.
std::vector<std::shared_ptr<AlertView>>& shownAlerts() {
    static std::vector<std::shared_ptr<AlertView>> list;
    return list;
}

// Draws a 20 by 43 point button face at the screen scale, inset by one point so the one-point
// border stays inside the bitmap. It returns an empty image when no bitmap context can be made.
StretchableImage alertButtonFace(bool cancel, double scale) {
    const double w = 20, h = kAlertButtonHeight;
    auto ctx = gfx::Context::createBitmap(int(w * scale), int(h * scale), scale, gfx::Origin::TopLeft);
    if (!ctx) return {};
    Rect r(1, 1, w - 2, h - 2);
    gfx::Color top = cancel ? gfx::Color(0.42, 0.46, 0.56, 0.9) : gfx::Color(0.62, 0.66, 0.76, 0.9);
    gfx::Color bottom = cancel ? gfx::Color(0.16, 0.19, 0.28, 0.9) : gfx::Color(0.3, 0.34, 0.46, 0.9);
    ctx->save();
    ctx->beginPath();
    ctx->addRoundedRect(r, 6);
    ctx->clip();
    ctx->drawLinearGradient(gfx::Gradient::make({top, bottom}), Point(0, 0), Point(0, h));
    ctx->restore();
    // restore() has lifted the clip, so the rounded path is built again before it is stroked.
    ctx->beginPath();
    ctx->addRoundedRect(r, 6);
    ctx->setStrokeColor(gfx::Color::white(1, 0.55));
    ctx->setLineWidth(1);
    ctx->strokePath();
    return stretchableImage(ctx->makeImage(), 9, 21);
}

std::shared_ptr<Label> makeAlertLabel(const gfx::Font& font) {
    auto label = std::make_shared<Label>();
    label->setBackgroundColor(std::nullopt);
    label->setOpaque(false);
    label->setFont(font);
    label->setTextColor(gfx::Color::whiteColor());
    label->setShadowColor(gfx::Color::white(0, 0.6));
    label->setShadowOffset(gfx::Size(0, -1));
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    return label;
}

}  // namespace

// Only a real cancel index is sent as a click; without one this does nothing, and cancelAlert
// still dismisses with -1.
void AlertViewDelegate::alertViewCancel(AlertView& alert) {
    if (alert.cancelButtonIndex() >= 0) alertViewClickedButtonAtIndex(alert, alert.cancelButtonIndex());
}

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(Rect(0, 0, kPanelWidth, 120)), title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    setOpaque(false);
    // A cancel title given here is added first, so it takes index 0 and the other titles follow
    // from 1.
    if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(*cancelButtonTitle);
    for (auto& t : otherButtonTitles) addButtonWithTitle(t);
}

AlertView::~AlertView() = default;

void AlertView::setTitle(std::string title) {
    title_ = std::move(title);
    // A hidden alert only stores the text; show() builds from the current state.
    if (visible_) buildContent();
}

void AlertView::setMessage(std::string message) {
    message_ = std::move(message);
    if (visible_) buildContent();
}

int AlertView::addButtonWithTitle(const std::string& title) {
    buttonTitles_.push_back(title);
    if (visible_) buildContent();
    // The index of the new button: with a cancel button and two others, the next title added gets
    // 3.
    return int(buttonTitles_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? buttonTitles_[std::size_t(index)] : std::string();
}

void AlertView::setCancelButtonIndex(int index) {
    // An out-of-range index clears the cancel button rather than keeping the old one.
    cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    if (visible_) buildContent();
}

int AlertView::firstOtherButtonIndex() const {
    // A cancel button at 0 gives 1; no buttons, or only a cancel button, gives -1.
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

Button* AlertView::buttonAtIndex(int index) const {
    // buttons_ is filled only by buildContent, so a hidden alert reports null even when titles
    // exist.
    return visible_ && index >= 0 && index < int(buttons_.size()) ? buttons_[std::size_t(index)].get() : nullptr;
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shownAlerts(); }

std::shared_ptr<AlertView> AlertView::frontAlert() {
    return shownAlerts().empty() ? nullptr : shownAlerts().back();
}

void AlertView::dismissAll() {
    // This works on a copy because each hide() erases from the shared list. It goes back to front
    // so the newest alert leaves first.
    auto list = shownAlerts();
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->hide();
}

// ---- content ----

void AlertView::buildContent() {
    // A copy of the subview list is iterated because removeFromSuperview changes it.
    auto subs = subviews();
    for (auto& v : subs) v->removeFromSuperview();
    buttons_.clear();
    titleLabel_ = makeAlertLabel(gfx::Font::boldSystemFont(18));
    titleLabel_->setText(title_);
    messageLabel_ = makeAlertLabel(gfx::Font::systemFont(16));
    messageLabel_->setText(message_);
    addSubview(titleLabel_);
    addSubview(messageLabel_);
    double scale = Screen::mainScreen().scale();
    StretchableImage face = alertButtonFace(false, scale), cancelFace = alertButtonFace(true, scale);
    // Each button's target holds only a weak reference and its own index by value, so a press
    // after the alert has gone does nothing.
    std::weak_ptr<View> weakSelf = weak_from_this();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setTitle(buttonTitles_[std::size_t(i)]);
        b->titleLabel().setFont(gfx::Font::boldSystemFont(17));
        b->setTitleShadowColor(gfx::Color::white(0, 0.6));
        b->titleLabel().setShadowOffset(gfx::Size(0, -1));
        b->setBackgroundImage(i == cancelIndex_ ? cancelFace : face);
        b->addTarget(this, [weakSelf, i](Control&, Event*) {
            if (auto self = weakSelf.lock()) static_cast<AlertView&>(*self).pressButton(i);
        }, kControlEventTouchUpInside);
        addSubview(b);
        buttons_.push_back(b);
    }
    // The panel's height follows its content.
    const double inner = kPanelWidth - 2 * kAlertPadding;
    double h = kAlertPadding + 2;
    if (!title_.empty()) h += titleLabel_->sizeThatFits(gfx::Size(inner, 0)).height + 6;
    if (!message_.empty()) h += messageLabel_->sizeThatFits(gfx::Size(inner, 0)).height;
    h += 14;
    int n = numberOfButtons();
    if (n == 2)
        h += kAlertButtonHeight;
    else if (n > 0)
        h += n * kAlertButtonHeight + (n - 1) * kButtonGap;
    h += kAlertPadding;
    Point c = center();
    setBounds(Rect(0, 0, kPanelWidth, h));
    setCenter(c);
    setNeedsLayout();
    setNeedsDisplay();
    // Lays the frames out at once, so buttonAtIndex returns buttons that are already placed.
    layoutIfNeeded();
}

void AlertView::layoutSubviews() {
    // Nothing has been built before the first show, so there are no frames to place.
    if (!titleLabel_) return;
    const double inner = kPanelWidth - 2 * kAlertPadding;
    double y = kAlertPadding + 2;
    // Empty text gets a zero-height frame and adds no spacing, so the next item moves up.
    auto place = [&](Label& l, const std::string& text, double after) {
        if (text.empty()) {
            l.setFrame(Rect(kAlertPadding, y, inner, 0));
            return;
        }
        double h = l.sizeThatFits(gfx::Size(inner, 0)).height;
        l.setFrame(Rect(kAlertPadding, y, inner, h));
        y += h + after;
    };
    place(*titleLabel_, title_, 6);
    place(*messageLabel_, message_, 0);
    y += 14;
    int n = int(buttons_.size());
    if (n == 2) {
        // The cancel button on the left of a pair.
        int left = cancelIndex_ == 1 ? 1 : 0, right = 1 - left;
        // Each half is (260 - 8) / 2 = 126 points wide.
        double w = (inner - kButtonGap) / 2;
        buttons_[std::size_t(left)]->setFrame(Rect(kAlertPadding, y, w, kAlertButtonHeight));
        buttons_[std::size_t(right)]->setFrame(Rect(kAlertPadding + w + kButtonGap, y, w, kAlertButtonHeight));
        return;
    }
    // A column, the cancel button at the bottom.
    for (int i = 0; i < n; ++i) {
        // The cancel button is skipped here and placed below the column after the loop.
        if (i == cancelIndex_) continue;
        buttons_[std::size_t(i)]->setFrame(Rect(kAlertPadding, y, inner, kAlertButtonHeight));
        y += kAlertButtonHeight + kButtonGap;
    }
    if (cancelIndex_ >= 0 && cancelIndex_ < n)
        buttons_[std::size_t(cancelIndex_)]->setFrame(Rect(kAlertPadding, y, inner, kAlertButtonHeight));
}

void AlertView::drawRect(gfx::Context& c, const Rect&) {
    // Insetting by 1.5 keeps the 2-point stroke, which reaches 1 point outside the path, inside
    // the bounds.
    Rect b = bounds().insetBy(1.5, 1.5);
    c.beginPath();
    c.addRoundedRect(b, 10);
    c.setFillColor(gfx::Color(0.04, 0.1, 0.3, 0.9));
    c.fillPath();
    c.beginPath();
    c.addRoundedRect(b, 10);
    c.setStrokeColor(gfx::Color::white(1, 0.85));
    c.setLineWidth(2);
    c.strokePath();
}

// ---- showing and dismissing ----

void AlertView::show() {
    if (visible_) return;
    // The shared list and the dimmer must own the alert, so an alert not held by a shared pointer
    // cannot be shown.
    std::shared_ptr<View> self = sharedFromThis();
    if (!self) {
        fnd::logLine("An alert that is not a shared object cannot be shown.");
        return;
    }
    if (delegate_) delegate_->willPresentAlertView(*this);
    window_ = std::make_shared<Window>(Screen::mainScreen().bounds());
    window_->setWindowLevel(kAlertWindowLevel);
    window_->setBackgroundColor(std::nullopt);
    window_->setOpaque(false);
    dimmer_ = std::make_shared<View>();
    dimmer_->setBackgroundColor(gfx::Color::white(0, 0.4));
    window_->addSubview(dimmer_);
    followInterfaceOrientation(dimmer_, OrientedArea::Screen);
    // From here the setters rebuild the content straight away.
    visible_ = true;
    buildContent();
    Rect d = dimmer_->bounds();
    // Centred in the dimmer; the flexible margins keep it centred when the dimmer is resized.
    setCenter(Point(d.midX(), d.midY()));
    setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                        kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
    dimmer_->addSubview(self);
    // Recorded before this alert's window becomes key, so hide() can hand the key back.
    previousKey_ = Application::shared().keyWindow();
    shownAlerts().push_back(std::static_pointer_cast<AlertView>(self));
    window_->makeKeyAndVisible();
    if (delegate_) delegate_->didPresentAlertView(*this);
}

void AlertView::hide() {
    // Keeps this object alive while hide() erases the list entry and removes it from its
    // superview.
    std::shared_ptr<View> self = sharedFromThis();
    visible_ = false;
    auto& list = shownAlerts();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& a) { return a.get() == this; }), list.end());
    // Moving the window and dimmer out clears both fields; these locals keep the objects alive
    // until the posted task runs.
    std::shared_ptr<Window> window = std::move(window_);
    std::shared_ptr<View> dimmer = std::move(dimmer_);
    if (dimmer) stopFollowingInterfaceOrientation(dimmer.get());
    if (window) window->setHidden(true);
    // Back to the window that was key before, when it is still there.
    Application& app = Application::shared();
    // The key window is handed back only if this alert's window still holds it; any other key
    // window is left alone.
    if (app.keyWindow() == window.get()) {
        auto ws = app.windows();
        // previousKey_ is a raw pointer, so it is used only if that window is still among the
        // application's windows.
        if (std::find(ws.begin(), ws.end(), previousKey_) != ws.end())
            previousKey_->makeKeyWindow();
        else
            app.setKeyWindow(nullptr);
    }
    previousKey_ = nullptr;
    removeFromSuperview();
    // The window goes on the next turn: a button of it may still be handling its touch.
    fnd::RunLoop::current().post([window, dimmer, self] {});
}

void AlertView::dismissWithClickedButtonIndex(int index, bool) {
    if (!visible_) return;
    // Holds the alert alive across the delegate calls, since hide() drops the list's reference.
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_) delegate_->alertViewWillDismissWithButtonIndex(*this, index);
    hide();
    // delegate_ is read again after hide(), so a delegate cleared during the will-dismiss call is
    // not told the dismissal is done.
    if (delegate_) delegate_->alertViewDidDismissWithButtonIndex(*this, index);
}

void AlertView::pressButton(int index) {
    // A press on a hidden alert or an out-of-range index is ignored, so it does not reach the
    // delegate.
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_) delegate_->alertViewClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::cancelAlert() {
    if (!visible_) return;
    std::shared_ptr<View> keep = sharedFromThis();
    if (delegate_) delegate_->alertViewCancel(*this);
    // With the default delegate and a cancel button at 0, this gives clicked(0), then
    // will-dismiss(0) and did-dismiss(0); with no cancel button the index is -1.
    dismissWithClickedButtonIndex(cancelIndex_, false);
}

}  // namespace ui
