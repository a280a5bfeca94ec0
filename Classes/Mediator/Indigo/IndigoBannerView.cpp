/*
 * Implements a banner that asks the Indigo server for an XML answer, fetches the banner image when
 * the answer names one, and builds an image or HTML ad from it, flipping the new ad in over the
 * old. The chain runs requestAd, then didFinishLoading, answerArrived, possibly imageArrived, and
 * then setupAdFromXml, which sets the refresh timer from the answer. The timer pauses while the
 * app is inactive or a page is open. A tap either sends the click address out of the app or opens
 * the in-app browser, possibly after a RedirectChecker preflight. The browser's dismissal restores
 * the status bar and restarts the timer, and every outcome reaches the host through the delegate.
 */
#include "Mediator/Indigo/IndigoBannerView.h"

#include <cmath>
#include <cstdlib>

#include "Mediator/Indigo/FindViewController.h"
#include "Mediator/Indigo/IndigoAdditions.h"
#include "Mediator/MediatorServices.h"
#include "core/Preferences.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Log.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"
#include "gfx/Context.h"
#include "gfx/Font.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Device.h"
#include "ui/Label.h"
#include "ui/StretchableImage.h"
#include "ui/ViewController.h"

namespace korvane {

const char* const IndigoErrorDomain = "Indigo";

namespace {

// Builds an error in the Indigo domain with the text as its localized description.
fnd::Error indigoError(int code, const std::string& text) {
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = text;
    return fnd::Error(IndigoErrorDomain, code, std::move(info));
}

// A missing child reads as an empty string, the same as an empty one.
std::string childText(const MiniXmlElement& root, const char* name) { return root.valueForKey(name).value_or(""); }

}  // namespace

IndigoBannerView::IndigoBannerView(const gfx::Rect& frame) : ui::View(frame) {
    setBackgroundColor(gfx::Color::clear());
    setAutoresizingMask(ui::kAutoresizingNone);
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Both observers capture a raw this; the destructor removes them.
    activeToken_ = center.addObserver(ui::kApplicationDidBecomeActiveNotification, nullptr,
                                      [this](const fnd::Notification&) { setRefreshTimerActive(true); });
    resignToken_ = center.addObserver(ui::kApplicationWillResignActiveNotification, nullptr,
                                      [this](const fnd::Notification&) { setRefreshTimerActive(false); });
}

IndigoBannerView::~IndigoBannerView() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(activeToken_);
    center.removeObserver(resignToken_);
    if (refreshTimer_) refreshTimer_->invalidate();
    // Cancels each outstanding fetch and the preflight so none reports back to this banner after
    // it is gone.
    if (answerConnection_) answerConnection_->cancel();
    if (imageConnection_) imageConnection_->cancel();
    if (checker_) checker_->cancel();
    if (browser_) {
        browser_->setDelegate(nullptr);
        // If this banner hid the status bar, the still-open browser is told to show it on close,
        // since no banner will remain to do it.
        if (statusBarWasVisible_) browser_->showStatusBarOnClose();
    }
}

std::shared_ptr<IndigoBannerView> IndigoBannerView::self() {
    // Requires the banner to be owned by a std::shared_ptr.
    return std::static_pointer_cast<IndigoBannerView>(shared_from_this());
}

void IndigoBannerView::setDelegate(IndigoBannerViewDelegate* delegate) {
    // Setting the same delegate again does not request again; each new non-null delegate starts a
    // request at once.
    if (delegate == delegate_) return;
    delegate_ = delegate;
    if (delegate_) requestAd();
}

std::string IndigoBannerView::userAgent() const {
    // Sent both as the User-Agent header and as the query's "u" field.
    return fnd::format("Indigo/%s (%s)", kClientVersion, ui::Device::currentDevice().model().c_str());
}

std::optional<fnd::URL> IndigoBannerView::requestURL(const std::string& publisherId) const {
    // Each field is strictly escaped; no advertising section gives an empty spot_id.
    const std::string query = fnd::format(
        "/request.php?rt=%s&u=%s&o=%s&v=%s&m=%s&s=%s&iphone_osversion=%s&spot_id=%s",
        stringByUrlEncoding("iphone_app").c_str(), stringByUrlEncoding(userAgent()).c_str(),
        stringByUrlEncoding(mediatorDeviceIdentifier()).c_str(), stringByUrlEncoding(kClientVersion).c_str(),
        stringByUrlEncoding("live").c_str(), stringByUrlEncoding(publisherId).c_str(),
        stringByUrlEncoding(ui::Device::currentDevice().systemVersion()).c_str(),
        stringByUrlEncoding(advertisingSection_.value_or("")).c_str());
    return mediatorServiceURL(Preferences::kIndigoServerURLKey, query);
}

void IndigoBannerView::requestAd() {
    if (!delegate_) {
        showErrorLabelWithText("IndigoBannerViewDelegate not set");
        return;
    }
    // nullopt means the delegate gives no publisher at all, and an empty string means an invalid
    // one; each case shows its own label.
    std::optional<std::string> publisher = delegate_->publisherIdForIndigoBannerView(*this);
    if (!publisher) {
        showErrorLabelWithText("IndigoBannerViewDelegate does not implement publisherIdForIndigoBannerView:");
        return;
    }
    if (publisher->empty()) {
        showErrorLabelWithText("IndigoBannerViewDelegate returned invalid publisher ID.");
        return;
    }
    auto url = requestURL(*publisher);
    if (!url) {
        // A URL that cannot be made is reported with the same text as a parse failure.
        reportError(indigoError(0, "Error parsing xml response from server"));
        return;
    }
    fnd::URLRequest request(*url);
    request.setValue("text/xml", "Accept");
    request.setValue(userAgent(), "User-Agent");
    request.setTimeoutInterval(kRequestTimeout);
    request.setMaximumResponseLength(kMaxAnswerBytes);
    // Both earlier fetches are dropped so a late answer or image cannot reach the handlers; they
    // share received_, which is why it is cleared.
    if (answerConnection_) answerConnection_->cancel();
    if (imageConnection_) imageConnection_->cancel();
    imageConnection_.reset();
    received_.clear();
    answerConnection_ = fnd::URLConnection::make(request, self());
}

void IndigoBannerView::didReceiveResponse(fnd::URLConnection&, const std::shared_ptr<const fnd::URLResponse>&) {
    // A response, including one after a redirect, restarts the buffer.
    received_.clear();
}

void IndigoBannerView::didReceiveData(fnd::URLConnection&, const fnd::Data& data) {
    received_.insert(received_.end(), data.begin(), data.end());
}

void IndigoBannerView::didFinishLoading(fnd::URLConnection& connection) {
    // The body is moved out, and received_ is cleared after because a moved-from vector has
    // unspecified contents.
    fnd::Data body = std::move(received_);
    received_.clear();
    // The owner is found by identity; a connection that is neither current one has its bytes
    // dropped and nothing else.
    if (&connection == answerConnection_.get()) {
        answerConnection_.reset();
        answerArrived(body);
    } else if (&connection == imageConnection_.get()) {
        imageConnection_.reset();
        imageArrived(body);
    }
}

void IndigoBannerView::didFailWithError(fnd::URLConnection& connection, const fnd::Error&) {
    received_.clear();
    // A failed load reads as an empty answer (the parse error), a failed image as no image.
    if (&connection == answerConnection_.get()) {
        answerConnection_.reset();
        answerArrived({});
    } else if (&connection == imageConnection_.get()) {
        imageConnection_.reset();
        imageArrived({});
    }
}

void IndigoBannerView::answerArrived(const fnd::Data& body) {
    // An empty body, as from a failed load, does not parse and ends in the parse error.
    auto document = MiniXmlDocument::documentWithData(body);
    if (!document || !document->documentRoot()) {
        reportError(indigoError(0, "Error parsing xml response from server"));
        return;
    }
    const std::string imageURL = childText(*document->documentRoot(), "imageurl");
    if (!imageURL.empty()) {
        auto url = fnd::URL::parse(imageURL);
        // The document waits for the image; the old image is cleared so it is never shown with the
        // new answer.
        pendingDocument_ = document;
        bannerImage_.reset();
        // An address that does not parse or is not allowed goes on as a failed image; for an image
        // ad that ends in "Error loading banner image".
        if (!url || mediatorAdURLDecision(*url) != AdURLDecision::Allow) {
            imageArrived({});
            return;
        }
        fnd::URLRequest request(*url);
        request.setTimeoutInterval(kRequestTimeout);
        request.setMaximumResponseLength(kMaxImageBytes);
        imageConnection_ = fnd::URLConnection::make(request, self());
        return;
    }
    setupAdFromXml(*document);
}

void IndigoBannerView::imageArrived(const fnd::Data& body) {
    // An empty body gives no image.
    bannerImage_ = body.empty() ? nullptr : gfx::Image::decode(body);
    // Moving the document out makes sure a second image result sets up nothing.
    auto document = std::move(pendingDocument_);
    if (document) setupAdFromXml(*document);
}

void IndigoBannerView::setupAdFromXml(const MiniXmlDocument& document) {
    const auto& root = document.documentRoot();
    if (!root) return;
    // A root element named "error" reports its own text.
    if (root->name() == "error") {
        reportError(indigoError(0, root->text()));
        return;
    }
    // The current subviews are removed after the new ad goes in. The error label is left out so it
    // stays, and a banner showing only that label counts as empty.
    std::vector<std::shared_ptr<ui::View>> shown = subviews();
    if (errorLabel_) shown.erase(std::remove(shown.begin(), shown.end(), errorLabel_), shown.end());
    // Any value but "inapp", missing included, leaves the app on tap.
    tapThroughLeavesApp_ = childText(*root, "clicktype") != "inapp";
    const std::string click = childText(*root, "clickurl");
    // With no or an unparsable click URL, tapThrough does nothing.
    tapThroughURL_ = click.empty() ? std::nullopt : fnd::URL::parse(click);
    shouldScaleWebView_ = childText(*root, "scale") == "yes";
    shouldSkipLinkPreflight_ = childText(*root, "skippreflight") == "yes";

    auto attr = root->attributes().find("type");
    const std::string type = attr == root->attributes().end() ? std::string() : attr->second;
    // The center is rounded to whole points: a width of 75 gives 37.5, which rounds to 38.
    const gfx::Point center(std::round(bounds().size.width / 2), std::round(bounds().size.height / 2));
    const unsigned flexible = ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                              ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin;
    std::weak_ptr<ui::View> weak = weak_from_this();
    // Captures the banner weakly, so the buttons do not keep it alive.
    auto tapAction = ui::Control::Action([weak](ui::Control&, ui::Event*) {
        if (auto v = std::static_pointer_cast<IndigoBannerView>(weak.lock())) v->tapThrough();
    });
    std::shared_ptr<ui::View> fresh;
    if (type == "imageAd") {
        if (!bannerImage_) {
            reportError(indigoError(0, "Error loading banner image"));
            return;
        }
        double w = std::atof(childText(*root, "bannerwidth").c_str());
        double h = std::atof(childText(*root, "bannerheight").c_str());
        // A size that is not a number or lies outside (0, 2048] falls back to the image's: "abc"
        // gives atof 0, and so the image width.
        if (!std::isfinite(w) || w <= 0 || w > 2048) w = bannerImage_->size().width;
        if (!std::isfinite(h) || h <= 0 || h > 2048) h = bannerImage_->size().height;
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(gfx::Rect(0, 0, w, h));
        button->setImage(ui::StretchableImage(bannerImage_), ui::kControlStateNormal);
        button->addTarget(this, tapAction, ui::kControlEventTouchUpInside);
        button->setCenter(center);
        button->setAutoresizingMask(flexible);
        fresh = button;
    } else if (type == "textAd") {
        auto holder = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 50));
        auto web = std::make_shared<ui::WebView>(gfx::Rect(0, 0, 320, 50));
        web->setUserInteractionEnabled(true);
        web->loadHTMLString(childText(*root, "htmlString"), std::nullopt);
        holder->addSubview(web);
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(gfx::Rect(0, 0, 320, 50));
        // The darkening image shows only while the button is highlighted; the button itself is
        // kept at 0.47 alpha over the HTML.
        button->setImage(ui::StretchableImage(darkeningImageOfSize(gfx::Size(320, 50))), ui::kControlStateHighlighted);
        button->setAlpha(0.47);
        button->addTarget(this, tapAction, ui::kControlEventTouchUpInside);
        button->setCenter(center);
        button->setAutoresizingMask(flexible);
        holder->addSubview(button);
        fresh = holder;
    } else if (type == "noAd") {
        // Unlike the other failures, "noAd" does not return, so the answer's refresh interval
        // still sets the timer and a retry follows.
        reportError(indigoError(2, "No inventory for ad request"));
    } else {
        reportError(indigoError(0, type == "error" ? std::string("Unknown error")
                                                   : fnd::format("Unknown ad type '%s'", type.substr(0, 64).c_str())));
        return;
    }

    if (fresh) {
        // A banner without size takes the new ad's size.
        if (bounds().isEmpty()) setBounds(fresh->bounds());
        // Only the first ad shown is reported as a success; later ones are flipped in over the old
        // ones without a delegate call.
        if (!shown.empty()) {
            ui::View::beginAnimations("flip");
            ui::View::setAnimationDuration(kFlipDuration);
            // The old views are removed inside the same animation block, so they take part in the
            // transition.
            ui::View::setAnimationTransition(static_cast<ui::ViewAnimationTransition>(refreshAnimation_), this, true);
            addSubview(fresh);
            for (const auto& v : shown) v->removeFromSuperview();
            ui::View::commitAnimations();
        } else {
            addSubview(fresh);
            reportSuccess();
        }
    }
    const int interval = std::atoi(childText(*root, "refresh").c_str());
    // A negative or non-numeric refresh gives 0, which means no timer.
    refreshInterval_ = interval > 0 ? interval : 0;
    setRefreshTimerActive(true);
}

void IndigoBannerView::setRefreshTimerActive(bool active) {
    // Does nothing when the timer is already in the requested state.
    if (active == (refreshTimer_ != nullptr)) return;
    if (active) {
        // No timer is started while a page is open or when the interval is 0.
        if (bannerViewActionInProgress_ || refreshInterval_ == 0) return;
        std::weak_ptr<ui::View> weak = weak_from_this();
        refreshTimer_ = fnd::Timer::scheduled(refreshInterval_, true, [weak](fnd::Timer& t) {
            // If the banner is gone, the timer invalidates itself.
            if (auto v = std::static_pointer_cast<IndigoBannerView>(weak.lock())) v->requestAd();
            else t.invalidate();
        });
    } else {
        refreshTimer_->invalidate();
        refreshTimer_.reset();
    }
}

void IndigoBannerView::stopRefreshing() {
    // With the interval at 0, later calls such as the one on becoming active cannot restart the
    // timer.
    refreshInterval_ = 0;
    setRefreshTimerActive(false);
    // A refresh under way would set the timer again with its answer: the ad on show stays.
    if (answerConnection_) answerConnection_->cancel();
    if (imageConnection_) imageConnection_->cancel();
    answerConnection_.reset();
    imageConnection_.reset();
}

void IndigoBannerView::reportSuccess() {
    // The host may drop the banner from inside its call.
    const auto keep = sharedFromThis();
    bannerLoaded_ = true;
    if (delegate_) delegate_->indigoBannerViewDidLoadIndigoAd(*this);
}

void IndigoBannerView::reportError(const fnd::Error& error) {
    const auto keep = sharedFromThis();
    bannerLoaded_ = false;
    if (delegate_) delegate_->indigoBannerViewDidFailToReceiveAdWithError(*this, error);
}

void IndigoBannerView::showErrorLabelWithText(const std::string& text) {
    // Covers the banner with multi-line red bold text; it replaces any earlier label.
    auto label = std::make_shared<ui::Label>(bounds());
    label->setNumberOfLines(0);
    label->setBackgroundColor(gfx::Color::whiteColor());
    label->setFont(gfx::Font::boldSystemFont(12));
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setTextColor(gfx::Color::rgba(1, 0, 0, 1));
    label->setShadowColor(gfx::Color::black());
    label->setShadowOffset(gfx::Size(0, 1));
    label->setText(text);
    if (errorLabel_) errorLabel_->removeFromSuperview();
    errorLabel_ = label;
    addSubview(label);
}

gfx::ImagePtr IndigoBannerView::darkeningImageOfSize(const gfx::Size& size) {
    auto c = gfx::Context::createBitmap(static_cast<int>(size.width), static_cast<int>(size.height), 1, true);
    // Null when the context cannot be made.
    return c ? c->makeImage() : nullptr;
}

void IndigoBannerView::hideStatusBar() {
    ui::Application& app = ui::Application::shared();
    // If the bar is already hidden, statusBarWasVisible_ stays false, so the bar is not shown
    // again later.
    if (app.isStatusBarHidden()) return;
    app.setStatusBarHidden(true, true);
    statusBarWasVisible_ = true;
}

void IndigoBannerView::showStatusBarIfNecessary() {
    if (!statusBarWasVisible_) return;
    ui::Application::shared().setStatusBarHidden(false, true);
    statusBarWasVisible_ = false;
}

void IndigoBannerView::tapThrough() {
    if (!tapThroughURL_) return;
    if (delegate_) {
        // A nullopt answer counts as a yes; only an explicit false stops the tap.
        std::optional<bool> go = delegate_->indigoBannerViewActionShouldBegin(*this, tapThroughLeavesApp_);
        if (go && !*go) return;
    }
    // An address that leaves the app or belongs to the platform is opened outside.
    if (tapThroughLeavesApp_ || isDeviceSupported(*tapThroughURL_)) {
        mediatorOpenAdURL(tapThroughURL_->absoluteString());
        return;
    }
    // An in-app address that is not allowed is also handed outside instead of being shown.
    if (mediatorAdURLDecision(*tapThroughURL_) != AdURLDecision::Allow) {
        mediatorOpenAdURL(tapThroughURL_->absoluteString());
        return;
    }
    // Checked before the timer pauses, so nothing is paused when no screen can present the
    // browser.
    if (!firstAvailableUIViewController(*this)) {
        fnd::logLine("Unable to find view controller for presenting modal ad browser");
        return;
    }
    setRefreshTimerActive(false);
    if (shouldSkipLinkPreflight_) {
        openBrowser(tapThroughURL_);
        return;
    }
    if (checker_) checker_->cancel();
    // The outcome arrives in one of the three checker callbacks below.
    checker_ = RedirectChecker::start(*tapThroughURL_, userAgent(), this);
}

void IndigoBannerView::openBrowser(const std::optional<fnd::URL>& url) {
    ui::ViewController* presenter = firstAvailableUIViewController(*this);
    if (!presenter) {
        fnd::logLine("Unable to find view controller for presenting modal ad browser");
        return;
    }
    // Keeps the banner alive through the delegate call below.
    const auto keep = sharedFromThis();
    browser_ = std::make_shared<IndigoAdBrowserViewController>(url);
    browser_->setDelegate(this);
    // With the agent set, the browser fetches the page itself, with the same agent as the ad
    // request.
    browser_->setUserAgent(userAgent());
    browser_->setScalesPageToFit(shouldScaleWebView_);
    // Told first: the host keeps the banner (and the rotation still) while the page is open.
    if (delegate_) delegate_->indigoBannerViewWillPresentPage(*this);
    // Records whether the bar was visible, so dismissal restores only what this banner hid.
    hideStatusBar();
    presenter->presentModalViewController(browser_, true);
    // Blocks timer restarts until the browser is dismissed.
    bannerViewActionInProgress_ = true;
}

void IndigoBannerView::indigoAdBrowserControllerDidDismiss(IndigoAdBrowserViewController& browser) {
    // The screen that comes back may drop its strip, and the strip this banner.
    const auto keep = sharedFromThis();
    showStatusBarIfNecessary();
    // As the browser's delegate, the banner closes it itself.
    if (auto* presenter = browser.presentingViewController()) presenter->dismissModalViewController(true);
    // Only the current browser is released, but any dismissal still restores the bar and the
    // timer.
    if (&browser == browser_.get()) {
        browser_->setDelegate(nullptr);
        browser_.reset();
    }
    bannerViewActionInProgress_ = false;
    setRefreshTimerActive(true);
    if (delegate_) delegate_->indigoBannerViewActionDidFinish(*this);
}

void IndigoBannerView::checkerDetectedRedirectionTo(RedirectChecker& checker, const fnd::URL& url) {
    // The reference is cleared only if the checker is the current one.
    if (&checker == checker_.get()) checker_.reset();
    // Platform links and disallowed targets leave the app; others open in the browser.
    if (isDeviceSupported(url) || mediatorAdURLDecision(url) != AdURLDecision::Allow) {
        mediatorOpenAdURL(url.absoluteString());
        return;
    }
    openBrowser(url);
}

void IndigoBannerView::checkerDidFinishWithData(RedirectChecker& checker, const fnd::Data& data) {
    // Read before the reset, which may destroy the checker that the reference names.
    const std::string mime = checker.mimeType().value_or("text/html");
    const std::string encoding = checker.textEncodingName().value_or("utf-8");
    if (&checker == checker_.get()) checker_.reset();
    // The browser opens with no address and is then filled with the preflight's body, relative to
    // the tap address's base.
    openBrowser(std::nullopt);
    if (browser_)
        browser_->loadData(data, mime, encoding,
                           tapThroughURL_ ? IndigoAdBrowserViewController::baseURLOf(*tapThroughURL_) : std::nullopt);
}

void IndigoBannerView::checkerDidFailWithError(RedirectChecker& checker, const fnd::Error&) {
    if (&checker == checker_.get()) checker_.reset();
    // On failure nothing opens and the action ends.
    bannerViewActionInProgress_ = false;
}

}  // namespace korvane
