/*
 * Implements the modal ad browser. loadView builds a root view holding the lazily made web view
 * and a close button, and viewDidLoad loads the address given at construction. Without a user
 * agent, the web view fetches the page itself. With a user agent, the controller fetches through
 * its own URLConnection, collects the bytes in receivedData_, and on finish hands them to loadData
 * under the page's base address. Every navigation passes through
 * webViewShouldStartLoadWithRequest, which hands platform links and disallowed addresses to
 * mediatorOpenAdURL. dismiss either tells the delegate or closes the browser itself.
 */
#include "Mediator/Indigo/IndigoAdBrowserViewController.h"

#include "Mediator/Indigo/Base64.h"
#include "Mediator/Indigo/IndigoAdditions.h"
#include "Mediator/MediatorServices.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/StretchableImage.h"

namespace korvane {

namespace {

// The close button's 32 x 32 picture: a white cross on a dark disc, as PNG.
constexpr const char* kCloseImageBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAsUlEQVR42u1XwQ3AIAh0HOd3BmdwBregrybGtHigFdr0El8m3AknYgg/BCCiTGPkJ4gryVFXEKc2YowRWh2SlrxIiRkhZTu5WkSb9lnyCxEJEbCUvBcBuZ0zlcSAN3tVfPoeoPtlWTibDBIYETmIlcW15whQcjYLSI1RqMyoMZmUfIkATsTUdXyNANMSmJpwxzW0bUTmrdjFY2T+HLsYSMxHMhdDqYux3MXHxM3X7NM4ANutcMubJgrOAAAAAElFTkSuQmCC";

}  // namespace

gfx::ImagePtr IndigoAdBrowserViewController::closeImage() {
    // Decoded on the first call; the result, null included, is kept for every later call and every
    // controller.
    static const gfx::ImagePtr image = gfx::Image::decode(dataFromBase64String(kCloseImageBase64));
    return image;
}

std::optional<fnd::URL> IndigoAdBrowserViewController::baseURLOf(const fnd::URL& url) {
    std::string path = url.path();
    const size_t slash = path.rfind('/');
    // The path loses its last component: "/a/b/page.html" becomes "/a/b". A path with no slash
    // becomes empty.
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string host = url.host().value_or("");
    if (auto port = url.port()) {
        host += ':';  // one append at a time: gcc 12 warns wrongly of an overlap in ":" + string
        host += std::to_string(*port);
    }
    return fnd::URL::parse(url.scheme() + "://" + host + path + "/");
}

IndigoAdBrowserViewController::IndigoAdBrowserViewController(std::optional<fnd::URL> url) : url_(std::move(url)) {}

IndigoAdBrowserViewController::~IndigoAdBrowserViewController() {
    // Stops a page fetch still in flight and detaches the web view, so neither reports to this
    // object once it is gone.
    if (connection_) connection_->cancel();
    if (webView_) {
        webView_->setDelegate(nullptr);
        webView_->stopLoading();
    }
}

const std::shared_ptr<ui::WebView>& IndigoAdBrowserViewController::webView() {
    if (!webView_) {
        // Made on first use with an empty frame, which loadView sets. scales_ is read only here,
        // so setScalesPageToFit must come before the first webView() call to take effect.
        webView_ = std::make_shared<ui::WebView>(gfx::Rect());
        webView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
        webView_->setDelegate(this);
        webView_->setScalesPageToFit(scales_);
        webView_->setProcessGroup(ui::kAdStripProcessGroup);  // in the banners' process
    }
    return webView_;
}

void IndigoAdBrowserViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::mainScreen().applicationFrame());
    root->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    root->setBackgroundColor(gfx::Color::whiteColor());
    webView()->setFrame(root->bounds());
    root->addSubview(webView());
    closeButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    closeButton_->setImage(ui::StretchableImage(closeImage()), ui::kControlStateNormal);
    // 32 points square at the right edge, 3 points from the top; the flexible left and bottom
    // margins keep it in that corner on resize.
    closeButton_->setFrame(gfx::Rect(root->bounds().size.width - 32, 3, 32, 32));
    closeButton_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleBottomMargin);
    closeButton_->addTarget(this, ui::Control::Action([this](ui::Control&, ui::Event*) { dismiss(); }),
                            ui::kControlEventTouchUpInside);
    root->addSubview(closeButton_);
    setView(root);
}

// Loads the address from the constructor or setUrl, now that the web view exists.
void IndigoAdBrowserViewController::viewDidLoad() { loadURL(url_); }

void IndigoAdBrowserViewController::loadURL(const std::optional<fnd::URL>& url) {
    url_ = url;
    // The address is stored even before the view loads; viewDidLoad then loads it.
    if (!url || !isViewLoaded()) return;
    // A disallowed address is dropped without a word.
    if (mediatorAdURLDecision(*url) != AdURLDecision::Allow) return;
    if (!userAgent_) {
        webView()->loadRequest(fnd::URLRequest(*url));
        return;
    }
    fnd::URLRequest request(*url);
    request.setValue(*userAgent_, "User-Agent");
    // Pages above kMaxPageBytes (2 MiB) are cut off by the connection.
    request.setMaximumResponseLength(kMaxPageBytes);
    receivedData_.clear();
    // Only one fetch at a time may feed receivedData_.
    if (connection_) connection_->cancel();
    connection_ = fnd::URLConnection::make(
        request, std::dynamic_pointer_cast<IndigoAdBrowserViewController>(shared_from_this()));
}

void IndigoAdBrowserViewController::loadData(const fnd::Data& data, const std::string& mimeType,
                                             const std::string& encoding, const std::optional<fnd::URL>& baseURL) {
    // The view is asked for first so that loadView has run and the web view is sized and in place
    // before data goes into it.
    view();
    // An empty MIME type defaults to "text/html", and an empty encoding to "utf-8".
    webView()->loadData(std::string(data.begin(), data.end()), mimeType.empty() ? "text/html" : mimeType,
                        encoding.empty() ? "utf-8" : encoding, baseURL);
}

void IndigoAdBrowserViewController::dismiss() {
    // With a delegate, the delegate does all the closing: neither the status bar nor the dismissal
    // is handled here.
    if (delegate_) {
        delegate_->indigoAdBrowserControllerDidDismiss(*this);
        return;
    }
    // exchange clears the flag, so the status bar is shown again at most once.
    if (std::exchange(showStatusBarOnClose_, false)) ui::Application::shared().setStatusBarHidden(false, true);
    if (auto* presenter = presentingViewController()) presenter->dismissModalViewController(false);
}

bool IndigoAdBrowserViewController::webViewShouldStartLoadWithRequest(ui::WebView& page, const fnd::URLRequest& request,
                                                                      ui::WebViewNavigationType type) {
    const fnd::URL& target = request.url();
    // The page leaves the application only on the user's touch.
    if (type == ui::WebViewNavigationType::LinkClicked && isDeviceSupported(target)) {
        if (mediatorPageMayOpen(page, target.absoluteString())) mediatorOpenAdURL(target.absoluteString());
        return false;
    }
    const std::string scheme = target.scheme();
    // Pages given as data load under their base address; anything else must be the web.
    if (scheme == "about" || scheme == "data") return type != ui::WebViewNavigationType::LinkClicked;
    // Any other address the mediator does not allow is offered to the outside opener and never
    // loaded inline.
    if (mediatorAdURLDecision(target) != AdURLDecision::Allow) {
        if (mediatorPageMayOpen(page, target.absoluteString())) mediatorOpenAdURL(target.absoluteString());
        return false;
    }
    return true;
}

std::optional<fnd::URLRequest> IndigoAdBrowserViewController::willSendRequest(fnd::URLConnection&,
                                                                              const fnd::URLRequest& request,
                                                                              const fnd::URLResponse*) {
    // Each request and redirect is checked, and a disallowed one gets nullopt. Accepted redirects
    // update url_, so the base address later comes from the final address.
    if (mediatorAdURLDecision(request.url()) != AdURLDecision::Allow) return std::nullopt;
    url_ = request.url();
    return request;
}

void IndigoAdBrowserViewController::didReceiveResponse(fnd::URLConnection&,
                                                       const std::shared_ptr<const fnd::URLResponse>& response) {
    if (response) {
        // Kept for loadData; without a response the earlier values stay.
        mimeType_ = response->mimeType();
        textEncodingName_ = response->textEncodingName();
    }
    // A new response, such as one after a redirect, restarts the body.
    receivedData_.clear();
}

void IndigoAdBrowserViewController::didReceiveData(fnd::URLConnection&, const fnd::Data& data) {
    receivedData_.insert(receivedData_.end(), data.begin(), data.end());
}

void IndigoAdBrowserViewController::didFinishLoading(fnd::URLConnection&) {
    connection_.reset();
    loadData(receivedData_, mimeType_.value_or(""), textEncodingName_.value_or(""),
             url_ ? baseURLOf(*url_) : std::nullopt);
    receivedData_.clear();
}

void IndigoAdBrowserViewController::didFailWithError(fnd::URLConnection&, const fnd::Error&) {
    // A failed fetch shows nothing; the web view keeps what it had.
    connection_.reset();
    receivedData_.clear();
}

}  // namespace korvane
