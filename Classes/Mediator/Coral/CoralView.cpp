/*
 * Runs one Coral banner from its key to its clicks. coralDelegate takes the key and the presenting
 * controller from the host. start, or viewWillAppear after the banner was hidden, builds the
 * signed query in extendedURL_ and loads pageURL into the web view that loadView makes. A finished
 * page reports success once and sends the installation ping, a failed page hides the banner, and
 * each navigation is routed to a reload, the in-ad browser or mediatorOpenAdURL. Application
 * notifications hide, ping and restart the banner, while retire and keepOnShow switch most of this
 * off.
 */
#include "Mediator/Coral/CoralView.h"

#include <ctime>
#include <utility>

#include "Mediator/Coral/BrowserViewController.h"
#include "Mediator/Coral/CoralDigest.h"
#include "Mediator/MediatorServices.h"
#include "core/Preferences.h"
#include "fnd/Bundle.h"
#include "fnd/Locale.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/URLError.h"
#include "fnd/URLRequest.h"
#include "TealIdentifierUtilities.h"
#include "ui/Application.h"
#include "ui/Device.h"

namespace korvane {

namespace {

// The time zone as the platform describes it: its name.
std::string timeZoneDescription() {
    const char* tz = std::getenv("TZ");
    // If TZ is unset or empty, the time zone is reported as "UTC".
    return tz && *tz ? std::string(tz) : std::string("UTC");
}

}  // namespace

std::string CoralView::platform() { return TealIdentifierUtilities::sharedInstance().deviceSubmodel(); }

bool CoralView::isRetina() {
    // Worked out once per process and reused for every banner after that.
    static const bool retina = platform() == "iPhone3,1";
    return retina;
}

CoralView::CoralView() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    // These observers capture this, so the destructor or retire must remove them before the object
    // goes away.
    appTokens_.push_back(center.addObserver(ui::kApplicationWillEnterForegroundNotification, nullptr,
                                            [this](const fnd::Notification&) { appWillForeground(); }));
    appTokens_.push_back(center.addObserver(ui::kApplicationDidEnterBackgroundNotification, nullptr,
                                            [this](const fnd::Notification&) { appDidEnterBackground(); }));
}

CoralView::~CoralView() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (auto t : appTokens_) center.removeObserver(t);
    if (closeToken_) center.removeObserver(closeToken_);
    if (webView_) {
        // The web view is detached before stopping, so the stop calls nothing back on this object.
        webView_->setDelegate(nullptr);
        webView_->stopLoading();
    }
    viewController_ = nullptr;
    delegate_ = nullptr;
}

void CoralView::loadView() {
    // The root and the web view both start at 320 x 50. setFrame later gives the root its real
    // frame.
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 50));
    root->setBackgroundColor(gfx::Color::clear());
    webView_ = std::make_shared<ui::WebView>(gfx::Rect(0, 0, 320, 50));
    // The page's server decides how much comes and when: the turn must end whatever it does.
    webView_->setPageLimits({kPageByteLimit, true});
    webView_->setBackgroundColor(gfx::Color::clear());
    webView_->setOpaque(false);
    webView_->setDelegate(this);
    webView_->setHidden(true);
    setView(root);
}

void CoralView::setFrame(const gfx::Rect& frame) {
    view()->setFrame(frame);
    adFrame_ = frame;
    // The web view is added only while the root is empty, so repeated calls don't add it twice.
    // adFrame_ keeps the frame for browserClose to restore.
    if (view()->subviews().empty() && webView_) view()->addSubview(webView_);
}

void CoralView::coralDelegate(CoralViewDelegate* delegate) {
    delegate_ = delegate;
    if (!delegate) return;
    viewController_ = delegate->currentViewControllerForAd();
    std::vector<std::string> key = delegate->adKey();
    // Exactly three parts are taken. Any other count fails at once and leaves the fields as they
    // were, so hasKey may stay false.
    if (key.size() == 3) {
        adUrl_ = key[0];
        siteId_ = key[1];
        zoneId_ = key[2];
    } else {
        delegate->requestAdFail(*this);
    }
}

std::string CoralView::extendedURLmd5(long long t) const {
    // For 1000 seconds: xid is the SHA-1 hex of the device identifier, and sgt is the SHA-1 hex of
    // xid, then "1000", then the salt. The result is "xid=<xid>&uti=1000&sgt=<sgt>".
    const std::string xid = coral::sha1String(mediatorDeviceIdentifier());
    const std::string salt = mediatorSetting(Preferences::kCoralSigningSaltKey);
    const std::string sgt = coral::sha1String(xid + std::to_string(t) + salt);
    return "xid=" + xid + "&uti=" + std::to_string(t) + "&sgt=" + sgt;
}

std::string CoralView::extendedURLmd5() const { return extendedURLmd5(static_cast<long long>(std::time(nullptr))); }

void CoralView::buildQuery() {
    auto exe = fnd::Bundle::main().objectForInfoDictionaryKey("CFBundleExecutable");
    const std::string app = exe ? exe->toString().value_or("") : std::string();
    // Example: a non-retina device with executable "App" gives
    // "v=3.2&retina=0&app=App&xid=...&uti=...&sgt=...".
    extendedURL_ = fnd::format("v=%s&retina=%d&app=%s&%s", kSDKVersion, retina_ ? 1 : 0,
                               mediatorQueryEscaped(app).c_str(), extendedURLmd5().c_str());
}

std::optional<fnd::URL> CoralView::pageURL() const {
    auto url = fnd::URL::parse(adUrl_ + "?" + extendedURL_);
    // An address that doesn't parse, or that isn't allowed, gives no URL, and callers then load
    // nothing.
    if (!url || mediatorAdURLDecision(*url) != AdURLDecision::Allow) return std::nullopt;
    return url;
}

void CoralView::reload(const fnd::URL& url) {
    if (retired_) return;
    // Called for its effect: it lets loadView create webView_, which is dereferenced below.
    view();
    fnd::URLRequest request(url);
    request.setTimeoutInterval(kPageTimeout);
    webView_->loadRequest(request);
}

void CoralView::start() {
    if (retired_) return;
    // A missing key and an unusable page address both fail through the delegate. A banner with no
    // delegate fails silently.
    if (!hasKey()) {
        if (delegate_) delegate_->requestAdFail(*this);
        return;
    }
    retina_ = isRetina();
    buildQuery();
    auto url = pageURL();
    if (!url) {
        if (delegate_) delegate_->requestAdFail(*this);
        return;
    }
    reload(*url);
}

void CoralView::viewWillAppear() {
    if (retired_) return;
    // A kept banner only marks itself visible and never reloads here.
    if (kept_) {
        visible_ = true;
        return;
    }
    // A reload happens only on the step from hidden to shown, so repeated calls while visible
    // don't restart the page.
    if (!visible_ && hasKey()) {
        buildQuery();
        if (auto url = pageURL()) reload(*url);
    }
    visible_ = true;
}

void CoralView::viewWillDisappear() { visible_ = false; }

std::optional<fnd::URL> CoralView::installationPingURL() const {
    const fnd::Locale locale = fnd::currentLocale();
    ui::Device& device = ui::Device::currentDevice();
    // The device identifier travels only as its MD5 hex, and every other value is query-escaped.
    const std::string query = fnd::format(
        "/www/delivery/safe/ai.php?sdk_version=%s&site_id=%s&zone_id=%s&lang=%s&country=%s&device_id=%s&os_type=%s&"
        "os_version=%s&timeZone=%s",
        kSDKVersion, mediatorQueryEscaped(siteId_).c_str(), mediatorQueryEscaped(zoneId_).c_str(),
        mediatorQueryEscaped(locale.languageCode).c_str(), mediatorQueryEscaped(locale.regionCode).c_str(),
        coral::md5String(mediatorDeviceIdentifier()).c_str(), mediatorQueryEscaped(device.model()).c_str(),
        mediatorQueryEscaped(device.systemVersion()).c_str(), mediatorQueryEscaped(timeZoneDescription()).c_str());
    return mediatorServiceURL(Preferences::kCoralAdServerURLKey, query);
}

std::optional<fnd::URL> CoralView::terminationPingURL() const {
    const std::string query = fnd::format("/www/delivery/safe/at.php?site_id=%s&zone_id=%s&device_id=%s",
                                          mediatorQueryEscaped(siteId_).c_str(), mediatorQueryEscaped(zoneId_).c_str(),
                                          coral::md5String(mediatorDeviceIdentifier()).c_str());
    return mediatorServiceURL(Preferences::kCoralAdServerURLKey, query);
}

void CoralView::retire() {
    // This is the one-time part. Later calls only retry giving up the page.
    if (!retired_) {
        retired_ = true;
        visible_ = false;
        auto& center = fnd::NotificationCenter::defaultCenter();
        for (auto t : appTokens_) center.removeObserver(t);
        appTokens_.clear();
        if (webView_) webView_->stopLoading();
        delegate_ = nullptr;
    }
    // Off the strip its page goes too, and with it the page's own loads and its share of the
    // engine; a view still sliding out keeps showing it until the strip asks again.
    if (webView_ && !(isViewLoaded() && view()->superview())) {
        webView_->setDelegate(nullptr);
        webView_->removeFromSuperview();
        webView_.reset();
    }
}

void CoralView::end() {
    // Asynchronous with a short time-out: going to the background never waits on the network.
    if (hasKey())
        if (auto url = terminationPingURL()) mediatorSendPing(*url, kPingTimeout);
}

void CoralView::webViewDidFinishLoad(ui::WebView& view) {
    pageFinishedWithTitle(view.stringByEvaluatingJavaScriptFromString("document.title"));
}

void CoralView::pageFinishedWithTitle(const std::string& title) {
    // A page whose title is exactly "404 Not Found" counts as no banner. Unlike success, this can
    // fail again on later pages.
    if (title == "404 Not Found") {
        if (delegate_) delegate_->requestAdFail(*this);
        return;
    }
    // startFlag_ is never set back, so success and the installation ping happen only on the
    // banner's first good page.
    if (delegate_ && startFlag_) {
        startFlag_ = false;
        delegate_->requestAdSuccess(*this);
        if (auto url = installationPingURL()) mediatorSendPing(*url, kPingTimeout);
    }
    if (webView_) webView_->setHidden(false);
    adLoaded_ = true;
}

void CoralView::webViewDidFailLoadWithError(ui::WebView&, const fnd::Error& error) {
    if (webView_) webView_->setHidden(true);
    adLoaded_ = false;
    // Only a time-out or going past the byte limit fails the request. Any other error,
    // cancellation included, just hides the banner.
    const bool pastLimits = error.code == static_cast<int>(fnd::URLErrorCode::TimedOut) ||
                            error.code == static_cast<int>(fnd::URLErrorCode::DataLengthExceedsMaximum);
    if (pastLimits && delegate_) delegate_->requestAdFail(*this);
}

bool CoralView::webViewShouldStartLoadWithRequest(ui::WebView& page, const fnd::URLRequest& request, ui::WebViewNavigationType) {
    // While the banner is hidden, every navigation is refused.
    if (!visible_) return false;
    // Before a page has finished, only loads that mediatorAdURLDecision allows go through.
    if (!adLoaded_) return mediatorAdURLDecision(request.url()) == AdURLDecision::Allow;
    const std::string text = request.url().absoluteString();
    auto imageServer = mediatorServiceURL(Preferences::kCoralImageServerURLKey, "/");
    const std::string imageHost = imageServer ? imageServer->host().value_or("") : "";
    // Any address that contains the image server's host as text is taken as a request for a new
    // banner. The query is signed again and the page reloads instead.
    if (!imageHost.empty() && text.find(imageHost) != std::string::npos) {
        buildQuery();
        adLoaded_ = false;
        if (auto url = pageURL()) reload(*url);
        return false;
    }
    const std::string scheme = fnd::toLower(request.url().scheme());
    const size_t schemeEnd = text.find("://");
    // A store link has "itunes" straight after "://".
    const bool storeLink = schemeEnd != std::string::npos && text.compare(schemeEnd + 3, 6, "itunes") == 0;
    if (!useSafari_ && (scheme == "http" || scheme == "https") && !storeLink) {
        auto click = mediatorServiceURL(Preferences::kCoralAdServerURLKey, "/www/delivery/ck.php?");
        const std::string clickPrefix = click ? click->absoluteString() : std::string();
        // A click address starts with the ad server's click prefix. If mediatorServiceURL gives
        // nothing, the prefix is empty and no address counts as a click.
        if (!clickPrefix.empty() && text.compare(0, clickPrefix.size(), clickPrefix) == 0) {
            if (!mediatorPageMayOpen(page, text)) return false;
            // A host that returns true from requestAdURL has handled the click itself.
            if (delegate_ && delegate_->requestAdURL(request)) return false;
            auto& center = fnd::NotificationCenter::defaultCenter();
            // Replacing any earlier observer keeps one close handler per banner.
            if (closeToken_) center.removeObserver(closeToken_);
            closeToken_ = center.addObserver(kCoralCloseBrowserNotification, nullptr,
                                             [this](const fnd::Notification&) { browserClose(); });
            visible_ = true;
            browser_ = true;
            browserController_ = std::make_shared<BrowserViewController>();
            // The signed query goes between the prefix and the rest: "<prefix>a=1" becomes
            // "<prefix>v=3.2&...&sgt=...&a=1".
            browserController_->setUrl(fnd::URL::parse(clickPrefix + extendedURL_ + "&" + text.substr(clickPrefix.size())));
            // Without a presenting controller, the browser is made but never shown.
            if (viewController_) {
                // Told first: the host keeps the banner (and the rotation still) while it is open.
                if (delegate_) delegate_->coralBrowserWillOpen(*this);
                viewController_->presentModalViewController(browserController_, true);
            }
            return false;
        }
        // Any other web address is not followed. The banner page reloads with only the signature
        // query, without v, retina or app.
        auto url = fnd::URL::parse(adUrl_ + "?" + extendedURLmd5());
        if (url) reload(*url);
        return false;
    }
    // Store links, other schemes, and every web address when useSafari_ is set end here. A modal
    // shown on the controller is dismissed before the address opens.
    if (!mediatorPageMayOpen(page, text)) return false;
    if (viewController_ && viewController_->modalViewController()) viewController_->dismissModalViewController(true);
    mediatorOpenAdURL(text);
    return false;
}

void CoralView::browserClose() {
    // The host may drop this banner once told.
    const auto keep = weak_from_this().lock();
    view()->setFrame(adFrame_);
    adLoaded_ = false;
    // Only a banner that still holds a browser reports the close, so a repeated notice tells the
    // delegate nothing.
    const bool wasOpen = std::exchange(browserController_, nullptr) != nullptr;
    buildQuery();
    if (auto url = pageURL()) reload(*url);
    if (wasOpen && delegate_) delegate_->coralBrowserDidClose(*this);
}

void CoralView::appDidEnterBackground() {
    visible_ = false;
    // A kept banner neither hides nor pings on the way out.
    if (kept_) return;
    if (webView_) webView_->setHidden(true);
    end();
}

void CoralView::appWillForeground() {
    const auto keep = weak_from_this().lock();
    // Its own browser goes (posting no close notice: the host is told here); a page of anyone
    // else stays. The screen's root presents it, not the controller that asked.
    if (auto browser = std::exchange(browserController_, nullptr)) {
        // Dismissed without animation by whichever controller presented it.
        if (auto* presenter = browser->presentingViewController()) presenter->dismissModalViewController(false);
        if (delegate_) delegate_->coralBrowserDidClose(*this);
    }
    visible_ = true;
    // A kept banner stops here. The others hide, forget the page and run start again, which can
    // still fail the request.
    if (kept_) return;
    if (webView_) webView_->setHidden(true);
    adLoaded_ = false;
    start();
}

// Sends the same termination ping as going to the background.
void CoralView::appWillTerminate() { end(); }

}  // namespace korvane
