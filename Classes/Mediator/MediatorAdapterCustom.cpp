/*
 * Fetches a house ad in two steps and shows it as a banner. getAd builds the request and starts
 * the JSON description download. On its finish, parseAdData builds the banner and starts the image
 * download. finishImage places the image and reports the view. Both downloads share the connection
 * delegate methods, which tell them apart by comparing the connection with adConnection_ or
 * imageConnection_. requesting_, guarded by requestMutex_, allows one request at a time. It is
 * cleared by cancelAdRequest (so by every fail) and by a finished image. A tap, handled in
 * adTapped, pings the metrics address and opens the redirect.
 */
#include "Mediator/MediatorAdapterCustom.h"

#include <ctime>

#include "Mediator/MediatorConfig.h"
#include "Mediator/MediatorError.h"
#include "Mediator/MediatorLog.h"
#include "Mediator/MediatorServices.h"
#include "Mediator/MediatorValueReaders.h"
#include "Mediator/internal/PlainJSONDeserializer.h"
#include "core/Preferences.h"
#include "fnd/Locale.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"
#include "ui/Screen.h"

namespace korvane {

namespace {

const MediatorAdapterCustom::Flavour kHouseAds{
    "custom ad",
    "Error parsing custom ad JSON from server",
    "Expected top-level dictionary in custom ad data",
    "Custom ad data has no '%s' field",
    "Custom ad: Invalid value for %s - %d",
    "No redirect URL for custom ad",
    "Custom ad: Malformed redirect URL string %s",
    "Error initializing Mediator custom ad view",
    "Error connecting to custom ad server",
    "Error connecting to custom ad server to fetch image",
    "Cannot initialize custom ad image from data",
    "Custom ad redirect URL is nil",
    "Custom ad: Unsupported launch type %d",
};

// An address from an answer, for a log line: no query (it may carry identifiers), cut short.
std::string shownURL(const std::string& text) {
    std::string out = text.substr(0, text.find('?')).substr(0, 120);
    for (char& c : out)
        if (c < 0x20 || c == 0x7f) c = '?';
    return out;
}

}  // namespace

const MediatorAdapterCustom::Flavour& MediatorAdapterCustom::flavour() const { return kHouseAds; }

MediatorAdapterCustom::~MediatorAdapterCustom() {
    // Cancelling stops either download from calling back into an adapter that is being destroyed.
    // Clearing the delegates does the same for the banner and the browser, which may outlive it.
    if (adConnection_) adConnection_->cancel();
    if (imageConnection_) imageConnection_->cancel();
    if (adView_) adView_->setDelegate(nullptr);
    if (webBrowserController_) webBrowserController_->setDelegate(nullptr);
}

std::shared_ptr<fnd::URLConnectionDelegate> MediatorAdapterCustom::selfAsConnectionDelegate() {
    // The connection holds this adapter through the same shared ownership as everyone else, so the
    // adapter must already be owned by a shared_ptr.
    return std::dynamic_pointer_cast<MediatorAdapterCustom>(shared_from_this());
}

bool MediatorAdapterCustom::beginRequest() {
    std::lock_guard<std::mutex> lock(requestMutex_);
    // A second getAd made while one is in flight returns quietly here instead of starting a
    // parallel download.
    if (requesting_) return false;
    requesting_ = true;
    return true;
}

void MediatorAdapterCustom::getAd() {
    if (!beginRequest()) return;
    // The host's own custom-ad address, when it gives one, takes precedence over the configured
    // service path.
    std::optional<fnd::URL> base = mediatorDelegate() ? mediatorDelegate()->mediatorCustomAdURL() : std::nullopt;
    if (!base) base = mediatorServiceURL(Preferences::kMediatorServerURLKey, "/custom.php");
    const std::string appKey = mediatorConfig() ? mediatorConfig()->appKey() : "";
    const std::string nid = networkConfig() ? networkConfig()->nid().value_or("") : "";
    const std::string locale = fnd::currentLocale().identifier;
    std::string query;
    if (mediatorConfig() && mediatorConfig()->locationOn()) {
        MediatorLogDebug("Allow location access in custom ad");
        std::optional<MediatorLocation> location;
        if (mediatorDelegate())
            if (auto answer = mediatorDelegate()->locationInfo()) location = *answer;
        // No location service of our own: without the host's answer, no location is known.
        const double lat = location ? location->latitude : 0, lon = location ? location->longitude : 0;
        // The query is resolved against the base below, so it must begin with '?' to replace only
        // the query part of the base. The timestamp is the current time in seconds, formatted with
        // %lf.
        query = fnd::format("?appver=%d&country_code=%s&appid=%s&nid=%s&location=%s&location_timestamp=%lf&client=1",
                            MediatorConfig::kAppVersion, mediatorQueryEscaped(locale).c_str(),
                            mediatorQueryEscaped(appKey).c_str(), mediatorQueryEscaped(nid).c_str(),
                            mediatorQueryEscaped(fnd::format("%lf,%lf", lat, lon)).c_str(),
                            static_cast<double>(std::time(nullptr)));
    } else {
        MediatorLogDebug("Do not allow location access in custom ad");
        query = fnd::format("?appver=%d&country_code=%s&appid=%s&nid=%s&client=1", MediatorConfig::kAppVersion,
                            mediatorQueryEscaped(locale).c_str(), mediatorQueryEscaped(appKey).c_str(),
                            mediatorQueryEscaped(nid).c_str());
    }
    // A missing base and a query that does not resolve both end in the same connection error.
    std::optional<fnd::URL> url = base ? fnd::URL::parse(query, *base) : std::nullopt;
    if (!url) {
        // fail also clears requesting_, which beginRequest set above, so a later getAd can start
        // again.
        fail(MediatorError::errorWithCode(MediatorErrorCustomConnection, flavour().connectError));
        return;
    }
    MediatorLogDebug("Requesting custom ad at %s", shownURL(url->absoluteString()).c_str());
    startDescriptionRequest(url->absoluteURL());
}

void MediatorAdapterCustom::startDescriptionRequest(const fnd::URL& url) {
    fnd::URLRequest request(url);
    request.setTimeoutInterval(kRequestTimeout);
    request.setMaximumResponseLength(kMaxDescriptionBytes);
    // The buffer is emptied before the connection exists, so no leftover bytes from an earlier
    // request are parsed with the new ones.
    adData_.clear();
    adConnection_ = fnd::URLConnection::canHandleRequest(request)
                        ? fnd::URLConnection::make(request, selfAsConnectionDelegate())
                        : nullptr;
    // A request the connection class cannot handle, or a failed make, ends the ad request at once.
    if (!adConnection_) fail(MediatorError::errorWithCode(MediatorErrorCustomConnection, flavour().connectError));
}

void MediatorAdapterCustom::startImageRequest(const fnd::URL& url) {
    fnd::URLRequest request(url);
    request.setTimeoutInterval(kRequestTimeout);
    request.setMaximumResponseLength(kMaxImageBytes);
    imageData_.clear();
    imageConnection_ = fnd::URLConnection::canHandleRequest(request)
                           ? fnd::URLConnection::make(request, selfAsConnectionDelegate())
                           : nullptr;
    if (!imageConnection_)
        fail(MediatorError::errorWithCode(MediatorErrorCustomConnection, flavour().imageConnectError));
}

void MediatorAdapterCustom::stopBeingDelegate() {
    if (adView_) adView_->setDelegate(nullptr);
}

void MediatorAdapterCustom::cancelAdRequest() {
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        // The flag is cleared before the connections are cancelled, so a getAd started from a
        // callback during the cancel is not refused.
        requesting_ = false;
    }
    if (adConnection_) adConnection_->cancel();
    if (imageConnection_) imageConnection_->cancel();
    // Resetting the pointers makes any late callback from the old connections match neither
    // member, so it is ignored.
    adConnection_.reset();
    imageConnection_.reset();
}

void MediatorAdapterCustom::fail(const fnd::Error& error) {
    // The strong reference keeps this adapter alive through adapterDidFailAd, even if the view
    // drops its last reference to it there.
    auto keep = shared_from_this();
    cancelAdRequest();
    if (mediatorView()) mediatorView()->adapterDidFailAd(*this, error);
}

bool MediatorAdapterCustom::parseEnums(int* out, const fnd::Value& adInfo, int minVal, int maxVal,
                                       const std::string& fieldName, fnd::Error* error) {
    const fnd::Value* v = adInfo.find(fieldName);
    if (!v) {
        if (error)
            *error = MediatorError::errorWithCode(MediatorErrorCustomData,
                                                  fnd::format(flavour().missingField, fieldName.c_str()));
        return false;
    }
    int n = 0;
    mediatorIntVal(&n, v);
    // Both bounds are exclusive. For ad_type, read with (0, 6), only 1 to 5 pass. For
    // webview_animation_type, read with (-1, 10), only 0 to 9 pass.
    if (!(n > minVal && n < maxVal)) {
        if (error)
            *error = MediatorError::errorWithCode(MediatorErrorCustomData,
                                                  fnd::format(flavour().invalidValue, fieldName.c_str(), n));
        return false;
    }
    *out = n;
    return true;
}

std::optional<fnd::URL> MediatorAdapterCustom::readAddress(const fnd::Value& info, const char* key,
                                                           const char* missing, const char* malformed) {
    const fnd::Value* v = info.find(key);
    // A missing or malformed address only logs a warning. The ad still goes ahead, with no
    // redirect or no click ping.
    if (!v) {
        MediatorLogWarn("%s", missing);
        return std::nullopt;
    }
    auto text = v->toString();
    auto url = text ? fnd::URL::parse(*text) : std::nullopt;
    // Requiring a scheme rejects relative strings such as "ad/1" that parse but cannot be opened.
    if (!url || url->scheme().empty()) {
        MediatorLogWarn(malformed, text ? shownURL(*text).c_str() : "(not a string)");
        return std::nullopt;
    }
    return url;
}

bool MediatorAdapterCustom::makeBanner(const std::string& text, std::optional<fnd::URL> redirect,
                                       std::optional<fnd::URL> metrics, int adType, int launchType, int animType,
                                       fnd::Error* error) {
    // The adapter is passed in as the banner's delegate, so taps come back to adTapped.
    adView_ = MediatorCustomAdView::make(this, text, std::move(redirect), std::move(metrics), adType, launchType,
                                         animType, helperBackgroundColorToUse(), helperTextColorToUse());
    if (!adView_) {
        if (error) *error = MediatorError::errorWithCode(MediatorErrorCustomData, flavour().viewError);
        return false;
    }
    // The banner becomes the adapter's network view before any image has arrived. It is reported
    // to the rotation view only in finishImage.
    setAdNetworkView(adView_);
    return true;
}

bool MediatorAdapterCustom::parseAdData(const fnd::Data& data, fnd::Error* error) {
    fnd::Error readerError;
    auto root = PlainJSONDeserializer::deserializer().deserialize(data, &readerError);
    if (!root) {
        if (error) *error = MediatorError::errorWithCode(MediatorErrorCustomJSON, flavour().jsonError, readerError);
        return false;
    }
    if (!root->isDictionary()) {
        if (error) *error = MediatorError::errorWithCode(MediatorErrorCustomData, flavour().topLevelError);
        return false;
    }
    int adType = 0, launchType = 0, animType = 0;
    // Because of the short-circuit, the first field that fails leaves its error in *error and the
    // later fields are not read.
    if (!parseEnums(&adType, *root, 0, 6, "ad_type", error) || !parseEnums(&launchType, *root, 0, 4, "launch_type", error) ||
        !parseEnums(&animType, *root, -1, 10, "webview_animation_type", error))
        return false;
    auto redirect = readAddress(*root, "redirect_url", "No redirect URL for custom ad", "Custom ad: Malformed redirect URL string %s");
    auto metrics = readAddress(*root, "metrics_url", "No click metric URL for custom ad", "Malformed click metrics URL string %s");
    const std::string text = (*root)["ad_text"].toString().value_or("");
    MediatorLogDebug("Got custom ad %d %d %d", adType, launchType, animType);
    if (!makeBanner(text, redirect, metrics, adType, launchType, animType, error)) return false;

    const double screenScale = ui::Screen::mainScreen().scale();
    // A non-positive screen scale is treated as 1.
    scale_ = screenScale > 0 ? screenScale : 1.0;
    std::string imageAddress = (*root)["img_url"].toString().value_or("");
    // Only a banner-image ad on a scale 2 screen uses img_url_640x100. If that field is missing or
    // empty, img_url is used and scale_ falls back to 1. Any other scale, such as 3, uses img_url
    // with scale_ 1.
    if (scale_ == 2.0 && adType == MediatorCustomAdView::kBannerImage) {
        auto big = (*root)["img_url_640x100"].toString();
        if (big && !big->empty()) imageAddress = *big;
        else scale_ = 1.0;
    } else {
        scale_ = 1.0;
    }
    auto imageURL = fnd::URL::parse(imageAddress);
    // The image address must pass the same allow check as the other ad addresses. A refused
    // address fails the parse, and didFinishLoading then fails the request.
    if (!imageURL || mediatorAdURLDecision(*imageURL) != AdURLDecision::Allow) {
        if (error) *error = MediatorError::errorWithCode(MediatorErrorCustomImage, flavour().imageError);
        return false;
    }
    MediatorLogDebug("Request custom ad image at %s", shownURL(imageAddress).c_str());
    startImageRequest(*imageURL);
    return true;
}

void MediatorAdapterCustom::didReceiveResponse(fnd::URLConnection& connection, const std::shared_ptr<const fnd::URLResponse>&) {
    // A new response restarts its body, so bytes from an earlier response on the same connection
    // are not kept.
    if (&connection == adConnection_.get()) adData_.clear();
    else if (&connection == imageConnection_.get()) imageData_.clear();
}

void MediatorAdapterCustom::didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) {
    if (&connection == adConnection_.get()) adData_.insert(adData_.end(), data.begin(), data.end());
    else if (&connection == imageConnection_.get()) imageData_.insert(imageData_.end(), data.begin(), data.end());
}

void MediatorAdapterCustom::didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) {
    if (&connection == adConnection_.get()) {
        adConnection_.reset();
        // The pointer is reset before fail, so fail's cancel does not touch a connection that has
        // already ended.
        fail(MediatorError::errorWithCode(MediatorErrorCustomConnection, flavour().connectError, error));
    } else if (&connection == imageConnection_.get()) {
        imageConnection_.reset();
        fail(MediatorError::errorWithCode(MediatorErrorCustomConnection, flavour().imageConnectError, error));
    }
}

void MediatorAdapterCustom::didFinishLoading(fnd::URLConnection& connection) {
    if (&connection == adConnection_.get()) {
        // The pointer is cleared first. parseAdData may start the image request, and no later
        // callback from this finished connection should match.
        adConnection_.reset();
        fnd::Data data = std::move(adData_);
        // A moved-from buffer is valid but unspecified, so it is cleared to leave it empty for the
        // next request.
        adData_.clear();
        fnd::Error error;
        if (!parseAdData(data, &error)) fail(error);
    } else if (&connection == imageConnection_.get()) {
        imageConnection_.reset();
        finishImage();
    }
}

void MediatorAdapterCustom::finishImage() {
    gfx::ImagePtr image = gfx::Image::decode(imageData_);
    imageData_.clear();
    // When remakeAtScale_ is set, an image fetched from the scale 2 address is marked as 2x, so it
    // draws at the banner's size in points.
    if (image && remakeAtScale_ && scale_ == 2.0) image = image->withScale(2.0);
    // The banner may be missing if the request was torn down while the image loaded. That also
    // counts as an image failure.
    if (!image || !adView_) {
        fail(MediatorError::errorWithCode(MediatorErrorCustomImage, flavour().imageError));
        return;
    }
    adView_->setImage(image);
    adView_->setNeedsDisplay();
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        // The flag is cleared before the view hears of the ad, so a getAd made from within that
        // callback is accepted.
        requesting_ = false;
    }
    auto keep = shared_from_this();
    if (mediatorView()) mediatorView()->adapterDidReceiveAdView(*this, adView_);
}

void MediatorAdapterCustom::adTapped(MediatorCustomAdView& tapped) {
    // Taps from a banner that this adapter has since replaced are ignored.
    if (&tapped != adView_.get()) return;
    // The page presented over the strip's screen hides that screen, which may let go of its
    // strip there and then, and with it the rotation, this adapter and its banner: they live to
    // the end of the tap.
    auto keep = shared_from_this();
    const std::shared_ptr<MediatorCustomAdView> banner = adView_;
    const MediatorCustomAdView& view = *banner;
    const Flavour& f = flavour();
    // The click ping is sent only for an allowed metrics address and does not hold up the
    // redirect.
    if (view.clickMetricsURL() && mediatorAdURLDecision(*view.clickMetricsURL()) == AdURLDecision::Allow) {
        mediatorSendPing(*view.clickMetricsURL());
        MediatorLogDebug("Sent custom ad click ping");
    }
    if (!view.redirectURL()) {
        MediatorLogError("%s", f.redirectNil);
        return;
    }
    switch (view.launchType()) {
    // Launch type 2 opens the redirect in the in-app browser. A redirect that fails the allow
    // check is opened outside the application instead.
    case 2: {
        if (mediatorAdURLDecision(*view.redirectURL()) != AdURLDecision::Allow) {
            mediatorOpenAdURL(view.redirectURL()->absoluteString());
            return;
        }
        // One browser controller is kept and reused across taps until webBrowserClosed releases
        // it.
        if (!webBrowserController_) webBrowserController_ = std::make_shared<MediatorWebBrowserController>();
        const std::shared_ptr<MediatorWebBrowserController> browser = webBrowserController_;
        browser->setDelegate(this);
        ui::ViewController* presenter =
            mediatorDelegate() ? mediatorDelegate()->viewControllerForPresentingModalView() : nullptr;
        // Told before the page covers the strip's screen, as Teal's page is: the screen keeps its
        // strip, with this banner, for when the page closes.
        helperNotifyDelegateOfFullScreenModal();
        browser->presentWithController(presenter, view.animType());
        // The page is presented before its address is loaded.
        browser->loadURL(*view.redirectURL());
        break;
    }
    case 1:
        MediatorLogDebug("Opening URL for %s", f.adName);
        if (!mediatorOpenAdURL(view.redirectURL()->absoluteString()))
            MediatorLogError("Cannot open URL '%s' for %s", shownURL(view.redirectURL()->absoluteString()).c_str(), f.adName);
        break;
    // Launch type 3 passes parseEnums but is only logged here.
    default:
        MediatorLogError(f.unsupportedLaunch, view.launchType());
        break;
    }
}

void MediatorAdapterCustom::webBrowserClosed(MediatorWebBrowserController& controller) {
    if (&controller != webBrowserController_.get()) return;
    // The local copy keeps the controller alive until this method returns, because the reset below
    // would otherwise destroy the object that is calling back.
    auto keep = webBrowserController_;
    webBrowserController_->setDelegate(nullptr);
    webBrowserController_.reset();
    // This matches helperNotifyDelegateOfFullScreenModal in adTapped, so the host sees the modal's
    // end.
    helperNotifyDelegateOfFullScreenModalDismissal();
}

}  // namespace korvane
