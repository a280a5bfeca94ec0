/*
 * Fronts an ad engine (TealObjectPrivate) that is stored as this object's private object, and
 * drives loading, presenting and the start-up splash through it. The constructor registers the
 * default splash time-out, creates the engine sized to the main screen, and subscribes to settings
 * messages and to web actions of the engine's web view. The destructor cancels pending engine
 * actions, drops both subscriptions and then removes the engine. Presenting moves the engine's
 * loaded web view into a full-screen controller and moves the web-action subscription with it.
 * loadAndDisplayRequest disables the existing delegates so that only the splash hears the outcome
 * of the load.
 */
#include "TealInterstitial.h"

#include <algorithm>

#include "TealInterstitialAppController.h"
#include "TealNotification.h"
#include "TealObjectPrivate.h"
#include "TealPrivateUtilities.h"
#include "TealWebAppViewController.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/UserDefaults.h"
#include "ui/Screen.h"
#include "ui/WebView.h"

namespace korvane {

namespace {

// Registered defaults apply only while nothing is stored, so a time-out saved from a settings
// message wins over the 5.
void registerTimeout() {
    fnd::UserDefaults::standard().registerDefaults({{TealInterstitial::kApplicationTimeoutKey, fnd::Value(5)}});
}

}  // namespace

TealInterstitial::TealInterstitial() {
    registerTimeout();
    // engine() finds the engine by this pointer, so this must run before any engine() call,
    // including the one in watchWebActions below.
    TealPrivateUtilities::setPrivateObject(std::make_shared<TealObjectPrivate>(ui::Screen::mainScreen().bounds()), this);
    // The lambda captures this; the destructor removes the observer so it cannot run on a
    // destroyed object.
    settingsToken_ = TealNotificationCenter::defaultCenter().addObserver(
        "settings", nullptr, [this](const fnd::Notification& n) { settingsChanged(n.userInfo); });
    watchWebActions(engine().webView());
}

// The previous subscription is removed first, so only one web view is watched at a time; at
// construction the token is still 0.
void TealInterstitial::watchWebActions(const ui::WebView* webView) {
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(webActionToken_);
    webActionToken_ = center.addObserver("didReceiveWebAction", webView,
                                         [this](const fnd::Notification& n) { webAction(n.userInfo); });
}

// The engine is removed last because the calls before it, starting with engine(), still need it.
TealInterstitial::~TealInterstitial() {
    engine().cancelPendingActions();
    fnd::NotificationCenter::defaultCenter().removeObserver(webActionToken_);
    TealNotificationCenter::defaultCenter().removeObserver(settingsToken_);
    TealPrivateUtilities::removePrivateObjectForKey(this);
}

TealObjectPrivate& TealInterstitial::engine() const {
    return TealPrivateUtilities::privateObject<TealObjectPrivate>(this);
}

void TealInterstitial::loadRequest(const std::shared_ptr<TealRequest>& request) {
    engine().loadInterstitialRequest(request);
}

bool TealInterstitial::isReady() const { return engine().state() == 6; }

void TealInterstitial::presentFromRootViewController(ui::ViewController* controller) {
    if (!isReady()) {
        fnd::logLine("<Teal> Cannot present interstitial.  It is not ready.");
        return;
    }
    // The delegate manager and orientations are set before the page is handed over; the tracking
    // URLs fire only once the page has been taken for display.
    TealObjectPrivate& e = engine();
    auto webApp = TealWebAppViewController::make();
    webApp->setDelegateManager(e.delegateManager());
    webApp->setSupportedOrientations(e.supportedOrientations());
    // The page that loaded is the one shown: a second copy would count and ping twice.
    std::shared_ptr<ui::WebView> page = e.takeShownWebView();
    watchWebActions(page.get());
    webApp->showLoadedWebView(std::move(page));
    e.trackURLs(e.pendingTrackingURLs());
    webApp->presentFromViewController(controller);
}

std::shared_ptr<TealInterstitialAppController> TealInterstitial::loadAndDisplayRequest(
    const std::shared_ptr<TealRequest>& request, ui::Window* window, gfx::ImagePtr initialImage) {
    // The registered default is 5; settings messages store 0 to 10, so a stored 0 switches the
    // splash off.
    std::int64_t timeout = fnd::UserDefaults::standard().integerForKey(kApplicationTimeoutKey);
    if (timeout <= 0) {
        fnd::logLine("<Teal> Interstitial has zero timeout.  Not displaying.");
        return nullptr;
    }
    auto splash = TealInterstitialAppController::make(window, std::move(initialImage), static_cast<int>(timeout), this);
    TealDelegateManager& manager = *engine().delegateManager();
    // Silences the publisher's delegates during this load; the splash's removeFromDelegates
    // enables them again.
    for (const auto& c : manager.delegateContainers()) c->setDisabled(true);
    // Marked internal, so it is told apart from the publisher's own delegate.
    manager.addDelegate(static_cast<TealInterstitialDelegate*>(splash.get()), this)->setInternal(true);
    engine().loadInterstitialRequest(request);
    return splash;
}

void TealInterstitial::settingsChanged(const fnd::Dictionary& userInfo) {
    // A message's keys arrive lower-cased; the page's value may not keep the window covered long.
    auto it = userInfo.find(fnd::toLower(kApplicationTimeoutKey));
    if (it == userInfo.end() || !it->second.string() || it->second.string()->empty()) return;
    // Example: "30" stores 10, "-3" stores 0, and "abc" reads as 0 and stores 0, which stops later
    // splashes.
    const int seconds = std::clamp(std::atoi(it->second.string()->c_str()), 0, kMaxApplicationTimeout);
    fnd::UserDefaults::standard().setInteger(kApplicationTimeoutKey, seconds);
}

// A message with no "a", or with "a" equal to "open", cancels the engine's pending actions; any
// other action leaves them.
void TealInterstitial::webAction(const fnd::Dictionary& userInfo) {
    auto it = userInfo.find("a");
    if (it == userInfo.end() || (it->second.string() && *it->second.string() == "open")) engine().cancelPendingActions();
}

TealInterstitialDelegate* TealInterstitial::delegate() const {
    auto container = engine().delegateManager()->publisherDelegateContainer();
    return container ? container->interstitialDelegate() : nullptr;
}

// Null removes only the publisher delegate currently registered; when there is none, nothing
// happens.
void TealInterstitial::setDelegate(TealInterstitialDelegate* delegate) {
    TealDelegateManager& manager = *engine().delegateManager();
    if (delegate)
        manager.addDelegate(delegate, this);
    else if (TealInterstitialDelegate* current = this->delegate())
        manager.removeDelegate(current);
}

std::string TealInterstitial::adUnitID() const { return engine().adUnitID(); }
void TealInterstitial::setAdUnitID(const std::string& adUnitID) { engine().setAdUnitID(adUnitID); }

}  // namespace korvane
