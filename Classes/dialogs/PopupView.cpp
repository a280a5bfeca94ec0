/*
 * Implements a dimming overlay with a central panel backed by a stretchable grey image. Until it
 * is presented, the overlay is sized to the current orientation. presentModalView() turns the
 * panel, dims the backdrop, resets the overlay to portrait screen coordinates and adds it to the
 * main window. An orientation observer, active only while modal, re-turns the panel with a 0.3 s
 * animation, and layoutSubviews() recentres the panel.
 */
#include "dialogs/PopupView.h"

#include "core/AppWindow.h"
#include "dialogs/PopupUtils.h"
#include "fnd/Log.h"
#include "gfx/NamedImages.h"
#include "ui/Device.h"
#include "ui/ImageView.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace korvane {

namespace {

// The main screen's rectangle at the origin; exchanged swaps the sides, so 320 by 480 becomes 480
// by 320.
gfx::Rect screenRect(bool exchanged) {
    gfx::Size s = ui::Screen::mainScreen().bounds().size;
    if (exchanged) std::swap(s.width, s.height);
    return gfx::Rect(0, 0, s.width, s.height);
}

}  // namespace

PopupView::PopupView()
    : ui::View(screenRect(ui::isLandscape(ui::Application::shared().statusBarOrientation()))) {
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setUserInteractionEnabled(true);

    // The panel starts with a default frame; the background follows later frame changes through
    // its flexible width and height.
    contentView_ = std::make_shared<ui::View>();
    contentView_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                      ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    contentView_->setOpaque(false);
    insertSubview(contentView_, 0);

    gfx::ImagePtr bg = gfx::imageNamed("win_bg_gray.png");
    // A missing image leaves zero caps; otherwise the stretch point is the middle of the image.
    gfx::Size bgSize = bg ? bg->size() : gfx::Size();
    auto background = std::make_shared<ui::ImageView>(
        ui::stretchableImage(bg, int(bgSize.width / 2), int(bgSize.height / 2)));
    background->setFrame(contentView_->bounds());
    background->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    contentView_->addSubview(background);

    orientationObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kDeviceOrientationDidChangeNotification, nullptr, [this](const fnd::Notification&) {
            // Only a presented popup follows the device's turns.
            if (!modal_) return;
            ui::View::beginAnimations();
            ui::View::setAnimationDuration(0.3);
            ui::View::setAnimationCurve(ui::AnimationCurve::EaseInOut);
            updateLayout();
            ui::View::commitAnimations();
        });
}

PopupView::~PopupView() { fnd::NotificationCenter::defaultCenter().removeObserver(orientationObserver_); }

void PopupView::setContentView(std::shared_ptr<ui::View> view) {
    if (view == contentView_) return;
    if (contentView_ && contentView_->superview() == this) {
        // Finds the old panel's position among the subviews so the replacement takes the same
        // place.
        std::size_t index = 0;
        while (index < subviews().size() && subviews()[index] != contentView_) ++index;
        contentView_->removeFromSuperview();
        if (view) insertSubview(view, index);
    } else if (view) {
        // When the old panel is absent or not inside this view, the new one goes to the bottom.
        insertSubview(view, 0);
    }
    contentView_ = std::move(view);
    setNeedsLayout();
}

void PopupView::presentModalView() {
    modal_ = true;
    // The panel is turned first, before the overlay switches to portrait coordinates and goes on
    // screen.
    updateLayout();
    setBackgroundColor(gfx::Color(0, 0, 0, 0.4));
    // Uses a portrait frame; the panel's rotation handles landscape.
    setFrame(screenRect(false));
    auto window = getAppWindow();
    if (!window) {
        fnd::logLine("PopupView: no main window to present on");
        return;
    }
    window->addSubview(sharedFromThis());
}

void PopupView::dismissModalView() {
    // The window may hold the last reference.
    auto keep = sharedFromThis();
    removeFromSuperview();
    // Cleared after removal, so the observer stops turning the panel.
    modal_ = false;
}

void PopupView::show(bool animated) {
    if (!animated || !contentView_) return;
    // A modal panel settles at its orientation turn; any other panel settles at identity.
    popIn(contentView_, modal_ ? popupRotation(ui::Application::shared().statusBarOrientation())
                               : gfx::AffineTransform::identity());
}

void PopupView::updateLayout() {
    if (contentView_) contentView_->setTransform(popupRotation(ui::Application::shared().statusBarOrientation()));
}

void PopupView::layoutSubviews() {
    if (!contentView_) return;
    // A modal popup centres in portrait coordinates; a non-modal one in landscape uses the swapped
    // size, which matches the frame it was built with.
    contentView_->setCenter(popupContentCenter(ui::Screen::mainScreen().bounds().size, modal_,
                                               ui::Application::shared().statusBarOrientation()));
}

}  // namespace korvane
