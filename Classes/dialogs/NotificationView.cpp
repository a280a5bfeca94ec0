/*
 * Builds and animates a short-lived notice box. Two free functions work out the wrapped text size
 * and the centred frame. layout() applies them against the superview's current bounds, and
 * layoutSubviews() centres the label inside the box. show() lays the box out, then runs a fade-in
 * whose completion schedules a named fade-out on the main run loop, keyed to this object so the
 * destructor can cancel it. Both callbacks hold only a weak reference and stop if the view is
 * gone.
 */
#include "dialogs/NotificationView.h"

#include <cmath>

#include "dialogs/ViewUtils.h"
#include "fnd/RunLoop.h"
#include "ui/Label.h"

namespace korvane {

namespace {

// The name of the delayed fade-out request; the destructor cancels every request registered under
// this object, including this one.
constexpr const char* kFadeOutCall = "fadeOut";

gfx::Font noticeFont() { return gfx::Font::boldSystemFont(17); }

}  // namespace

gfx::Size notificationTextSize(const std::string& text, gfx::Size superview) {
    // Empty text still gets a fixed 10 by 10 area, so the box never collapses: 34 by 34 once
    // padded.
    if (text.empty()) return gfx::Size(10, 10);
    // The text wraps within the superview less 24 points on each side; a 320 by 480 superview
    // allows 272 by 432.
    return gfx::measureText(text, noticeFont(), superview.width - 48, gfx::LineBreakMode::WordWrap,
                            superview.height - 48);
}

gfx::Rect notificationFrame(gfx::Size text, gfx::Size superview) {
    // Adds 12 points of padding on each side: a 100 by 20 text gives a 124 by 44 box.
    gfx::Size size(text.width + 24, text.height + 24);
    // Centred with truncated origins: in a 320 by 480 superview that box lands at (98, 218).
    return gfx::Rect(std::trunc((superview.width - size.width) / 2), std::trunc((superview.height - size.height) / 2),
                     size.width, size.height);
}

NotificationView::NotificationView(const std::optional<std::string>& text) {
    setBackgroundColor(gfx::Color(0, 0, 0, 0.5));
    layer().setCornerRadius(12);
    setAutoresizingMask(kAllMargins);
    // Starts fully transparent so that show() fades it in.
    setAlpha(0);

    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setText(text.value_or(""));
    titleLabel_->setFont(noticeFont());
    titleLabel_->setTextColor(gfx::Color::whiteColor());
    titleLabel_->setShadowColor(gfx::Color::black());
    titleLabel_->setShadowOffset(gfx::Size(0, 1));
    titleLabel_->setBackgroundColor(gfx::Color::clear());
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    titleLabel_->setNumberOfLines(10);
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setAutoresizingMask(kAllMargins);
    addSubview(titleLabel_);
}

// Cancels any pending fade-out registered under this object.
NotificationView::~NotificationView() { fnd::RunLoop::main().cancelPerformRequests(this); }

void NotificationView::setTitleLabel(std::shared_ptr<ui::Label> label) {
    // Setting the same label again does nothing; otherwise the old label leaves the view and the
    // new one is laid out on the next pass.
    if (label == titleLabel_) return;
    if (titleLabel_) titleLabel_->removeFromSuperview();
    titleLabel_ = std::move(label);
    if (titleLabel_) addSubview(titleLabel_);
    setNeedsLayout();
}

gfx::Rect NotificationView::boundsSubviews() const {
    // Without a superview the available area is a zero size.
    gfx::Size area = superview() ? superview()->bounds().size : gfx::Size();
    // Measures the label's current text, so text changed through titleLabel() is picked up on the
    // next layout.
    return gfx::Rect(gfx::Point(), notificationTextSize(titleLabel_ ? titleLabel_->text() : std::string(), area));
}

void NotificationView::layout() {
    gfx::Size area = superview() ? superview()->bounds().size : gfx::Size();
    // Sizes and centres the box, then places the label inside the new bounds.
    setFrame(notificationFrame(boundsSubviews().size, area));
    layoutSubviews();
}

void NotificationView::layoutSubviews() {
    if (!titleLabel_) return;
    gfx::Size text = boundsSubviews().size;
    gfx::Size box = bounds().size;
    // The box is the text plus 24 in each direction, so the label normally lands at (12, 12).
    titleLabel_->setFrame(gfx::Rect(std::trunc((box.width - text.width) / 2), std::trunc((box.height - text.height) / 2),
                                    text.width, text.height));
}

void NotificationView::show(double) {
    // From the transparency on screen now: hidden, or partly faded by an earlier notice.
    double shown = layer().presentationState().opacity;
    // Resizes and recentres the box for the current text before it fades in.
    layout();
    // Pins the model alpha to what is on screen, so the begin-from-current-state fade-in continues
    // from there instead of jumping.
    setAlpha(shown);
    std::weak_ptr<ui::View> weak = sharedFromThis();
    ui::View::animate(0.3, 0, ui::kAnimationOptionBeginFromCurrentState, [this] { setAlpha(1); },
                      [this, weak](bool) {
                          // The completion also captured this, so it must return before touching
                          // the view once the view is destroyed.
                          if (weak.expired()) return;
                          // A later notice does not cancel this hold: its fade-out comes regardless.
                          fnd::RunLoop::main().performAfterDelay(this, kFadeOutCall, 2.0, [weak] {
                              // The fade-out runs only if the view still exists when the
                              // two-second hold ends.
                              if (auto self = weak.lock())
                                  ui::View::animate(0.3, [&] { self->setAlpha(0); });
                          });
                      });
}

}  // namespace korvane
