/*
 * The banner ad engine view, which fetches ads, shows them in an HTML or JSON content view,
 * refreshes them on a timer, and opens overlays when an ad is tapped. setUp builds both content
 * views, listens for caching and resign-active notifications, settles the apid, and can start the
 * refresh timer and the first load. connectOrPlayCache either plays a pending cached video or
 * builds the getAd URL from device facts and the app's request data, then starts an
 * AmberConnection; its handlers collect the body, and the response's content type chooses which
 * content view loads it. Opening an overlay stops the refresh timer, and overlayClosed restarts
 * it. Conversion tracking sends a goal id to the conversion server and records the first success
 * in user defaults, which makes later reports say they are not a first launch.
 */
#include "AmberGenericAdView.h"

#include <algorithm>
#include <cstring>
#include <sys/utsname.h>

#include "AmberBasicAdView.h"
#include "AmberConnection.h"
#include "AmberFullscreenOverlayView.h"
#include "AmberHTMLAdView.h"
#include "AmberJSONAdView.h"
#include "AmberModalOverlayView.h"
#include "AmberSettings.h"
#include "AmberValues.h"
#include "AmberVideoCache.h"
#include "crypto/Crypto.h"
#include "fnd/Bundle.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Files.h"
#include "fnd/PropertyList.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/UserDefaults.h"
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/Device.h"

namespace korvane {
namespace {

// The user-defaults key under which deviceID keeps the installation identifier.
constexpr const char* kInstallationIdKey = "amber_installation_id";

struct AllowedValues {
    const char* key;
    std::vector<std::string> values;
};

// A request parameter whose key appears here must have one of the listed values, or extraParams
// refuses the whole request.
const std::vector<AllowedValues>& allowedValues() {
    static const std::vector<AllowedValues> table = {
        {"gender", {"male", "female", "unknown"}},
        {"marital", {"single", "married", "divorced", "swinger", "relationship", "engaged"}},
        {"ethnicity",
         {"hispanic", "africanamerican", "asian", "indian", "middleeastern", "nativeamerican", "pacificislander",
          "white", "other"}},
        {"orientation", {"straight", "bisexual", "notsure", "gay"}},
    };
    return table;
}

// Renders a value as text: a bool becomes "1" or "0", a real uses %g so 2.50 becomes "2.5", and
// any other kind becomes an empty string.
std::string valueText(const fnd::Value& v) {
    if (auto s = v.string()) return *s;
    if (v.isBool()) return v.toBool() ? "1" : "0";
    if (v.isInteger()) return std::to_string(v.toInteger());
    if (v.isReal()) return fnd::format("%g", v.toReal());
    return "";
}

// A query component: everything but the unreserved characters is escaped, so a value cannot
// add parameters of its own.
std::string queryComponent(std::string_view s) { return fnd::percentEscape(s, ":/?=,!$&'()*+;[]@#"); }

}  // namespace

AmberGenericAdView::AmberGenericAdView(const gfx::Rect& frame)
    : AmberAdView(frame), mail_([this] {
          if (auto* d = delegate()) d->applicationWillTerminateFromAd();
      }) {}

AmberGenericAdView::~AmberGenericAdView() {
    for (auto token : observers_) fnd::NotificationCenter::defaultCenter().removeObserver(token);
    // The timer and the connections hold lambdas that capture this, so they are invalidated and
    // cancelled here; the content views lose their pointer back to this view.
    if (refreshAdTimer_) refreshAdTimer_->invalidate();
    if (connection_) connection_->cancel();
    if (conversionConnection_) conversionConnection_->cancel();
    if (htmlAdView_) htmlAdView_->setAdView(nullptr);
    if (jsonAdView_) jsonAdView_->setAdView(nullptr);
    releaseOverlay();
}

void AmberGenericAdView::setUp(const std::optional<std::string>& apid, int type, AmberAdDelegate* delegate,
                               bool loadAd, bool startTimer, bool withTimer) {
    setAutoresizesSubviews(false);
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    setBackgroundColor(gfx::Color::clear());
    setClipsToBounds(true);
    htmlAdView_ = AmberHTMLAdView::make(this);
    addSubview(htmlAdView_);
    jsonAdView_ = AmberJSONAdView::make(this);
    jsonAdView_->setHidden(true);
    addSubview(jsonAdView_);
    // withTimer sets the starting value of the manual refresh flag, and the caching notifications
    // then turn it off and on.
    enableManualAdRefresh_ = withTimer;
    auto& center = fnd::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(kAmberCachingBeganNotification, nullptr,
                                            [this](const fnd::Notification&) { enableManualAdRefresh_ = false; }));
    observers_.push_back(center.addObserver(kAmberCachingEndedNotification, nullptr,
                                            [this](const fnd::Notification&) { enableManualAdRefresh_ = true; }));
    // The delegate is set before the refresh duration and the request data are read, because both
    // come from it.
    setDelegate(delegate);
    adType_ = type;
    setApid(apid);

    observers_.push_back(center.addObserver(ui::kApplicationWillResignActiveNotification, nullptr,
                                            [this](const fnd::Notification&) { stopTimer(); }));
    enableAdRefresh_ = startTimer;
    updateTimerDuration();
    if (auto* d = this->delegate())
        if (auto data = d->requestData()) additionalRequestParameters_ = *data;
    // With nullopt this keeps the apid already set and fills in a fallback only when none is set.
    setApid(std::nullopt);
    if (startTimer) this->startTimer();
    if (loadAd) connectOrPlayCache();
}

void AmberGenericAdView::setApid(const std::optional<std::string>& apid) {
    // Precedence: a non-empty argument, then an apid already held, then a non-empty Info "APID"
    // entry, then kDefaultApid.
    if (apid && !apid->empty()) {
        apid_ = *apid;
        return;
    }
    if (!apid_.empty()) return;
    if (auto v = fnd::Bundle::main().objectForInfoDictionaryKey("APID"); v && v->string() && !v->string()->empty())
        apid_ = *v->string();
    else
        apid_ = kDefaultApid;
}

std::string AmberGenericAdView::adTypeText() const {
    // Types 2 to 5 have their own names, and every other value, such as 0 or 1, is sent as the top
    // banner.
    switch (adType_) {
        case 2: return "AmberBannerAdBottom";
        case 3: return "AmberBannerAdRectangle";
        case 4: return "AmberFullScreenAdLaunch";
        case 5: return "AmberFullScreenAdTransition";
        default: return "AmberBannerAdTop";
    }
}

std::string AmberGenericAdView::deviceID() {
    // An identifier of this installation only, made at random once and kept.
    static const std::string id = [] {
        auto& defaults = fnd::UserDefaults::standard();
        auto stored = defaults.stringForKey(kInstallationIdKey);
        if (stored && !stored->empty()) return *stored;
        std::string made = crypto::uuidString();
        defaults.setString(kInstallationIdKey, made);
        defaults.synchronize();
        return made;
    }();
    return id;
}

std::string AmberGenericAdView::getValueFromRequestParameters(const std::string& key) const {
    // Without request parameters, or without the key, this gives an empty string.
    if (!additionalRequestParameters_) return "";
    auto it = additionalRequestParameters_->find(key);
    return it == additionalRequestParameters_->end() ? "" : valueText(it->second);
}

bool AmberGenericAdView::isAccelerometerEnabled() const {
    // The delegate's answer wins, and the accelerometer counts as enabled when there is no
    // delegate or no answer.
    if (auto* d = delegate())
        if (auto answer = d->accelerometerEnabled()) return *answer;
    return true;
}

std::optional<std::string> AmberGenericAdView::deviceModel() {
    // Gives uname's machine field cut to at most 31 characters, or nullopt when uname fails.
    struct utsname info {};
    if (uname(&info) != 0) return std::nullopt;
    return std::string(info.machine).substr(0, 31);
}

std::string AmberGenericAdView::deviceModelNumber() {
    // The hardware's model number is not something this platform has.
    return "";
}

fnd::Dictionary AmberGenericAdView::UIDeviceValues() {
    ui::Device& device = ui::Device::currentDevice();
    fnd::Dictionary d;
    d["device_id"] = deviceID();
    d["device_name"] = device.model();
    d["device_type"] = device.systemName();
    d["device_version"] = device.systemVersion();
    d["device_localized_model"] = device.model();
    // Falls back to the device's model name when uname fails.
    d["device_model"] = deviceModel().value_or(device.model());
    d["device_model_number"] = deviceModelNumber();
    return d;
}

void AmberGenericAdView::resizeToHeight(double height) {
    // Any height under 54 becomes 53, so 40 gives 53 and the refresh may restart; 54 or more keeps
    // the height and stops the refresh.
    if (height < 54) {
        height = 53;
        // Restarted at every answer the interval would never run out; and an overlay keeps the
        // refresh stopped until it closes.
        if (!refreshAdTimer_ && !overlayView_) startTimer();
    } else {
        stopTimer();
    }
    setBackgroundColor(gfx::Color::whiteColor());
    if (superview()) superview()->bringSubviewToFront(this);
    gfx::Rect f = frame();
    f.size.height = height;
    // The new height is applied over a 0.6-second animation.
    ui::View::animate(0.6, [this, f] { setFrame(f); });
}

void AmberGenericAdView::fadeAdView(AmberBasicAdView& sender) {
    AmberBasicAdView* other = &sender == htmlAdView_.get() ? static_cast<AmberBasicAdView*>(jsonAdView_.get())
                                                           : static_cast<AmberBasicAdView*>(htmlAdView_.get());
    // Swaps views only when the sender is hidden and the other view is showing, with a 0.5-second
    // fade on this view's layer.
    if (!other || !sender.isHidden() || other->isHidden()) return;
    auto fade = ui::Transition::make(ui::Transition::Type::Fade);
    fade->duration = 0.5;
    fade->timingFunction = ui::TimingFunction(ui::TimingFunction::Name::EaseInEaseOut);
    layer().addAnimation(fade, "fade");
    other->setHidden(true);
    sender.setHidden(false);
}

// ---- refreshing ----

void AmberGenericAdView::updateTimerDuration() {
    // The default is 60 seconds, and a delegate value is clamped to 15 to 60, so 5 gives 15, 90
    // gives 60, and 30 stays 30.
    refreshAdTime_ = 60;
    if (auto* d = delegate())
        if (auto seconds = d->adRefreshDuration()) refreshAdTime_ = std::clamp(*seconds, 15, 60);
}

void AmberGenericAdView::startTimer() {
    // The old timer is stopped first so two timers never run together, and the duration is read
    // again at each start.
    stopTimer();
    if (!enableAdRefresh_) return;
    updateTimerDuration();
    refreshAdTimer_ = fnd::Timer::scheduled(static_cast<const ui::View*>(this), refreshAdTime_, true,
                                            [this](fnd::Timer&) { timerRefreshAd(); });
}

void AmberGenericAdView::stopTimer() {
    if (refreshAdTimer_) refreshAdTimer_->invalidate();
    refreshAdTimer_.reset();
}

void AmberGenericAdView::timerRefreshAd() {
    // Skipped while caching has turned the manual refresh flag off.
    if (!enableManualAdRefresh_) return;
    if (auto* d = delegate()) d->adDidRefresh(*this);
    connectOrPlayCache();
}

void AmberGenericAdView::refreshAd() {
    if (!enableManualAdRefresh_) return;
    // With a timer running, the refresh happens now and the timer restarts, so the next refresh
    // comes a full interval later.
    if (refreshAdTimer_) {
        stopTimer();
        timerRefreshAd();
        startTimer();
    } else {
        if (auto* d = delegate()) d->adDidRefresh(*this);
        connectOrPlayCache();
    }
}

void AmberGenericAdView::enableAdRefresh() {
    enableAdRefresh_ = true;
    startTimer();
}

void AmberGenericAdView::disableAdRefresh() {
    enableAdRefresh_ = false;
    stopTimer();
}

void AmberGenericAdView::setRefreshTimerEnabled(bool enabled) {
    enableAdRefresh_ = enabled;
    if (enabled)
        startTimer();
    else
        stopTimer();
}

void AmberGenericAdView::setRequestData(const fnd::Dictionary& data) { additionalRequestParameters_ = data; }

// ---- the request ----

std::optional<std::string> AmberGenericAdView::extraParams() {
    if (auto* d = delegate())
        if (auto data = d->requestData()) additionalRequestParameters_ = *data;
    // Returns nullopt when a restricted key has a value outside its list, an empty string when
    // there are no parameters, and otherwise "&key=value" pairs with each part escaped. A gender
    // of "other" is logged and gives nullopt.
    if (!additionalRequestParameters_) return std::string();
    std::string extra;
    for (const auto& [key, value] : *additionalRequestParameters_) {
        std::string text = valueText(value);
        for (const auto& allowed : allowedValues()) {
            if (key != allowed.key) continue;
            if (std::find(allowed.values.begin(), allowed.values.end(), text) == allowed.values.end()) {
                std::string list;
                for (const auto& v : allowed.values) list += (list.empty() ? "" : ",") + v;
                fnd::logf("AmberSDK: Invalid Meta Data: The key provided %s must have one of the following value %s",
                             key.c_str(), list.c_str());
                return std::nullopt;
            }
        }
        extra.append("&").append(queryComponent(key)).append("=").append(queryComponent(text));
    }
    return extra;
}

std::string AmberGenericAdView::buildRequestUrl() {
    // Computed once per process from the device model and system version.
    static const std::string userAgent = [] {
        ui::Device& device = ui::Device::currentDevice();
        return queryComponent(device.model() + " " + device.systemVersion());
    }();
    std::string extra = extraParams().value_or("");
    // The frame size is printed with %1.0f, so a width of 320.4 is sent as 320.
    std::string url = AmberSettings::shared().adServer() +
                      fnd::format(
                          "/getAd.php5?umber=false&sdkapid=%s&auid=%s&amberisdk=%s&ua=%s&dv=%s&dm=%s&adtype=%s"
                          "&hswd=%1.0f&hsht=%1.0f&accelerometer=%s",
                          queryComponent(apid_).c_str(), queryComponent(deviceID()).c_str(), kVersion,
                          userAgent.c_str(), queryComponent(ui::Device::currentDevice().systemVersion()).c_str(),
                          queryComponent(deviceModel().value_or("")).c_str(), adTypeText().c_str(), frame().size.width,
                          frame().size.height, isAccelerometerEnabled() ? "true" : "false") +
                      extra;
    return url;
}

void AmberGenericAdView::connectOrPlayCache() {
    if (!AmberSettings::shared().adsEnabled()) {
        // Nothing is requested while the user has ads off.
        if (auto* d = delegate()) d->adRequestFailed(*this);
        return;
    }
    std::string pending = AmberVideoCache::pendingVideoPath();
    // A pending video record is deleted as soon as it is read, so it plays at most once even when
    // it cannot be loaded. Any other outcome falls through to a network request.
    if (fnd::fileExists(pending)) {
        auto plist = fnd::readPropertyListFile(pending);
        fnd::removeItem(pending);
        std::optional<std::string> vid;
        if (plist && plist->isDictionary()) vid = (*plist)["needToPlayVideo"].toString();
        if (vid) {
            if (auto record = AmberVideoCache::loadFromArchive(*vid)) {
                jsonAdView_->playVideoAdWithCache(record);
                return;
            }
        }
    }
    // Invalid request data and an unset ad server are both reported to the delegate as a failed
    // request.
    if (!extraParams() || !AmberSettings::shared().isSet(AmberSettings::shared().adServer())) {
        if (auto* d = delegate()) d->adRequestFailed(*this);
        return;
    }
    std::string text = buildRequestUrl();
    fnd::logf("AD URL: %s", amber::loggableURL(text).c_str());
    auto url = fnd::URL::parse(text);
    if (!url) {
        if (auto* d = delegate()) d->adRequestFailed(*this);
        return;
    }
    fnd::URLRequest request(*url);
    // The same user agent is sent under both header spellings.
    request.setValue(kUserAgent, "User-Agent");
    request.setValue(kUserAgent, "User_Agent");
    // The reply size is capped at kMaxAdReplyBytes.
    request.setMaximumResponseLength(kMaxAdReplyBytes);
    connect(request);
}

void AmberGenericAdView::connect(const fnd::URLRequest& request) {
    // Any earlier request is cancelled and the buffer cleared, so only one reply ever fills
    // adData_.
    if (connection_) connection_->cancel();
    adData_.clear();
    responseFailed_ = false;
    AmberConnection::Handlers h;
    h.response = [this](const fnd::URLResponse& r) { didReceiveResponse(r); };
    h.data = [this](const fnd::Data& d) { adData_.insert(adData_.end(), d.begin(), d.end()); };
    h.finish = [this] { didFinishLoading(); };
    h.fail = [this](const fnd::Error& e) {
        fnd::logf("AmberSDK: the ad request failed: %s", e.localizedDescription().c_str());
        didFail();
    };
    connection_ = AmberConnection::start(request, std::move(h));
}

void AmberGenericAdView::didReceiveResponse(const fnd::URLResponse& response) {
    // Resets the browser flag for each response, so a click opens in the browser only when this
    // response says so.
    openClickInBrowser_ = false;
    const fnd::HTTPURLResponse* http = response.asHTTP();
    if (!http) return;
    // A status of 400 or more marks the request failed, but the body is still collected, and
    // didFinishLoading makes the decision.
    if (http->statusCode() >= 400) responseFailed_ = true;
    if (auto type = http->valueForHTTPHeaderField("Content-Type")) adMimeType_ = fnd::toLower(*type);
    auto length = http->valueForHTTPHeaderField("Content-Length");
    // With a positive Content-Length, an X-AMBER-REFRESH header, matched without regard to case,
    // restarts the refresh timer.
    if (length && amber::integerValue(*length) > 0) {
        for (const auto& [name, value] : http->allHeaderFields())
            if (fnd::toUpper(name) == "X-AMBER-REFRESH") startTimer();
    }
    if (auto open = http->valueForHTTPHeaderField("X-Openinbrowser")) openClickInBrowser_ = amber::boolValue(*open);
}

void AmberGenericAdView::didFinishLoading() {
    // Keeps this view alive while the delegate and the content views run.
    auto keep = std::static_pointer_cast<AmberGenericAdView>(sharedFromThis());
    fnd::Data body;
    // The swap moves the body out and leaves adData_ empty for the next request.
    body.swap(adData_);
    connection_.reset();
    if (body.empty() || responseFailed_) {
        if (auto* d = delegate()) d->adRequestFailed(*this);
        return;
    }
    // Only an exact lowercased "application/json" goes to the JSON view, and every other type, or
    // no type at all, is loaded as HTML.
    std::string type = adMimeType_.value_or("text/html");
    if (type == "application/json")
        jsonAdView_->loadWithAdContents(body);
    else
        htmlAdView_->loadWithAdContents(body);
}

void AmberGenericAdView::didFail() {
    connection_.reset();
    adData_.clear();
    if (auto* d = delegate()) d->adRequestFailed(*this);
}

void AmberGenericAdView::contentFailed() {
    if (auto* d = delegate()) d->adRequestFailed(*this);
}

void AmberGenericAdView::contentSucceeded() {
    if (auto* d = delegate()) d->adRequestSucceeded(*this);
}

void AmberGenericAdView::contentWasTapped() {
    if (auto* d = delegate()) d->adWasTapped(*this);
}

void AmberGenericAdView::openInBrowser(const fnd::URL& url) {
    const std::string text = url.absoluteString();
    const std::string scheme = fnd::toLower(url.scheme());
    // http and https links open in the application, and any other scheme is offered to mail_; one
    // that is declined is only logged, without credentials.
    if (scheme == "http" || scheme == "https") {
        ui::Application::shared().openURL(text);
        return;
    }
    if (mail_.ask(text)) return;
    fnd::logf("AmberSDK: not opening %s", url.stringWithoutCredentials().c_str());
}

// ---- conversion ----

namespace {

std::string registerKey() {
    // The flag key is the app's display name followed by "_AmberRegister", and when there is no
    // display name the key is just the suffix.
    std::string name;
    if (auto v = fnd::Bundle::main().objectForInfoDictionaryKey("CFBundleDisplayName"); v && v->string())
        name = *v->string();
    return name + "_AmberRegister";
}

std::optional<fnd::URLRequest> conversionRequest(const std::string& goalId) {
    const std::string server = AmberSettings::shared().conversionServer();
    if (!AmberSettings::shared().isSet(server)) return std::nullopt;
    // firstlaunch is "1" until a conversion has succeeded once and set the flag.
    std::string firstLaunch = fnd::UserDefaults::standard().boolForKey(registerKey()) ? "0" : "1";
    auto url = fnd::URL::parse(
        server + fnd::format("/handleConversion?goalid=%s&auid=%s&firstlaunch=%s", queryComponent(goalId).c_str(),
                             queryComponent(AmberGenericAdView::deviceID()).c_str(), firstLaunch.c_str()));
    if (!url) return std::nullopt;
    fnd::URLRequest request(*url);
    request.setMaximumResponseLength(AmberGenericAdView::kMaxAdReplyBytes);
    return request;
}

void conversionSucceeded() {
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setBool(registerKey(), true);
    defaults.synchronize();
}

}  // namespace

void AmberGenericAdView::startConversionTrackerWithGoalId(const std::string& goalId) {
    if (goalId.empty()) {
        fnd::logLine("AmberSDK: Invalid goal id: goal id must not be nil");
        return;
    }
    if (!AmberSettings::shared().adsEnabled()) return;
    auto request = conversionRequest(goalId);
    if (!request) return;
    AmberConnection::Handlers h;
    // The asynchronous form: an earlier conversion request is cancelled, and only a finished
    // request sets the registered flag.
    h.finish = [this] {
        conversionConnection_.reset();
        conversionSucceeded();
    };
    h.fail = [this](const fnd::Error&) { conversionConnection_.reset(); };
    if (conversionConnection_) conversionConnection_->cancel();
    conversionConnection_ = AmberConnection::start(*request, std::move(h));
}

void AmberAdView::startSynchronousConversionTrackerWithGoalId(const std::string& goalId) {
    if (goalId.empty()) {
        fnd::logLine("AmberSDK: Invalid goal id: goal id must not be nil");
        return;
    }
    if (!AmberSettings::shared().adsEnabled()) return;
    auto request = conversionRequest(goalId);
    if (!request) return;
    fnd::Error error;
    std::shared_ptr<const fnd::URLResponse> response;
    // The blocking form: only a successful synchronous send marks the app as registered.
    if (fnd::URLConnection::sendSynchronousRequest(*request, &response, &error)) conversionSucceeded();
}

// ---- overlays ----

std::shared_ptr<AmberOverlayView> AmberGenericAdView::makeOverlay(AmberBasicAdView& contentView) {
    std::shared_ptr<AmberBasicAd> ad = contentView.ad();
    // An ad view with no ad gets a default AmberBasicAd, whose shouldShowModal picks between a
    // modal overlay and a full-screen overlay.
    if (!ad) ad = std::make_shared<AmberBasicAd>();
    std::shared_ptr<AmberOverlayView> overlay;
    if (ad->shouldShowModal())
        overlay = AmberModalOverlayView::make(ad);
    else
        overlay = AmberFullscreenOverlayView::make(ad);
    overlay->setAdView(std::static_pointer_cast<AmberGenericAdView>(sharedFromThis()));
    overlay->setTransition(ad->overlayTransition().value_or(""));
    return overlay;
}

void AmberGenericAdView::setOverlay(std::shared_ptr<AmberOverlayView> overlay) {
    if (overlayView_ && overlayView_ != overlay) {
        // Released but left on the screen, it would stay there with nobody to close it.
        std::shared_ptr<AmberOverlayView> previous = overlayView_;
        releaseOverlay();
        previous->removeFromSuperview();
    }
    overlayView_ = std::move(overlay);
    // The page under the overlay neither loads nor takes taps meanwhile.
    if (htmlAdView_) htmlAdView_->setShowingOverlay(overlayView_ != nullptr);
}

void AmberGenericAdView::releaseOverlay() {
    // The content view's overlay flag is cleared even when there is no overlay, and the overlay is
    // moved out before it is detached so overlayView_ is already empty.
    if (htmlAdView_) htmlAdView_->setShowingOverlay(false);
    if (!overlayView_) return;
    auto overlay = std::move(overlayView_);
    overlay->detachFromEngine();
}

void AmberGenericAdView::overlayClosed() {
    // The refresh restarts and the delegate hears of the dismissal before the overlay is removed
    // and released.
    auto keep = sharedFromThis();
    startTimer();
    if (auto* d = delegate()) d->adModalWasDismissed();
    if (overlayView_) {
        overlayView_->removeFromSuperview();
        releaseOverlay();
    }
}

void AmberGenericAdView::showWebViewController(const fnd::URLRequest&, AmberBasicAdView& contentView) {
    // Only starts the ad's close timer; no overlay is opened here.
    if (auto ad = contentView.ad()) ad->startCloseOverlayTimer();
}

void AmberGenericAdView::openOverlay(AmberBasicAdView& contentView, const std::shared_ptr<AmberJSONVideoAdView>& videoView,
                                     const std::function<void(AmberOverlayView&)>& show) {
    // Only one overlay at a time; a second open request is ignored while one is showing.
    if (overlayView_) return;
    setOverlay(makeOverlay(contentView));
    if (videoView) overlayView_->setVideoAdView(videoView);
    show(*overlayView_);
    if (auto ad = contentView.ad()) ad->startCloseOverlayTimer();
    // The refresh stays stopped until overlayClosed restarts it.
    stopTimer();
}

void AmberGenericAdView::showOverlayForOpenURL(const fnd::URLRequest& request, AmberBasicAdView& contentView) {
    // The request captured by reference is used only while openOverlay runs.
    openOverlay(contentView, nullptr, [&](AmberOverlayView& o) { o.showWithRequest(request); });
}

void AmberGenericAdView::showOverlayForVideoAd(const std::shared_ptr<AmberJSONVideoAdView>& videoView,
                                               const fnd::URLRequest& request, AmberBasicAdView& contentView) {
    openOverlay(contentView, videoView, [&](AmberOverlayView& o) { o.showWithRequest(request); });
}

void AmberGenericAdView::showOverlayForVideoAd(const std::shared_ptr<AmberJSONVideoAdView>& videoView,
                                               const std::string& html, AmberBasicAdView& contentView) {
    openOverlay(contentView, videoView, [&](AmberOverlayView& o) { o.showWithHTML(html); });
}

}  // namespace korvane
