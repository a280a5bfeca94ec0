/*
 * Decides every navigation in the SDK's web views and turns message URLs into actions. The base
 * delegate lets about: and http(s) loads through and refuses file:. It passes message URLs from
 * the ad's own page to handleMessage. It hands mailto and other schemes to the opener, but only
 * when mayOpen finds an unused user touch. The banner subclass follows its engine's state: it
 * reports the ad received on the first finished load in state 5, and turns user taps into the
 * in-ad browser rather than loading them into the banner. The browser and web-app subclasses add
 * page-load timings, navigation counts, toolbar refreshes and the "onshow" event.
 */
#include "TealWebViewDelegate.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "TealAdSettings.h"
#include "TealBrowserController.h"
#include "TealNetworkUtilities.h"
#include "TealNotification.h"
#include "TealObjectPrivate.h"
#include "TealRequestError.h"
#include "TealSignals.h"
#include "TealStatistics.h"
#include "TealWebAppViewController.h"
#include "fnd/Log.h"
#include "fnd/NotificationCenter.h"
#include "fnd/Strings.h"
#include "fnd/Trace.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Application.h"

namespace korvane {

namespace {

// Posted on the default notification center with the web view as object. "u" holds the URL, and
// for messages "a" holds the message name.
constexpr const char* kDidReceiveWebAction = "didReceiveWebAction";

std::string lowerScheme(const fnd::URL& url) { return fnd::toLower(url.scheme()); }

// Page loads of the full-screen web views: "plpl" from the first start, "plpd" from the first end.
void pageLoadStarted() {
    TealStatistics& stats = TealStatistics::sharedStatistics();
    // Starts "plpl" only when no such timing exists yet, so later page loads leave it running.
    if (!stats.timingNamed("plpl")) stats.startTimingNamed("plpl");
}

void pageLoadFinished() {
    TealStatistics& stats = TealStatistics::sharedStatistics();
    // The first finish ends "plpl" and starts "plpd". Once "plpd" exists, further finishes change
    // nothing; the web-app screen ends it when it disappears.
    if (!stats.timingNamed("plpd")) {
        stats.endTimingNamed("plpl");
        stats.startTimingNamed("plpd");
    }
}

}  // namespace

// ---- TealWebViewDelegate

TealWebViewDelegate::TealWebViewDelegate() { installTealHooks(); }

TealWebViewDelegate::~TealWebViewDelegate() {
    // Resets each tracker still held before the vector destroys them.
    for (auto& t : trackers_) t->reset();
}

ui::ViewController* TealWebViewDelegate::viewController() const { return viewController_.lock().get(); }

void TealWebViewDelegate::setViewController(ui::ViewController* controller) {
    // Holds only a weak reference, so viewController() returns null once the controller is gone.
    // weak_from_this gives a live reference only if the controller is already owned by a
    // shared_ptr.
    viewController_ = controller ? controller->weak_from_this() : std::weak_ptr<ui::ViewController>();
}

void TealWebViewDelegate::notifyWebViewOfOrientationChange(ui::WebView& webView, int orientation) {
    int angle = 0;
    // Maps orientation 1 to 0 degrees, 2 to 180, 3 to 90 and 4 to -90.
    switch (orientation) {
    case 1: angle = 0; break;
    case 2: angle = 180; break;
    case 3: angle = 90; break;
    case 4: angle = -90; break;
    default: return;
    }
    // Redefines window.orientation to return the angle, then calls the page's onorientationchange.
    // For example, orientation 3 makes the getter return 90.
    webView.stringByEvaluatingJavaScriptFromString(fnd::format(
        "window.__defineGetter__('orientation',function(){return %i;});window.onorientationchange();", angle));
}

void TealWebViewDelegate::webViewDidFinishLoad(ui::WebView& view) {
    // After each finished load, the page is told the status bar's current orientation.
    notifyWebViewOfOrientationChange(view, static_cast<int>(ui::Application::shared().statusBarOrientation()));
}

int TealWebViewDelegate::intForKey(const std::string& key, const fnd::Dictionary& dictionary) {
    auto it = dictionary.find(key);
    if (it == dictionary.end()) return -1;
    // A number is truncated to int without a range check. A string must parse to its end in base
    // 10 and stay within ±2147483647: "42" gives 42, while "4x", the empty string and "9999999999"
    // give -1. A real -1 cannot be told apart from a missing key.
    if (it->second.isNumber()) return static_cast<int>(it->second.toInteger());
    if (const std::string* s = it->second.string()) {
        char* end = nullptr;
        long v = std::strtol(s->c_str(), &end, 10);
        if (s->empty() || *end != '\0' || v > 2147483647L || v < -2147483647L) return -1;
        return static_cast<int>(v);
    }
    return -1;
}

void TealWebViewDelegate::processTouchSignals(const fnd::Dictionary& parameters) {
    // Any missing or malformed value among tx, ty and td arrives as -1.
    teal_htg(intForKey("tx", parameters), intForKey("ty", parameters), intForKey("td", parameters));
}

void TealWebViewDelegate::trackURLString(const std::string& text, bool appendSpamSignals) {
    std::optional<fnd::URL> url = fnd::URL::parse(text);
    // Only http and https are tracked, compared case-insensitively. Text that does not parse, or
    // has any other scheme, is logged escaped and cut to kMaxLogBytes.
    if (!url || (lowerScheme(*url) != "http" && lowerScheme(*url) != "https")) {
        fnd::logLine("<Teal> Refused tracking URL: " + TealAdSettings::escapedLogText(text, kMaxLogBytes));
        return;
    }
    // For URLs on the ad host, the "ai" query value goes through teal_gmcs. If that succeeds, the
    // resulting signal is appended as a query key without a value. If any step fails, the URL is
    // tracked unchanged.
    if (appendSpamSignals && TealAdSettings::shared().isAdHostURL(*url)) {
        std::optional<std::string> adInfo = TealNetworkUtilities::parameterValueForKey("ai", *url);
        std::string signal;
        if (adInfo && teal_gmcs(*adInfo, &signal))
            if (auto signed_ = TealNetworkUtilities::appendQueryKey(signal, std::nullopt, *url)) url = signed_;
    }
    // A ping of its own for each: one still running is not cut short by the next.
    trackers_.erase(std::remove_if(trackers_.begin(), trackers_.end(), [](const auto& t) { return t->hasTracked(); }),
                    trackers_.end());
    // The erase above drops trackers that have finished, so the vector keeps only running ones.
    // The new tracker gets the URL, extended with the signal if one was added.
    trackers_.push_back(std::make_unique<TealClickTracker>());
    trackers_.back()->trackURL(url);
}

namespace {

// The page a navigation comes from: for a frame the page that holds it, else the page shown.
std::optional<fnd::URL> sendingPage(const ui::WebView& view, const fnd::URLRequest& request) {
    // A request whose main document differs from its own URL is a frame load, so the main document
    // is its sender. Otherwise the sender is the page the view last loaded, or none.
    const std::optional<fnd::URL>& main = request.mainDocumentURL();
    if (main && !(*main == request.url())) return main;
    if (view.request()) return view.request()->url();
    return std::nullopt;
}

// A move within the page shown (a link to one of its own anchors): the same document, its
// address but the fragment.
bool movesWithinThePage(const ui::WebView& view, const fnd::URL& url) {
    if (!url.fragment() || !view.request()) return false;
    const fnd::URL& shown = view.request()->url();
    auto document = [](const fnd::URL& u) {
        const std::string path = u.path();
        return std::make_tuple(lowerScheme(u), fnd::toLower(u.host().value_or("")), u.port(), path.empty() ? "/" : path,
                               u.query());
    };
    return document(url) == document(shown);
}

}  // namespace

bool TealWebViewDelegate::isAdPage(const ui::WebView& view, const fnd::URLRequest& request) const {
    std::optional<fnd::URL> page = sendingPage(view, request);
    if (!page) return true;  // nothing shown yet: the navigation is the owner's own load
    if (page->scheme() == "about") return true;
    // Any other sender may send messages only if the ad settings recognise it as the ad host.
    return TealAdSettings::shared().isAdHostURL(*page);
}

bool TealWebViewDelegate::mayOpen(ui::WebView& view, const fnd::URL& url) {
    const bool user = view.isUserNavigation();
    // The user flag is read before takeUserNavigation uses up the touch, so the trace shows both
    // values. A second request from the same touch gets false and is refused.
    const bool taken = view.takeUserNavigation();
    fnd::adTrace("teal web %p may open %s: user's %d, touch not used yet %d", static_cast<void*>(&view),
                 url.absoluteString().substr(0, 120).c_str(), user, taken);
    if (taken) return true;
    fnd::logLine("<Teal> Refused to open without a touch: " +
                 TealAdSettings::escapedLogText(url.stringWithoutCredentials(), kMaxLogBytes));
    return false;
}

bool TealWebViewDelegate::webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                                            ui::WebViewNavigationType type) {
    const fnd::URL& url = request.url();
    std::string scheme = lowerScheme(url);
    // Any User-Agent header seen on a request is passed to TealNetworkUtilities as the user-agent
    // string.
    if (auto agent = request.valueForHTTPHeaderField("User-Agent")) TealNetworkUtilities::setUserAgentString(*agent);
    // The opener is pointed at the current controller, or at null if it is gone, before any branch
    // can use it.
    opener_.setViewController(viewController());

    // file: is refused before anything else. about: loads without posting a web action.
    if (scheme == "file") return false;
    if (scheme == "about") return true;

    // Message URLs never load. They are handled when the sender is the ad's page and refused
    // otherwise; false is returned either way.
    if (TealNotification::isNotificationURL(url)) {
        if (!isAdPage(view, request)) {
            std::optional<fnd::URL> page = sendingPage(view, request);
            fnd::logLine("<Teal> Refused a message from a page that is not the ad's: " +
                         TealAdSettings::escapedLogText(page ? page->absoluteString() : "", kMaxLogBytes));
            return false;
        }
        handleMessage(view, url);
        return false;
    }
    fnd::Dictionary info{{"u", fnd::Value(url.absoluteString())}};
    // Navigations of type Other whose path is shorter than two characters, such as "/" or empty,
    // post no web action. Every other non-message navigation posts one.
    if (!(type == ui::WebViewNavigationType::Other && url.path().size() < 2))
        fnd::NotificationCenter::defaultCenter().post(kDidReceiveWebAction, &view, info);
    if (scheme == "mailto") {
        // mailto never loads in the view; it opens the email composer only on an unused touch.
        if (mayOpen(view, url)) opener_.openEmailComposer(url);
        return false;
    }
    if (scheme == "http" || scheme == "https") return true;
    // http(s) loads in the view. Any other scheme is handed to the opener as an application URL,
    // again only on an unused touch.
    if (mayOpen(view, url)) opener_.openApp(url);
    return false;
}

void TealWebViewDelegate::handleMessage(ui::WebView& view, const fnd::URL& url) {
    std::string text = url.absoluteString();
    // Oversized message URLs are dropped before any parsing.
    if (text.size() > kMaxMessageURLBytes) {
        fnd::logLine(fnd::format("<Teal> Refused a message of %zu bytes.", text.size()));
        return;
    }
    std::optional<TealNotification> message = TealNotification::notificationFromURL(url);
    // Unparsable messages and messages with an empty name are refused. Accepted ones post a web
    // action carrying the name under "a".
    if (!message || message->name.empty()) {
        fnd::logLine("<Teal> Refused an unknown message: " + TealAdSettings::escapedLogText(text, kMaxLogBytes));
        return;
    }
    fnd::Dictionary info{{"u", fnd::Value(text)}, {"a", fnd::Value(message->name)}};
    fnd::NotificationCenter::defaultCenter().post(kDidReceiveWebAction, &view, info);

    const std::string& name = message->name;
    fnd::adTrace("teal web %p message %s", static_cast<void*>(&view), name.c_str());
    // Missing parameters become an empty dictionary, so "touch" then passes -1 for each value.
    const fnd::Dictionary params = message->parameters.value_or(fnd::Dictionary{});
    if (name == "click") {
        // "click" tracks its "u" URL with the ad-host signal; "httpTrack" below tracks without it.
        // A message without "u" does nothing.
        if (auto u = message->parameter("u")) trackURLString(*u, true);
    } else if (name == "close") {
        // "close" ends the screen only when the controller is still alive and is a
        // TealViewController; otherwise it does nothing.
        if (auto* controller = dynamic_cast<TealViewController*>(viewController())) controller->relinquishScreen();
    } else if (name == "httpTrack") {
        if (auto u = message->parameter("u")) trackURLString(*u, false);
    } else if (name == "log") {
        if (auto s = message->parameter("string")) fnd::logLine(TealAdSettings::escapedLogText(*s, kMaxLogBytes));
    } else if (name == "open") {
        // "open" is the only message here that also needs an unused touch.
        if (mayOpen(view, url)) opener_.openNotification(*message);
    } else if (name == "touch") {
        processTouchSignals(params);
    } else if (name == "vibrate") {
        // No vibration on this platform.
    } else {
        // Any other name is passed to TealNotificationCenter with this view as sender.
        TealNotificationCenter::postNotificationFromURL(url, &view, 0);
    }
}

// ---- TealBannerWebViewDelegate

TealBannerWebViewDelegate::TealBannerWebViewDelegate(TealObjectPrivate* engine, ui::WebView* webView)
    : engine_(engine), webView_(webView) {
    // Takes the view's delegate slot at construction; letGoOfWebView or the destructor gives it
    // back.
    if (webView_) webView_->setDelegate(this);
}

TealBannerWebViewDelegate::~TealBannerWebViewDelegate() { letGoOfWebView(); }

void TealBannerWebViewDelegate::letGoOfWebView() {
    // Clears the view's delegate only if it still points here, so a delegate installed later is
    // left in place.
    if (webView_ && webView_->delegate() == this) webView_->setDelegate(nullptr);
    webView_ = nullptr;
}

bool TealBannerWebViewDelegate::webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                                                  ui::WebViewNavigationType type) {
    // Controller, delegate manager and opener are refreshed from the engine on every navigation,
    // so each decision uses the engine's current values.
    setViewController(engine_->rootViewController());
    opener().setDelegateManager(engine_->delegateManager());
    opener().setViewController(viewController());
    fnd::adTrace("teal banner web %p asks %s: state %d, presenter %p", static_cast<void*>(&view),
                 request.url().absoluteString().substr(0, 120).c_str(), engine_->state(),
                 static_cast<void*>(viewController()));
    // A window the page asks for by itself (a popup as the creative loads) opens nothing, and
    // must not take the banner's place either.
    if (view.isNewWindowNavigation() && !view.isUserNavigation()) {
        fnd::logLine("<Teal> Refused a new window without a touch: " +
                     TealAdSettings::escapedLogText(request.url().stringWithoutCredentials(), kMaxLogBytes));
        return false;
    }
    // What the user's touch starts opens the in-ad page whatever the state: while the banner's
    // next ad loads in place, the touch is on the ad still on show and must not load into the
    // banner. The creative's own navigations while it loads (a scripted click) go on as before.
    if (engine_->state() != 6 && !view.isUserNavigation())
        return TealWebViewDelegate::webViewShouldStartLoadWithRequest(view, request, type);
    // The creative's own page moving within itself (a carousel's anchor) is no click: it opens
    // nothing.
    if (movesWithinThePage(view, request.url())) return true;

    // The base checks run first and may already handle a message or open mail. Only a navigation
    // the base would load, and that wins an unused touch, goes further. It is mapped to a click
    // URL, the shown page becomes the referrer, and the in-ad browser opens only if the result's
    // scheme begins with "http". Returning false keeps the load out of the banner.
    if (TealWebViewDelegate::webViewShouldStartLoadWithRequest(view, request, type) &&
        mayOpen(view, request.url())) {
        fnd::URL click = TealStatistics::sharedStatistics().urlForClick(request.url());
        opener().setReferringURL(view.request() ? std::optional<fnd::URL>(view.request()->url()) : std::nullopt);
        if (fnd::hasPrefix(lowerScheme(click), "http")) opener().openBrowserToURL(click, 1);
    }
    return false;
}

void TealBannerWebViewDelegate::webViewDidFinishLoad(ui::WebView& view) {
    TealWebViewDelegate::webViewDidFinishLoad(view);
    // Only in state 5 does a finished load count as the ad arriving. It moves the engine to 6,
    // unhides the view, ends "prl", starts "ppcl" and tells the delegates. Finishes in any other
    // state change nothing more.
    if (engine_->state() != 5) return;
    engine_->changeState(6);
    view.setHidden(false);
    TealStatistics::sharedStatistics().endTimingNamed("prl");
    TealStatistics::sharedStatistics().startTimingNamed("ppcl");
    std::shared_ptr<TealDelegateManager> manager = engine_->delegateManager();
    manager->didReceiveAd();
}

void TealBannerWebViewDelegate::webViewDidFailLoadWithError(ui::WebView&, const fnd::Error&) {
    // A failure in state 6 is not reported. In any other state, the delegates get a request error
    // with code 2 for the engine's request.
    if (engine_->state() == 6) return;
    std::shared_ptr<TealDelegateManager> manager = engine_->delegateManager();
    manager->didFailToReceiveAdWithError(TealRequestError::errorWithCode(2, engine_->request().get()));
}

void TealBannerWebViewDelegate::webViewWebContentProcessDidTerminate(ui::WebView&) {
    // The ad on show is dead with its process (another page of the strips' process hung it):
    // a fresh ad, in a process of its own, takes its place rather than a banner taking no tap.
    if (engine_->state() == 6) engine_->reloadAfterLostPage();
}

// ---- TealBrowserWebViewDelegate

bool TealBrowserWebViewDelegate::webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                                                   ui::WebViewNavigationType type) {
    // Only link clicks and form submissions are counted, with http and https counted separately.
    // The count is made before the base decides, so it happens even if the base refuses.
    if (type == ui::WebViewNavigationType::LinkClicked || type == ui::WebViewNavigationType::FormSubmitted) {
        std::string scheme = lowerScheme(request.url());
        if (scheme == "http") TealStatistics::sharedStatistics().incrementPageNavigationCount();
        if (scheme == "https") TealStatistics::sharedStatistics().incrementSSLPageNavigationCount();
    }
    return TealWebViewDelegate::webViewShouldStartLoadWithRequest(view, request, type);
}

void TealBrowserWebViewDelegate::webViewDidStartLoad(ui::WebView& view) {
    // Timing runs before the base handling; the toolbar is refreshed afterwards when a browser is
    // set.
    pageLoadStarted();
    TealWebViewDelegate::webViewDidStartLoad(view);
    if (browser_) browser_->refreshToolbar();
}

void TealBrowserWebViewDelegate::webViewDidFinishLoad(ui::WebView& view) {
    pageLoadFinished();
    TealWebViewDelegate::webViewDidFinishLoad(view);
    if (browser_) browser_->refreshToolbar();
}

void TealBrowserWebViewDelegate::webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) {
    // A failed load still refreshes the toolbar, so its state follows the failure.
    TealWebViewDelegate::webViewDidFailLoadWithError(view, error);
    if (browser_) browser_->refreshToolbar();
}

// ---- TealWebAppWebViewDelegate

void TealWebAppWebViewDelegate::webViewDidStartLoad(ui::WebView& view) {
    // Starts "plpl" on the first load, as the browser's delegate does.
    pageLoadStarted();
    TealWebViewDelegate::webViewDidStartLoad(view);
}

void TealWebAppWebViewDelegate::webViewDidFinishLoad(ui::WebView& view) {
    pageLoadFinished();
    TealWebViewDelegate::webViewDidFinishLoad(view);
    // The first finished load marks the screen loaded and removes its spinner. Then "onshow" is
    // sent if viewDidAppear left it pending.
    if (controller_ && !controller_->isLoaded()) {
        controller_->setLoaded(true);
        controller_->removeLoadingSpinner();
    }
    postOnShowEvent();
}

void TealWebAppWebViewDelegate::setPendingOnShow(bool pending) {
    // Sends at once when the screen's web view exists and is not loading; otherwise the flag waits
    // for webViewDidFinishLoad. Passing false simply cancels a pending send.
    pendingOnShow_ = pending;
    ui::WebView* web = controller_ ? controller_->webView() : nullptr;
    if (web && !web->isLoading()) postOnShowEvent();
}

void TealWebAppWebViewDelegate::postOnShowEvent() {
    // Clears the flag before sending, so each request yields at most one "onshow". The page gets
    // the SDK version under "version".
    if (!pendingOnShow_) return;
    pendingOnShow_ = false;
    TealNotificationCenter::postJSNotification("onshow", fnd::Dictionary{{"version", fnd::Value(TealRequest::sdkVersion())}},
                                               controller_ ? controller_->webView() : nullptr);
}

}  // namespace korvane
