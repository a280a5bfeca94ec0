/*
 * Builds the full-screen HTML ad's screen. Content given through loadHTML, load or
 * showLoadedWebView waits in the private data until viewWillAppear builds the web view; after that
 * it loads at once. viewWillAppear either adopts a web view that was already loaded or makes a new
 * one, installs a TealWebAppWebViewDelegate that points back at this screen, and adds the close
 * button. While the page is not yet loaded it also adds a centred spinner. The delegate later
 * marks the page loaded and drops the spinner; viewDidAppear queues "onshow" through it, and
 * viewDidDisappear sends "onhide" into the page.
 */
#include "TealWebAppViewController.h"

#include "TealIntrinsicImages.h"
#include "TealNotification.h"
#include "TealStatistics.h"
#include "TealWebViewDelegate.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/WebView.h"

namespace korvane {

// The delegate is owned here and dies with this object, but the web views are shared and may
// outlive it, so both are detached from it first.
TealWebAppViewControllerPrivate::~TealWebAppViewControllerPrivate() {
    for (ui::WebView* web : {webView.get(), webViewToShow.get()})
        if (web) web->setDelegate(nullptr);
}

std::shared_ptr<TealWebAppViewController> TealWebAppViewController::make() {
    // Uses new rather than std::make_shared because the constructor is protected.
    return std::shared_ptr<TealWebAppViewController>(new TealWebAppViewController());
}

TealWebAppViewController::TealWebAppViewController()
    : TealViewController(std::make_shared<TealWebAppViewControllerPrivate>()) {
    // The spinner exists from construction; viewWillAppear shows it unless the page is already
    // loaded by then.
    vars().loadingSpinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
}

TealWebAppViewControllerPrivate& TealWebAppViewController::vars() const {
    return static_cast<TealWebAppViewControllerPrivate&>(privateData());
}

void TealWebAppViewController::loadHTML(const std::string& html, const std::optional<fnd::URL>& baseURL) {
    std::optional<fnd::URL> base = baseURL;
    if (base && base->scheme() == "file") base.reset();
    if (ui::WebView* web = webView()) {
        web->loadHTMLString(html, base);
        return;
    }
    // Before the view exists, this replaces any earlier pending HTML. A pending URL still takes
    // precedence in viewWillAppear.
    vars().htmlToLoad = html;
    vars().htmlBaseURLToLoad = base;
}

void TealWebAppViewController::load(const std::optional<fnd::URL>& url) {
    // A missing URL is ignored and leaves any pending load as it is.
    if (!url) return;
    if (ui::WebView* web = webView()) {
        web->loadRequest(fnd::URLRequest(*url));
        return;
    }
    vars().urlToLoad = url;
}

void TealWebAppViewController::showLoadedWebView(std::shared_ptr<ui::WebView> webView) {
    TealWebAppViewControllerPrivate& v = vars();
    // Ignored for null, and ignored once the screen has its own web view.
    if (!webView || v.webView) return;
    v.urlToLoad.reset();
    v.htmlToLoad.reset();
    v.htmlBaseURLToLoad.reset();
    // The page runs on meanwhile: its navigations are decided from now on.
    installWebViewDelegate(*webView);
    v.webViewToShow = std::move(webView);
}

void TealWebAppViewController::installWebViewDelegate(ui::WebView& webView) {
    TealWebAppViewControllerPrivate& v = vars();
    // Each call makes a new delegate and destroys any earlier one owned here. The view gets only a
    // raw pointer, valid while this data holds the delegate. setViewController keeps a weak
    // reference, which works because make() puts this screen in a shared_ptr.
    v.webViewDelegate = std::make_unique<TealWebAppWebViewDelegate>(this);
    v.webViewDelegate->setViewController(this);
    webView.setDelegate(v.webViewDelegate.get());
}

void TealWebAppViewController::removeLoadingSpinner() {
    // The pointer is reset as well, so later calls and later viewWillAppear calls add no spinner.
    if (vars().loadingSpinner) vars().loadingSpinner->removeFromSuperview();
    vars().loadingSpinner.reset();
}

void TealWebAppViewController::viewDidDisappear(bool animated) {
    // Ends the page-load timings started by the delegates. "onhide" is sent into the page after
    // the base class has handled the disappearance.
    TealStatistics::sharedStatistics().endTimingNamed("plpd");
    TealStatistics::sharedStatistics().endTimingNamed("pcl");
    TealViewController::viewDidDisappear(animated);
    TealNotificationCenter::postJSNotification("onhide", std::nullopt, webView());
}

void TealWebAppViewController::viewDidAppear(bool animated) {
    // Read before the base class handles the appearance. If interaction was already enabled, no
    // "onshow" is queued.
    bool repeated = view()->isUserInteractionEnabled();
    TealViewController::viewDidAppear(animated);
    // setPendingOnShow sends at once if the page has finished loading; otherwise
    // webViewDidFinishLoad sends it.
    if (!repeated && webViewDelegate()) webViewDelegate()->setPendingOnShow(true);
}

void TealWebAppViewController::viewWillAppear(bool animated) {
    TealViewController::viewWillAppear(animated);
    TealWebAppViewControllerPrivate& v = vars();
    // Builds the content only on the first appearance; later appearances keep the existing web
    // view.
    if (v.webView) return;
    ui::View& root = *view();
    gfx::Rect bounds = root.bounds();
    if (v.webViewToShow) {
        // An adopted view is taken from its old superview, sized to the screen and unhidden. It
        // counts as loaded if it is not still loading, which removes the spinner below.
        v.webView = std::move(v.webViewToShow);
        v.webView->removeFromSuperview();
        v.webView->setFrame(bounds);
        v.webView->setHidden(false);
        v.loaded = !v.webView->isLoading();
    } else {
        v.webView = std::make_shared<ui::WebView>(bounds);
        installWebViewDelegate(*v.webView);
    }
    v.webView->setClipsToBounds(true);
    v.webView->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    v.webView->setScalesPageToFit(true);
    v.webView->setOpaque(false);
    v.webView->setBackgroundColor(gfx::Color::clear());
    root.addSubview(v.webView);
    v.webView->setAllowsInlineMediaPlayback(true);
    v.webView->setMediaPlaybackRequiresUserAction(false);
    v.webView->setMediaPlaybackAllowsAirPlay(true);
    v.webView->setDataDetectorTypes(0);
    // A pending URL is loaded first; pending HTML is loaded only when no URL waits. Each is
    // cleared once handed to the view.
    if (v.urlToLoad) {
        v.webView->loadRequest(fnd::URLRequest(*v.urlToLoad));
        v.urlToLoad.reset();
    } else if (v.htmlToLoad) {
        v.webView->loadHTMLString(*v.htmlToLoad, v.htmlBaseURLToLoad);
        v.htmlToLoad.reset();
        v.htmlBaseURLToLoad.reset();
    }
    gfx::ImagePtr image = TealIntrinsicImages::closeButton();
    v.closeButton = ui::Button::buttonWithType(ui::ButtonType::Custom);
    if (image) v.closeButton->setImage(image);
    v.closeButton->setShowsTouchWhenHighlighted(true);
    v.closeButton->setEnabled(true);
    // Without an image, the button is 25 by 25 at (4,4).
    gfx::Size size = image ? image->size() : gfx::Size(25, 25);
    v.closeButton->setFrame(gfx::Rect(4, 4, size.width, size.height));
    // The close button ends the screen just as the page's "close" message does.
    v.closeButton->addTarget(this, [this](ui::Control&, ui::Event*) { relinquishScreen(); }, ui::kControlEventTouchUpInside);
    root.addSubview(v.closeButton);
    if (v.loaded) removeLoadingSpinner();
    if (v.loadingSpinner) {
        // Centres a 20 by 20 spinner. On a 320 by 480 view it sits at (150,230).
        v.loadingSpinner->setFrame(gfx::Rect((bounds.size.width - 20) / 2, (bounds.size.height - 20) / 2, 20, 20));
        v.loadingSpinner->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin);
        v.loadingSpinner->startAnimating();
        v.webView->addSubview(v.loadingSpinner);
    }
}

}  // namespace korvane
