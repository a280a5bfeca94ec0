/*
 * Implements the HTML ad by calling the page's JavaScript functions through the web view and
 * turning their string answers into values, with fallbacks when there is no web view or the answer
 * is empty. Three repeating one-second timers poll the page: one for a banner height, one for an
 * overlay close and one for the bottom bar. Each poll stops for good once the page gives an empty
 * answer. Several yes/no answers latch: once true, the value is kept and the page is not asked
 * again. The engine is held weakly and looked up on each use, so callbacks that arrive after it is
 * gone do nothing.
 */
#include "AmberHTMLAd.h"

#include "AmberGenericAdView.h"
#include "AmberValues.h"
#include "fnd/Log.h"
#include "fnd/NotificationCenter.h"
#include "fnd/Strings.h"

namespace korvane {

AmberHTMLAd::AmberHTMLAd(const std::optional<std::string>& contents, std::shared_ptr<ui::WebView> webView,
                         AmberGenericAdView* engine) {
    // If any input is missing, the ad stays empty: with no web view, every answer takes its
    // no-web-view fallback, and neither the polls nor the accelerometer listener start.
    if (!contents || !webView || !engine) return;
    webView_ = std::move(webView);
    // engine() locks this weak reference on each call, so a destroyed engine turns every
    // engine-bound callback into a no-op.
    adView_ = engine->weak_from_this();
    ad_ = std::string(kStylePrefix) + *contents;
    webView_->loadHTMLString(ad_, std::nullopt);
    // This timer repeats every second until shouldResizeAdTo() answers empty. The lambda captures
    // this, so the destructor must invalidate the timer.
    resizeTimer_ = fnd::Timer::scheduled(this, 1.0, true, [this](fnd::Timer& t) { resizePoll(t); });
    // The 60 Hz listener is registered only when the engine allows the accelerometer.
    // didAccelerate still drops samples until the page has loaded and asked for them.
    if (engine->isAccelerometerEnabled())
        accelerometer_ = ui::Accelerometer::sharedAccelerometer().addListener(
            [this](const ui::Acceleration& a) { didAccelerate(a); }, 1.0 / 60);
}

AmberHTMLAd::~AmberHTMLAd() {
    // Invalidating all three timers stops the run loop from calling lambdas that capture this
    // after the ad is destroyed.
    for (auto* t : {&resizeTimer_, &closeTimer_, &bottomBarTimer_})
        if (*t) (*t)->invalidate();
}

AmberGenericAdView* AmberHTMLAd::engine() const {
    auto v = adView_.lock();
    // The static_cast holds because adView_ is set only from an AmberGenericAdView's
    // weak_from_this.
    return v ? static_cast<AmberGenericAdView*>(v.get()) : nullptr;
}

std::string AmberHTMLAd::ask(const char* function) {
    if (!webView_) return "";
    // Callers read an empty result as "the page has no such function".
    return webView_->stringByEvaluatingJavaScriptFromString(function);
}

// ---- polls ----

void AmberHTMLAd::resizePoll(fnd::Timer& timer) {
    std::string answer = ask("shouldResizeAdTo()");
    if (answer.empty()) {
        timer.invalidate();
        resizeTimer_.reset();
        return;
    }
    // Heights of 0 or less are ignored. For example, "250" is passed to resizeToHeight, which
    // keeps 250 and stops refreshing because it is not below 54. An answer of "40" makes the view
    // 53 high.
    long long height = amber::integerValue(answer);
    if (height > 0)
        if (auto* e = engine()) e->resizeToHeight(double(height));
}

void AmberHTMLAd::startCloseOverlayTimer() {
    // Stopping the old timer first means a second start never leaves two close polls running.
    stopCloseOverlayTimer();
    closeTimer_ = fnd::Timer::scheduled(this, 1.0, true, [this](fnd::Timer& t) { closePoll(t); });
}

void AmberHTMLAd::stopCloseOverlayTimer() {
    if (closeTimer_) closeTimer_->invalidate();
    closeTimer_.reset();
}

void AmberHTMLAd::closePoll(fnd::Timer& timer) {
    std::string answer = ask("shouldCloseOverlay()");
    if (answer.empty()) {
        timer.invalidate();
        closeTimer_.reset();
        return;
    }
    // This poll keeps running after a true answer; only stopCloseOverlayTimer or an empty answer
    // ends it.
    if (amber::boolValue(answer))
        if (auto* e = engine()) e->overlayClosed();
}

void AmberHTMLAd::startBottomBarTimer() {
    stopShowBottomBarTimer();
    bottomBarTimer_ = fnd::Timer::scheduled(this, 1.0, true, [this](fnd::Timer& t) { bottomBarPoll(t); });
}

void AmberHTMLAd::stopShowBottomBarTimer() {
    if (bottomBarTimer_) bottomBarTimer_->invalidate();
    bottomBarTimer_.reset();
}

void AmberHTMLAd::bottomBarPoll(fnd::Timer& timer) {
    std::string answer = ask("shouldShowBottomBar()");
    if (answer.empty()) {
        timer.invalidate();
        bottomBarTimer_.reset();
        return;
    }
    // Unlike the close poll, a true answer ends this poll, so the notification is posted once. Its
    // object is this ad, which is what full-screen overlays filter on.
    if (amber::boolValue(answer)) {
        timer.invalidate();
        bottomBarTimer_.reset();
        fnd::NotificationCenter::defaultCenter().post(kAmberBottomBarToBeShown, this, {{"value", true}});
    }
}

// ---- answers ----

bool AmberHTMLAd::showBottomBar() {
    // With no web view, the bottom bar defaults to shown.
    if (!webView_) return true;
    if (shouldShowBottomBar_) return true;
    std::string answer = ask("shouldShowBottomBar()");
    // An empty answer also means shown, but it is not latched, so the page is asked again on the
    // next call.
    if (answer.empty()) return true;
    shouldShowBottomBar_ = amber::boolValue(answer);
    return shouldShowBottomBar_;
}

bool AmberHTMLAd::isBottomBarEnabled() {
    if (!webView_) return true;
    std::string answer = ask("shouldEnableBottomBar()");
    // This answer is not cached; each call asks the page.
    return answer.empty() ? true : amber::boolValue(answer);
}

bool AmberHTMLAd::shouldShowModal() {
    if (!webView_) return true;
    if (shouldShowModal_) return true;
    std::string answer = ask("shouldShowModal()");
    // Unlike the bottom bar, an empty answer here means no modal.
    shouldShowModal_ = !answer.empty() && amber::boolValue(answer);
    return shouldShowModal_;
}

bool AmberHTMLAd::showTitlebar() {
    if (!webView_) return false;
    if (shouldShowTitlebar_) return true;
    std::string answer = ask("shouldShowTitlebar()");
    shouldShowTitlebar_ = !answer.empty() && amber::boolValue(answer);
    return shouldShowTitlebar_;
}

bool AmberHTMLAd::shouldMakeOverlayTransparent() {
    if (!webView_) return false;
    if (shouldMakeOverlayTransparent_) return true;
    std::string answer = ask("shouldMakeOverlayTransparent()");
    shouldMakeOverlayTransparent_ = !answer.empty() && amber::boolValue(answer);
    return shouldMakeOverlayTransparent_;
}

bool AmberHTMLAd::shouldAccelerate() {
    if (!webView_) return false;
    if (shouldAccelerate_) return true;
    // The latched value also gates didAccelerate, so samples reach the page only after this has
    // been asked and the page said yes.
    shouldAccelerate_ = amber::boolValue(ask("shouldAccelerate()"));
    return shouldAccelerate_;
}

double AmberHTMLAd::transitionDuration() {
    // The two defaults differ: 0.6 s with no web view, and 0.8 s when the page lacks the function.
    if (!webView_) return 0.6;
    std::string answer = ask("transitionDuration()");
    return answer.empty() ? 0.8 : amber::doubleValue(answer);
}

int AmberHTMLAd::orientationLock() {
    if (!webView_) return 0;
    std::string answer = ask("orientationLock()");
    // Any answer other than these two strings, including an empty one, gives 0.
    if (answer == "portrait") return 1;
    if (answer == "landscape") return 3;
    return 0;
}

std::optional<gfx::Color> AmberHTMLAd::titlebarColor() {
    if (!webView_) return gfx::Color::black();
    // With a web view, the result is whatever pageColor makes of the answer, which may be nullopt.
    return amber::pageColor(ask("titleBarColor()"));
}

std::optional<gfx::Color> AmberHTMLAd::modalBorderColor() {
    if (!webView_) return gfx::Color::black();
    return amber::pageColor(ask("modalBorderColor()"));
}

double AmberHTMLAd::alphaForModalBorder() {
    if (!webView_) return 1.0;
    std::string answer = ask("alphaForModalBorder()");
    return answer.empty() ? 1.0 : amber::doubleValue(answer);
}

std::optional<std::string> AmberHTMLAd::overlayTransition() {
    // With no web view, this returns an empty string rather than nullopt. With a web view, it
    // returns the raw answer, which may be empty.
    if (!webView_) return std::string();
    return ask("overlayTransition()");
}

std::string AmberHTMLAd::overlayTitle() {
    std::string answer = ask("overlayTitle()");
    return answer.empty() ? "Advertisement" : answer;
}

// If no point can be read from the answer, the origin is returned.
gfx::Point AmberHTMLAd::modalLocation() { return amber::pointValue(ask("modalLocation()")).value_or(gfx::Point()); }

gfx::Size AmberHTMLAd::modalSize() {
    auto p = amber::pointValue(ask("modalSize()"));
    // The point's x and y become the width and height; if there is no point, the size is empty.
    return p ? gfx::Size(p->x, p->y) : gfx::Size();
}

gfx::Point AmberHTMLAd::pointToMimicTapAt() {
    return amber::pointValue(ask("pointToMimicTap()")).value_or(gfx::Point());
}

std::optional<fnd::URL> AmberHTMLAd::openURL() {
    std::string answer = ask("shouldOpen()");
    // An empty answer means there is no URL to open.
    if (answer.empty()) return std::nullopt;
    return fnd::URL::parse(amber::escapeForURL(answer));
}

// Calling shouldAccelerate and showTitlebar here can latch their flags as a side effect of
// logging.
void AmberHTMLAd::test() {
    auto url = openURL();
    fnd::logf("openURL %s", url ? url->absoluteString().c_str() : "(null)");
    fnd::logf("overlayTitle %s", overlayTitle().c_str());
    fnd::logf("shouldAccelerate %s", shouldAccelerate() ? "YES" : "NO");
    auto c = titlebarColor().value_or(gfx::Color::black());
    fnd::logf("titleBarColor %g,%g,%g,%g", c.red, c.green, c.blue, c.alpha);
    fnd::logf("showTitlebar %s", showTitlebar() ? "YES" : "NO");
    fnd::logf("overlayTransition %s", overlayTransition().value_or("").c_str());
}

void AmberHTMLAd::didAccelerate(const ui::Acceleration& a) {
    auto* e = engine();
    if (!webView_ || !shouldAccelerate_ || !htmlHasLoaded_ || !e || !e->isAccelerometerEnabled()) return;
    // A low-pass filter: each axis keeps 90% of its previous value and takes 10% of the new
    // sample. For example, starting from 0 with a steady x of 1.0, the values run 0.1, then 0.19,
    // then 0.271.
    accelX_ = accelX_ * 0.9 + a.x * 0.1;
    accelY_ = accelY_ * 0.9 + a.y * 0.1;
    accelZ_ = accelZ_ * 0.9 + a.z * 0.1;
    webView_->stringByEvaluatingJavaScriptFromString(fnd::format("didAccelerate(%f,%f,%f)", accelX_, accelY_, accelZ_));
}

bool AmberHTMLAd::showModalOverlay(const std::string& html) {
    // A throwaway zero-size web view that is never added to a view hierarchy; it is destroyed on
    // return.
    auto webView = std::make_shared<ui::WebView>(gfx::Rect());
    webView->setProcessGroup(ui::kAdStripProcessGroup);  // for one question: no process of its own
    webView->loadHTMLString(html, std::nullopt);
    // The page is asked as soon as the load is requested. An empty answer means not modal.
    std::string answer = webView->stringByEvaluatingJavaScriptFromString("shouldShowModal()");
    return !answer.empty() && amber::boolValue(answer);
}

}  // namespace korvane
