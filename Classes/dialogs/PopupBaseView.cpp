/*
 * Implements an overlay over the main window with a square content view and a radial darkening.
 * presentModalView() marks it modal, adds it to the window and schedules an unanimated turn of
 * every subview for a later run-loop turn. Orientation notifications re-turn the subviews with a
 * 0.3 s ease-in-out animation, but only while the overlay is modal. layoutSubviews() recentres the
 * content view and reapplies the turn. show() pops the content view in, using that turn as its
 * resting transform. The destructor unregisters the observer and cancels the scheduled turn.
 */
#include "dialogs/PopupBaseView.h"

#include <algorithm>
#include <cmath>

#include "core/AppWindow.h"
#include "dialogs/PopupUtils.h"
#include "dialogs/ViewUtils.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "gfx/Context.h"
#include "ui/Device.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace korvane {

namespace {
// The key of the deferred turn, so the destructor can cancel it.
constexpr const char* kUpdateLayoutCall = "updateLayoutWithoutAnimation";
}  // namespace

PopupBaseView::PopupBaseView() : ui::View(ui::Screen::mainScreen().bounds()) {
    gfx::Size screen = ui::Screen::mainScreen().bounds().size;
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);

    // The side of the square is the shorter screen side: on a 320 by 480 screen, a 320 square at
    // (0, 80).
    double side = std::trunc(std::min(screen.width, screen.height));
    contentView_ = std::make_shared<ui::View>(
        gfx::Rect((screen.width - side) / 2, (screen.height - side) / 2, side, side));
    contentView_->setAutoresizingMask(kAllMargins);
    contentView_->setBackgroundColor(gfx::Color::clear());
    contentView_->setOpaque(false);
    addSubview(contentView_);

    setUserInteractionEnabled(true);
    orientationObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kDeviceOrientationDidChangeNotification, nullptr, [this](const fnd::Notification&) {
            // Only a presented overlay follows the device's turns.
            if (!modal_) return;
            ui::View::beginAnimations();
            ui::View::setAnimationDuration(0.3);
            ui::View::setAnimationCurve(ui::AnimationCurve::EaseInOut);
            updateLayout();
            ui::View::commitAnimations();
        });
}

PopupBaseView::~PopupBaseView() {
    fnd::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    fnd::RunLoop::main().cancelPerformRequests(this, kUpdateLayoutCall);
}

void PopupBaseView::setContentView(std::shared_ptr<ui::View> view) {
    if (view == contentView_) return;
    if (contentView_ && contentView_->superview() == this) contentView_->removeFromSuperview();
    // The new content view goes beneath every other subview.
    if (view) insertSubview(view, 0);
    contentView_ = std::move(view);
    setNeedsLayout();
}

void PopupBaseView::presentModalView() {
    modal_ = true;
    auto window = getAppWindow();
    if (!window) {
        fnd::logLine("PopupBaseView: no main window to present on");
        return;
    }
    // The window now holds the overlay, which stays alive until dismissModalView removes it.
    window->addSubview(sharedFromThis());
    std::weak_ptr<ui::View> weak = sharedFromThis();
    // A zero delay still runs on a later run-loop turn; the weak reference skips the turn if the
    // overlay is gone by then.
    fnd::RunLoop::main().performAfterDelay(this, kUpdateLayoutCall, 0, [weak] {
        if (auto self = std::static_pointer_cast<PopupBaseView>(weak.lock())) self->updateLayoutWithoutAnimation();
    });
}

void PopupBaseView::dismissModalView() {
    // Keeps the overlay alive through removeFromSuperview, in case the window held the last
    // reference.
    auto keep = sharedFromThis();
    removeFromSuperview();
    modal_ = false;
}

void PopupBaseView::show(bool animated) {
    // A non-modal overlay pops in without any turn.
    if (!animated || !contentView_) return;
    popIn(contentView_, modal_ ? popupRotation(ui::Application::shared().statusBarOrientation())
                               : gfx::AffineTransform::identity());
}

void PopupBaseView::updateLayout() {
    gfx::AffineTransform turn = popupRotation(ui::Application::shared().statusBarOrientation());
    // Every subview, not just the content view, gets the same rotation, which replaces whatever
    // transform it had.
    for (const auto& sub : subviews()) sub->setTransform(turn);
}

void PopupBaseView::updateLayoutWithoutAnimation() {
    ui::View::beginAnimations();
    ui::View::setAnimationDuration(0);
    updateLayout();
    ui::View::commitAnimations();
}

void PopupBaseView::layoutSubviews() {
    if (contentView_)
        contentView_->setCenter(popupContentCenter(ui::Screen::mainScreen().bounds().size, modal_,
                                                   ui::Application::shared().statusBarOrientation()));
    // Reapplies the turn without animation after each layout pass.
    updateLayoutWithoutAnimation();
}

void PopupBaseView::drawRect(gfx::Context& context, const gfx::Rect&) {
    gfx::Rect b = bounds();
    gfx::Point center(b.size.width / 2, b.size.height / 2);
    gfx::Gradient shade = gfx::Gradient::make(
        {gfx::Color(0, 0, 0, 0), gfx::Color(0, 0, 0, 0.5), gfx::Color(0, 0, 0, 0.7)}, {0, 0.5, 1});
    // Clear at the centre, half black halfway out and 70% black at a radius of the full width, so
    // the edges and corners darken most.
    context.drawRadialGradient(shade, center, 0, center, b.size.width);
}

}  // namespace korvane
