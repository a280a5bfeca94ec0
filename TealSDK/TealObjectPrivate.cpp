/*
 * Drives one ad engine from request to shown page. A request is copied, counted and checked. The
 * cached build script is reused or fetched, then run in a hidden one-pixel web view whose page
 * calls TEAL_buildAdURL with the parameters' JSON. That page answers through the SDK notification
 * centre with loadAdURL, invalidRequest or unableToServe. The ad URL, once accepted for the ad
 * host, is fetched as a cached file. Its headers give tracking URLs, orientation and reload rate,
 * and its HTML goes into the visible web view. Application and full-screen notifications pause,
 * hold and resume reloads.
 */
#include "TealObjectPrivate.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "TealAdSettings.h"
#include "TealGestureUtil.h"
#include "TealMacros.h"
#include "TealNetworkUtilities.h"
#include "TealNotification.h"
#include "TealRequestError.h"
#include "TealSignals.h"
#include "TealStatistics.h"
#include "TealViewController.h"
#include "TealWebViewDelegate.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/Clock.h"
#include "fnd/Trace.h"
#include "ui/Application.h"
#include "ui/View.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace korvane {

namespace {

// Seconds (one day) the build script counts as fresh. ensureSupportFiles stores now plus this
// under kExpireDateKey.
constexpr double kScriptFreshness = 86400;
constexpr const char* kBuildEntryPoint = "TEAL_buildAdURL";
constexpr const char* kExpireDateKey = "expireDate";

// Set by the launch observer; read and cleared only through finishedLaunching.
bool gLaunched = false;

void watchLaunch() {
    static std::once_flag once;
    // Registered once per process, so every engine shares one observer and one flag.
    std::call_once(once, [] {
        fnd::NotificationCenter::defaultCenter().addObserver(ui::kApplicationDidFinishLaunchingNotification, nullptr,
                                                             [](const fnd::Notification&) { gLaunched = true; });
    });
}

// The launched flag of the application's present run: an application made new (reset) has not
// finished launching until it tells so again.
bool finishedLaunching() {
    if (!ui::Application::shared().hasLaunched()) gLaunched = false;
    return gLaunched;
}

bool applicationIsActive() {
    // Until launch finishes, the app counts as active, so a request made during start-up still
    // loads.
    return !finishedLaunching() || ui::Application::shared().applicationState() == ui::ApplicationState::Active;
}

// The JSON text of the parameters; empty when they cannot be written.
std::optional<std::string> header(const fnd::HTTPHeaderFields& headers, const char* name) {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

std::string jsonOf(const fnd::Dictionary& parameters) {
    // nullopt from either step becomes the empty string, which buildAdUrl still splices into its
    // call.
    return TealMacros::jsonify(TealJsonValue::fromValue(fnd::Value(parameters))).value_or("");
}

}  // namespace

// Plugs the notification-URL test and the click-signal source into TealStatistics once per
// process. The signal source gives nullopt when teal_gmcs reports failure.
void installTealHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        TealStatistics::setNotificationURLTest([](const fnd::URL& url) { return TealNotification::isNotificationURL(url); });
        TealStatistics::setClickSignalSource([](const std::string& adInfo) -> std::optional<std::string> {
            std::string signal;
            if (!teal_gmcs(adInfo, &signal)) return std::nullopt;
            return signal;
        });
    });
}

bool TealObjectPrivate::launched() { return finishedLaunching(); }

// This engine has no ad view. Its banner web view stays unattached until takeShownWebView hands it
// out.
TealObjectPrivate::TealObjectPrivate(const gfx::Rect& frame) { commonInit(frame); }

TealObjectPrivate::TealObjectPrivate(ui::View* adView) : adView_(adView) {
    commonInit(adView ? adView->bounds() : gfx::Rect());
    webView_->setProcessGroup(ui::kAdStripProcessGroup);  // each rotation makes a new banner
    // A null ad view leaves the web view unattached with a zero frame.
    if (adView_) adView_->addSubview(webView_);
}

void TealObjectPrivate::commonInit(const gfx::Rect& frame) {
    installTealHooks();
    watchLaunch();
    delegateManager_ = std::make_shared<TealDelegateManager>();
    makeAdWebView(frame);

    // Each observer captures this. The tokens in appTokens_ are removed in the destructor, so no
    // callback reaches a destroyed engine.
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    appTokens_.push_back(center.addObserver(ui::kApplicationDidEnterBackgroundNotification, nullptr,
                                            [this](const fnd::Notification&) {
                                                inBackground_ = true;
                                                // Backgrounding stops the reload timer and drops any
                                                // pending lost-page ask.
                                                scheduleReloadTimer(0);
                                                cancelLostPageAsk();
                                            }));
    appTokens_.push_back(center.addObserver(ui::kApplicationWillEnterForegroundNotification, nullptr,
                                            [this](const fnd::Notification&) {
                                                inBackground_ = false;
                                                // Behind the open in-ad page the reload waits for its Done.
                                                if (!underFullScreen_) scheduleReloadTimer(reloadSeconds_);
                                            }));
    appTokens_.push_back(center.addObserver(TealViewController::kWillPresentFullScreenNotification, nullptr,
                                            [this](const fnd::Notification&) {
                                                underFullScreen_ = true;
                                                // The reload timer and any lost-page ask stop while
                                                // a full-screen page is open. reloadSeconds_ keeps
                                                // the interval for its end.
                                                if (reloadTimer_) reloadTimer_->invalidate();
                                                reloadTimer_.reset();
                                                cancelLostPageAsk();
                                            }));
    appTokens_.push_back(center.addObserver(TealViewController::kDidRelinquishFullScreenNotification, nullptr,
                                            [this](const fnd::Notification&) {
                                                underFullScreen_ = false;
                                                if (!inBackground_) scheduleReloadTimer(reloadSeconds_);
                                                // std::exchange clears adHeld_ before showAd runs,
                                                // so an ad held during the full-screen page is shown
                                                // exactly once.
                                                if (std::exchange(adHeld_, false)) showAd();
                                            }));
}

// Builds the hidden, transparent, autoresizing ad web view and a banner delegate bound to it. It
// runs at construction and again after a handover.
void TealObjectPrivate::makeAdWebView(const gfx::Rect& frame) {
    webView_ = std::make_shared<ui::WebView>(frame);
    webView_->setClipsToBounds(true);
    webView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    webView_->setOpaque(false);
    webView_->setBackgroundColor(gfx::Color::clear());
    webView_->setHidden(true);
    webView_->setDataDetectorTypes(0);
    webViewDelegate_ = std::make_unique<TealBannerWebViewDelegate>(this, webView_.get());
}

std::shared_ptr<ui::WebView> TealObjectPrivate::takeShownWebView() {
    // Only a shown ad (state 6) of an engine without an ad view can be handed out; otherwise
    // nullptr comes back and nothing changes.
    if (state_ != 6 || adView_) return nullptr;
    std::shared_ptr<ui::WebView> shown = std::move(webView_);
    webViewDelegate_->letGoOfWebView();
    // The old delegate lets go of the web view but stays alive in handedOverDelegate_. A fresh web
    // view of the same frame takes its place before the state returns to 0.
    handedOverDelegate_ = std::move(webViewDelegate_);
    makeAdWebView(shown->frame());
    changeState(0);
    return shown;
}

TealObjectPrivate::~TealObjectPrivate() {
    // Observers go first, so no notification reaches the engine during teardown. Then timers,
    // delegates, fetches and trackers are detached.
    for (auto token : appTokens_) fnd::NotificationCenter::defaultCenter().removeObserver(token);
    cancelPendingActions();
    webViewDelegate_.reset();  // lets go of the web view as its delegate
    if (webView_) {
        webView_->stopLoading();
        webView_->removeFromSuperview();
    }
    resetBuildAdWebView();
    if (buildAdJS_) buildAdJS_->setDelegate(nullptr);
    buildAdJS_.reset();
    setAdHTML(nullptr);
    for (auto& tracker : trackers_) {
        tracker->setDelegate(nullptr);
        tracker->reset();
    }
}

void TealObjectPrivate::setRootViewController(ui::ViewController* controller) {
    // Held weakly, so the engine never keeps the controller alive.
    rootViewController_ = controller ? controller->weak_from_this() : std::weak_ptr<ui::ViewController>();
}

void TealObjectPrivate::changeState(int state) {
    // Repeated states are dropped, so stateChanged_ hears only real changes.
    if (state_ == state) return;
    fnd::adTrace("teal engine %p state %d -> %d", static_cast<void*>(this), state_, state);
    state_ = state;
    if (stateChanged_) stateChanged_(state);
}

std::optional<std::string> TealObjectPrivate::adHTMLString() const {
    if (!adHTML_) return std::nullopt;
    return adHTML_->content();
}

std::optional<fnd::URL> TealObjectPrivate::adHTMLBaseURL() const {
    if (!adHTML_) return std::nullopt;
    return adHTML_->httpDestinationURL();
}

void TealObjectPrivate::fail(int code) {
    // The local copy of the shared manager keeps it alive even if its callback ends this engine.
    std::shared_ptr<TealDelegateManager> manager = delegateManager_;
    manager->didFailToReceiveAdWithError(TealRequestError::errorWithCode(code, request_.get()));
}

// ---- loading

void TealObjectPrivate::takeRequest(const std::shared_ptr<TealRequest>& request, bool interstitial) {
    // Cleared for caller-made loads. reloadCurrentRequest sets it and goes straight to
    // loadPrivateRequest, so only timer reloads keep it true.
    hasAutoRefreshed_ = false;
    std::shared_ptr<TealRequestPrivate> taken = std::dynamic_pointer_cast<TealRequestPrivate>(request);
    // A request of another type, or null, becomes a default TealRequestPrivate, so none of its own
    // settings are used.
    if (!taken) taken = std::make_shared<TealRequestPrivate>();
    if (interstitial) taken->setInterstitialAd(true);
    loadPrivateRequest(taken);
}

void TealObjectPrivate::loadRequest(const std::shared_ptr<TealRequest>& request) { takeRequest(request, false); }
void TealObjectPrivate::loadInterstitialRequest(const std::shared_ptr<TealRequest>& request) {
    takeRequest(request, true);
}

void TealObjectPrivate::loadPrivateRequest(const std::shared_ptr<TealRequestPrivate>& request) {
    // A new request brings a fresh ad: a lost page waiting to be asked for no longer stands.
    cancelLostPageAsk();
    adHeld_ = false;
    // While the app is inactive this returns silently: no state change and no failure callback.
    if (!applicationIsActive()) return;
    // A system below major version 3 ends in state 7 with error 3.
    if (!TealRequestPrivate::deviceAtLeastMinimumOSMajorVersion(3, 0)) {
        changeState(7);
        fail(3);
        return;
    }
    // The engine keeps its own copy, so later changes to the caller's object do not reach it.
    // Reloads pass request_ itself and skip the copy.
    if (request != request_) request_ = request ? std::make_shared<TealRequestPrivate>(*request) : std::make_shared<TealRequestPrivate>();
    if (!TealAdSettings::shared().adsEnabled()) {
        // Ads are off: nothing is fetched and no page runs.
        fnd::logLine("<Teal> Ads are switched off.  Not loading.");
        fail(0);
        return;
    }
    if (TealAdSettings::shared().scriptHost().empty() || TealAdSettings::shared().adHost().empty()) {
        // No host of the network is set (none is by default): nothing is fetched.
        static bool told = false;
        if (!told) fnd::logLine("<Teal> The ad hosts are not set.  Not loading.");
        told = true;
        fail(0);
        return;
    }
    TealStatistics& stats = TealStatistics::sharedStatistics();
    // ptime starts only if not already timing, while every load bumps the request count and stamps
    // it on the request.
    if (!stats.timingNamed("ptime")) stats.startTimingNamed("ptime");
    stats.incrementAdRequestCount();
    request_->setCounter(stats.adRequestCount());
    changeState(3);
    ensureSupportFiles();
}

void TealObjectPrivate::ensureSupportFiles() {
    // The cached script file is made once and reused by every later load of this engine.
    if (!buildAdJS_) {
        changeState(1);
        buildAdJS_ = std::make_unique<TealCachedFile>(this, TealAdSettings::shared().supportScriptURL());
    }
    TealStatisticsCore store("TealObjectPrivate");
    std::optional<fnd::Date> expires = store.dateForKey(kExpireDateKey);
    std::optional<std::string> content = buildAdJS_->content();
    // The script is fresh only when an expiry is stored and not yet past and the cached text is
    // non-empty. The URL is then built at once, without a fetch.
    if (expires && content && !content->empty() && !(*expires < fnd::Date::now())) {
        buildAdUrl();
        return;
    }
    // The expiry is written before the fetch ends, so a load within the next day reuses whatever
    // cached text exists.
    store.setDate(fnd::Value(fnd::Date::now().addingTimeInterval(kScriptFreshness)), kExpireDateKey);
    store.synchronize();
    changeState(1);
    // validate answers through cachedFileDownloadDidEnd or DidFail, which lead to buildAdUrl or
    // scriptFailed.
    buildAdJS_->validate();
}

void TealObjectPrivate::scriptFailed() {
    changeState(2);
    // A failed fetch still builds the URL from earlier cached text. Only with none does it fail
    // with error 2.
    std::optional<std::string> content = buildAdJS_ ? buildAdJS_->content() : std::nullopt;
    if (content && !content->empty())
        buildAdUrl();
    else
        fail(2);
}

void TealObjectPrivate::buildAdUrl() {
    changeState(3);
    fnd::Dictionary parameters = request_->parameters();
    // An empty unit ID leaves any slotname already in the request's parameters.
    if (!adUnitID_.empty()) parameters.insert_or_assign("slotname", fnd::Value(adUnitID_));
    if (request_->isInterstitialAd()) {
        parameters.insert_or_assign("format", fnd::Value("interstitial_mb"));
    } else {
        // Without an ad view the frame sent is all zero.
        gfx::Rect f = adView_ ? adView_->frame() : gfx::Rect();
        parameters.insert_or_assign("ad_frame", fnd::Value(fnd::Dictionary{{"x", fnd::Value(f.origin.x)},
                                                                          {"y", fnd::Value(f.origin.y)},
                                                                          {"w", fnd::Value(f.size.width)},
                                                                          {"h", fnd::Value(f.size.height)}}));
    }
    std::string json = jsonOf(parameters);

    // Any earlier build page and its observers are torn down first, so an old build cannot answer
    // for this one.
    resetBuildAdWebView();
    buildAdWebViewDelegate_ = std::make_unique<TealWebViewDelegate>();
    buildAdWebView_ = std::make_shared<ui::WebView>(gfx::Rect(0, 0, 1, 1));
    buildAdWebView_->setHidden(true);
    buildAdWebView_->setDelegate(buildAdWebViewDelegate_.get());
    fnd::NotificationCenter& sdk = TealNotificationCenter::defaultCenter();
    const void* sender = buildAdWebView_.get();
    // Observers filter on this build view as sender, so messages from the banner web view or an
    // older build view do not trigger them.
    buildTokens_.push_back(sdk.addObserver("loadAdURL", sender, [this](const fnd::Notification& n) { loadAdURL(n.userInfo); }));
    buildTokens_.push_back(
        sdk.addObserver("invalidRequest", sender, [this](const fnd::Notification& n) { invalidRequest(n.userInfo, "Invalid Request"); }));
    buildTokens_.push_back(
        sdk.addObserver("unableToServe", sender, [this](const fnd::Notification& n) { invalidRequest(n.userInfo, "Unable to serve"); }));

    // The script's text and the parameters' JSON go into a script element: close no element.
    std::string script = buildAdJS_ ? buildAdJS_->content().value_or("") : std::string();
    // Example: a script containing "</script>" becomes "<\/script>". JavaScript reads it the same,
    // but the HTML parser does not take it as the element's end.
    script = fnd::replaceAll(script, "</", "<\\/");
    json = fnd::replaceAll(json, "</", "<\\/");
    std::string page = "<html><head><script>" + script + "</script>" +
                       fnd::format("<script>%s(%s);</script>", kBuildEntryPoint, json.c_str()) +
                       "</head><body></body></html>";
    // The page answers asynchronously through the observers above. adBuildingBaseURL sets the
    // origin it runs under.
    buildAdWebView_->loadHTMLString(page, TealAdSettings::shared().adBuildingBaseURL());
}

void TealObjectPrivate::resetBuildAdWebView() {
    // Empty tokens and a null view are no-ops, so this can run from any path, the destructor
    // included.
    for (auto token : buildTokens_) TealNotificationCenter::defaultCenter().removeObserver(token);
    buildTokens_.clear();
    if (buildAdWebView_) {
        // Delayed posts with the build view as object are cancelled before the view goes.
        fnd::RunLoop::main().cancelPerformRequests(buildAdWebView_.get());
        buildAdWebView_->setDelegate(nullptr);
        buildAdWebView_->stopLoading();
    }
    buildAdWebView_.reset();
    buildAdWebViewDelegate_.reset();
}

void TealObjectPrivate::refuseAdURL(const std::string& why, const fnd::Dictionary& userInfo) {
    std::string url;
    auto it = userInfo.find("url");
    if (it != userInfo.end() && it->second.string()) url = *it->second.string();
    // The URL is escaped for the log, and the load fails with error 0.
    fnd::logLine("<Teal> Refused ad URL (" + why + "): " + TealAdSettings::escapedLogText(url));
    fail(0);
}

void TealObjectPrivate::loadAdURL(const fnd::Dictionary& userInfo) {
    resetBuildAdWebView();
    // The build page's work is done, so it is removed before the ad fetch starts. State 4 marks
    // the ad URL stage.
    changeState(4);
    auto urlEntry = userInfo.find("url");
    std::optional<fnd::URL> url;
    if (urlEntry != userInfo.end() && urlEntry->second.string()) url = fnd::URL::parse(*urlEntry->second.string());
    if (!url) return refuseAdURL("not a URL", userInfo);
    // A URL that isAdHostURL rejects is refused and fails with error 0.
    if (!TealAdSettings::shared().isAdHostURL(*url)) return refuseAdURL("not https on the ad host", userInfo);
    std::optional<std::string> type;
    auto typeEntry = userInfo.find("type");
    if (typeEntry != userInfo.end() && typeEntry->second.string()) type = *typeEntry->second.string();
    teal_gig(TealRequestPrivate::requestTypeFromString(type), TealRequest::sdkVersion());
    // The accelerometer listener starts on the first ad URL and is kept for later loads.
    if (!movement_) movement_ = TealGestureUtil::listenToAccelerometer();

    fnd::Dictionary signals = request_->spamSignals();
    // Spam signals are appended as query items. If the result does not parse, the URL without them
    // is fetched instead.
    if (!signals.empty())
        if (auto signed_ = TealNetworkUtilities::appendQueryParameters(signals, *url)) url = signed_;
    TealStatistics::sharedStatistics().startTimingNamed("prl");
    // Tracking URLs of a previous ad are dropped. cachedFileShouldRedirectToURL collects the new
    // ones from this fetch's headers.
    pendingTrackingURLs_.clear();
    // setAdHTML first detaches and invalidates any previous ad fetch, so its callbacks cannot
    // reach this engine.
    setAdHTML(std::make_unique<TealCachedFile>(this, *url));
    adHTML_->validate();
}

void TealObjectPrivate::invalidRequest(const fnd::Dictionary& userInfo, const char* what) {
    resetBuildAdWebView();
    std::string info;
    // Each key=value is joined with spaces; non-string values show as empty.
    for (const auto& [k, v] : userInfo) info += " " + k + "=" + (v.string() ? *v.string() : "");
    fnd::logLine(fnd::format("<Teal> %s: ", what) + TealAdSettings::escapedLogText(info));
    fail(0);
}

void TealObjectPrivate::setAdHTML(std::unique_ptr<TealCachedFile> file) {
    if (adHTML_) {
        adHTML_->setDelegate(nullptr);
        adHTML_->invalidate();
    }
    adHTML_ = std::move(file);
}

// ---- fetches

void TealObjectPrivate::cachedFileDownloadDidEnd(TealCachedFile& file) {
    // Files are told apart by identity. A callback from a file no longer held in buildAdJS_ or
    // adHTML_ is ignored.
    if (&file == buildAdJS_.get())
        buildAdUrl();
    else if (&file == adHTML_.get())
        showAd();
}

void TealObjectPrivate::cachedFileDownloadDidFail(TealCachedFile& file, const std::optional<fnd::Error>&) {
    if (&file == buildAdJS_.get())
        scriptFailed();
    else if (&file == adHTML_.get())
        failedAdRequest(file);
}

std::optional<fnd::Error> TealObjectPrivate::cachedFileShouldRedirectToURL(TealCachedFile& file, const fnd::URL& url) {
    // The script and the ad's pages come only from the network's own hosts, over https.
    bool allowed = &file == buildAdJS_.get() ? TealAdSettings::isHttpsOn(url, TealAdSettings::shared().scriptHost())
                                             : TealAdSettings::shared().isAdHostURL(url);
    if (!allowed) {
        fnd::logLine("<Teal> Refused a redirect away from the ad network: " +
                     TealAdSettings::escapedLogText(url.absoluteString()));
        // Returning an error refuses the redirect; nullopt lets it proceed.
        return fnd::Error(TealRequestError::kDomain, TealRequestError::kNetworkError);
    }
    const fnd::HTTPHeaderFields& headers = file.httpHeaders();
    // Tracking URLs build up across calls until loadAdURL clears them.
    if (auto tracking = header(headers, "X-Teal-Tracking-Urls")) {
        for (const std::string& piece : fnd::split(*tracking, " ")) {
            std::string trimmed = fnd::trim(piece);
            if (trimmed.empty()) continue;
            if (auto u = fnd::URL::parse(trimmed); u && u->host()) pendingTrackingURLs_.push_back(*u);
        }
    }
    if (auto orientation = header(headers, "X-Teal-Orientation"))
        supportedOrientations_ = TealViewController::orientationFromString(*orientation);
    return std::nullopt;
}

void TealObjectPrivate::showAd() {
    std::string html = fnd::trim(adHTML_->content().value_or(""));
    // Reload information is read before the empty check, so even an empty ad schedules the next
    // reload.
    addReloadInformationFromHeaders();
    // Whitespace-only HTML counts as empty and ends in state 7 with error 1.
    if (html.empty()) {
        changeState(7);
        fail(1);
        return;
    }
    // A banner's ad that comes in behind a full-screen page would run there and count its
    // impression unseen: it waits for the page's end.
    if (adView_ && underFullScreen_) {
        fnd::adTrace("teal engine %p ad in behind a full-screen page: shows at its end", static_cast<void*>(this));
        // The HTML stays in adHTML_. The full-screen end observer calls showAd again to load it.
        adHeld_ = true;
        return;
    }
    changeState(5);
    // The ad's own URL is the base, so relative links in its HTML resolve against it.
    webView_->loadHTMLString(html, adHTML_->httpDestinationURL());
}

void TealObjectPrivate::failedAdRequest(TealCachedFile& file) {
    changeState(7);
    // The listener may end the ad when it hears: everything of our own is done first.
    addReloadInformationFromHeaders();
    // HTTP 400 is reported as error 0 with a hint; every other failure is error 2.
    if (file.httpStatusCode() == 400) {
        fnd::logLine("<Teal> Server rejected ad parameters.  Typically this is because the ad unit ID is incorrect.");
        fail(0);
    } else {
        fail(2);
    }
}

void TealObjectPrivate::addReloadInformationFromHeaders() {
    double seconds = reloadSeconds_;
    if (adHTML_) {
        std::optional<std::string> rate = header(adHTML_->httpHeaders(), "X-Teal-Refresh-Rate");
        // strtod reads the leading number. Text without one gives 0, which schedules no reload.
        if (rate && !rate->empty()) seconds = std::strtod(rate->c_str(), nullptr);
    }
    // NaN and negatives fail the >= test and, like anything over a year, become 0, which means no
    // reload. Example: "30" gives 30 s, and "-5" gives none.
    if (!(seconds >= 0) || seconds > 86400 * 365.0) seconds = 0;
    scheduleReloadTimer(seconds);
}

void TealObjectPrivate::scheduleReloadTimer(double seconds) {
    if (reloadTimer_) reloadTimer_->invalidate();
    reloadTimer_.reset();
    // Zero leaves reloadSeconds_ as it was, so the foreground and full-screen-end observers can
    // restart the last interval.
    if (seconds == 0) return;
    // Behind a full-screen page a banner's reload waits for the page's end.
    if (adView_ && underFullScreen_) {
        // Only the interval is kept. The full-screen end observer starts the timer with it.
        reloadSeconds_ = seconds;
        return;
    }
    // One-shot timer: each response's headers set the next one through
    // addReloadInformationFromHeaders.
    reloadTimer_ = fnd::Timer::scheduled(seconds, false, [this](fnd::Timer&) { reloadCurrentRequest(); });
    reloadSeconds_ = seconds;
}

void TealObjectPrivate::reloadCurrentRequest() {
    reloadTimer_.reset();
    // hasAutoRefreshed_ stays true until a caller-made load clears it in takeRequest.
    hasAutoRefreshed_ = true;
    loadPrivateRequest(request_);
}

void TealObjectPrivate::reloadAfterLostPage() {
    // Only while the ad can be seen (not in the background, not behind a full-screen page, not in a
    // hidden or replaced strip, where its impression would count unseen; the strip's next request
    // brings the next ad then, and it is checked again when a waiting ask comes due), and
    // at most once in kLostPageAskInterval: an ad whose page ends its process each time is not
    // asked for again and again, but asked again once the interval has passed.
    cancelLostPageAsk();
    // An ad out of sight only drops any pending ask; nothing is scheduled.
    if (!adInSight()) {
        fnd::adTrace("teal engine %p ad on show lost its page out of sight: left to the strip",
                     static_cast<void*>(this));
        return;
    }
    const double now = fnd::sharedClock()->now();
    // Within kLostPageAskInterval of the last ask, a timer fires at last ask plus interval. It
    // clears the stamp, so the retry passes this test and checks sight again.
    if (lostPageAskedAt_ && now - *lostPageAskedAt_ < kLostPageAskInterval) {
        fnd::adTrace("teal engine %p ad on show lost its page: asks again later", static_cast<void*>(this));
        lostPageTimer_ = fnd::Timer::scheduled(*lostPageAskedAt_ + kLostPageAskInterval - now, false,
                                               [this](fnd::Timer&) {
                                                   lostPageTimer_.reset();
                                                   lostPageAskedAt_.reset();
                                                   reloadAfterLostPage();
                                               });
        return;
    }
    fnd::adTrace("teal engine %p ad on show lost its page: asks again", static_cast<void*>(this));
    // The stamp is taken before loading, so a page lost again during this load waits out the
    // interval.
    lostPageAskedAt_ = now;
    loadPrivateRequest(request_);
}

bool TealObjectPrivate::adInSight() const {
    if (inBackground_ || underFullScreen_ || !webView_ || !webView_->window()) return false;
    // Walks from the web view up through its superviews. Any hidden one, or one with alpha under
    // 0.01, hides the ad.
    for (const ui::View* v = webView_.get(); v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    return true;
}

void TealObjectPrivate::cancelLostPageAsk() {
    if (lostPageTimer_) lostPageTimer_->invalidate();
    lostPageTimer_.reset();
}

void TealObjectPrivate::cancelPendingActions() {
    // Drops every delayed perform with this engine as target, queued tracker cleanups included.
    fnd::RunLoop::main().cancelPerformRequests(this);
    if (reloadTimer_) reloadTimer_->invalidate();
    reloadTimer_.reset();
    cancelLostPageAsk();
}

// ---- tracking

void TealObjectPrivate::trackURLs(const std::vector<fnd::URL>& urls) {
    for (const fnd::URL& url : urls) {
        auto tracker = std::make_unique<TealClickTracker>(this);
        // The tracker is stored before trackURL, so it is owned while its fetch runs.
        TealClickTracker* t = tracker.get();
        trackers_.push_back(std::move(tracker));
        t->trackURL(url);
    }
}

void TealObjectPrivate::trackerDidFailWithError(TealClickTracker&, const std::optional<fnd::Error>&) {
    // Cleanup runs on a later run-loop turn, so a tracker is not destroyed inside its own
    // callback.
    fnd::RunLoop::main().performAfterDelay(this, "cleanupTrackers", 0, [this] { cleanupTrackers(); });
}

void TealObjectPrivate::trackerDidRedirect(TealClickTracker&, const fnd::URL&) {
    fnd::RunLoop::main().performAfterDelay(this, "cleanupTrackers", 0, [this] { cleanupTrackers(); });
}

void TealObjectPrivate::cleanupTrackers() {
    // Only trackers that report hasTracked are removed. The others stay until a later callback or
    // the destructor.
    trackers_.erase(std::remove_if(trackers_.begin(), trackers_.end(), [](const auto& t) { return t->hasTracked(); }),
                    trackers_.end());
}

}  // namespace korvane
