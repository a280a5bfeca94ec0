/*
 * Runs the splash shown while an interstitial loads at start-up. make creates the controller, lets
 * it hold a shared pointer to itself in keepAlive_, and then start detaches the window's views,
 * hides the status bar, arms the time-out timer and shows the image. The outcome of the load
 * arrives through the TealInterstitialDelegate callbacks; every ending path goes through
 * restoreWindowAndRelease, which puts the views back, releases itself and the ad on a later pass
 * of the main run loop, and calls the finished handler. An empty keepAlive_ marks the splash as
 * ended.
 */
#include "TealInterstitialAppController.h"

#include "TealInterstitial.h"
#include "TealObjectPrivate.h"
#include "TealStatistics.h"
#include "TealViewController.h"
#include "fnd/Log.h"
#include "ui/Application.h"
#include "ui/ImageView.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace korvane {

// The controller is owned by a shared_ptr before start runs, so weak_from_this inside start has an
// owner to point to.
std::shared_ptr<TealInterstitialAppController> TealInterstitialAppController::make(ui::Window* window,
                                                                                   gfx::ImagePtr image,
                                                                                   int timeoutSeconds,
                                                                                   TealInterstitial* interstitial) {
    std::shared_ptr<TealInterstitialAppController> c(new TealInterstitialAppController(window, interstitial));
    c->keepAlive_ = c;
    c->start(std::move(image), timeoutSeconds);
    return c;
}

TealInterstitialAppController::TealInterstitialAppController(ui::Window* window, TealInterstitial* interstitial)
    : interstitial_(interstitial), window_(window) {
    // The lock succeeds only when the ad is itself owned by a shared_ptr; otherwise
    // keepInterstitial_ stays null and the caller must keep the ad alive.
    if (interstitial_) keepInterstitial_ = interstitial_->weak_from_this().lock();
}

void TealInterstitialAppController::start(gfx::ImagePtr image, int timeoutSeconds) {
    if (window_) {
        // The window's own views are copied and detached; restoreWindowAndRelease inserts them
        // again.
        storedUserViews_ = window_->subviews();
        for (const auto& v : storedUserViews_) v->removeFromSuperview();
    }
    ui::Application& app = ui::Application::shared();
    // The earlier visibility is remembered so that restoring brings back exactly that state.
    hideStatusBar_ = app.isStatusBarHidden();
    app.setStatusBarHidden(true, false);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // A one-shot timer that holds only a weak pointer, so it never keeps the splash alive by
    // itself.
    timeout_ = fnd::Timer::scheduled(timeoutSeconds, false, [weak](fnd::Timer&) {
        if (auto self = weak.lock()) static_cast<TealInterstitialAppController*>(self.get())->timeout();
    });
    // With no window the splash view has zero size and is never added to anything.
    gfx::Rect frame = window_ ? window_->frame() : gfx::Rect();
    setView(std::make_shared<ui::View>(gfx::Rect(0, 0, frame.size.width, frame.size.height)));
    imageView_ = std::make_shared<ui::ImageView>(image);
    view()->addSubview(imageView_);
    if (window_) {
        window_->addSubview(view());
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    }
}

TealInterstitialAppController::~TealInterstitialAppController() {
    if (timeout_) timeout_->invalidate();
    if (imageView_) imageView_->removeFromSuperview();
    // The ad's dismissal puts a presenter's view back into the window; an empty splash left
    // there would swallow every touch.
    if (isViewLoaded()) view()->removeFromSuperview();
}

// Needs interstitial_ to be alive; keepInterstitial_ holds it when it is shared.
TealDelegateManager& TealInterstitialAppController::manager() const { return *interstitial_->engine().delegateManager(); }

void TealInterstitialAppController::interstitialWillLeaveApplication(TealInterstitial*) {
    removeFromDelegates();
    std::shared_ptr<TealDelegateManager> m = interstitial_->engine().delegateManager();
    m->willLeaveApplication();
    restoreWindowAndRelease();
}

// Only passes the dismissal on; the window was already put back at will-dismiss.
void TealInterstitialAppController::interstitialDidDismissScreen(TealInterstitial*) {
    removeFromDelegates();
    std::shared_ptr<TealDelegateManager> m = interstitial_->engine().delegateManager();
    m->didDismissScreen();
}

// Passed on to the remaining delegates as didDismissScreen. The time-out also ends the splash
// through here.
void TealInterstitialAppController::interstitialWillDismissScreen(TealInterstitial*) {
    removeFromDelegates();
    std::shared_ptr<TealDelegateManager> m = interstitial_->engine().delegateManager();
    m->didDismissScreen();
    restoreWindowAndRelease();
}

void TealInterstitialAppController::interstitialDidFailToReceiveAdWithError(TealInterstitial*, const fnd::Error& error) {
    if (timeout_) timeout_->invalidate();
    // An error with code 1 is counted as an app-open no-fill.
    if (error.code == 1) TealStatistics::sharedStatistics().setAppOpenInterstitialNoFill();
    removeFromDelegates();
    std::shared_ptr<TealDelegateManager> m = interstitial_->engine().delegateManager();
    m->didFailToReceiveAdWithError(error);
    restoreWindowAndRelease();
}

// The ad is presented over this controller, so the splash stays underneath until the ad is
// dismissed.
void TealInterstitialAppController::interstitialDidReceiveAd(TealInterstitial*) {
    if (timeout_) timeout_->invalidate();
    interstitial_->presentFromRootViewController(this);
}

// A time-out is handled like a dismissal: the delegates are enabled again, told of it, and the
// window is put back.
void TealInterstitialAppController::timeout() {
    TealStatistics::sharedStatistics().setAppOpenInterstitialTimeOut();
    fnd::logLine("<Teal> Interstitial request timed out.");
    interstitialWillDismissScreen(interstitial_);
}

// Enables again the containers that loadAndDisplayRequest disabled, so the publisher's delegates
// hear later ads.
void TealInterstitialAppController::removeFromDelegates() {
    TealDelegateManager& m = manager();
    m.removeDelegate(static_cast<TealInterstitialDelegate*>(this));
    for (const auto& c : m.delegateContainers())
        if (c->isDisabled()) c->setDisabled(false);
}

void TealInterstitialAppController::endWithTheAd() {
    // Already ended (its close may still be on its way out): the ad is let go, the window back.
    if (!keepAlive_) return;
    removeFromDelegates();
    // Only a presented TealViewController is told to give up the screen.
    if (auto* ad = dynamic_cast<TealViewController*>(modalViewController())) ad->relinquishScreen();
    restoreWindowAndRelease();
}

// A second call returns at once, because the first call empties keepAlive_.
void TealInterstitialAppController::restoreWindowAndRelease() {
    if (!keepAlive_) return;
    ui::Application::shared().setStatusBarHidden(hideStatusBar_, false);
    if (imageView_) imageView_->removeFromSuperview();
    imageView_.reset();
    if (isViewLoaded()) {
        beginAppearanceTransition(false, false);
        view()->removeFromSuperview();
        endAppearanceTransition();
    }
    // Back behind whatever came meanwhile, in their own order.
    if (window_) {
        // Example: stored A and B, with L added meanwhile, end as A, B, L.
        std::size_t index = 0;
        for (const auto& v : storedUserViews_) window_->insertSubview(v, index++);
    }
    storedUserViews_.clear();
    // Both references are moved into a posted block, so this object and the ad outlive the current
    // call stack, which may still be inside their methods; they are released on a later pass of
    // the main run loop.
    std::shared_ptr<ui::ViewController> release = std::move(keepAlive_);
    std::shared_ptr<TealInterstitial> interstitial = std::move(keepInterstitial_);
    fnd::RunLoop::main().post([release, interstitial] {});
    // The handler is moved out before it is called, so it runs once even if it reaches back into
    // this object.
    if (auto finished = std::move(finished_)) finished();
}

}  // namespace korvane
