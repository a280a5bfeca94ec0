/*
 * A small modal browser for ad click-throughs. viewDidLoad builds a 44-point bar with Back and
 * Done over a web view, and loads url_ only when mediatorAdURLDecision allows it. The web view's
 * callbacks then drive the network spinner, the bar's title and whether Back is enabled.
 * setSpinning records in spinning_ that this controller turned the shared indicator on, so it is
 * switched off only once. done posts the close notice and then asks the presenter to dismiss the
 * browser.
 */
#include "Mediator/Coral/BrowserViewController.h"

#include "Mediator/MediatorServices.h"
#include "dialogs/AlertUtils.h"
#include "fnd/Localization.h"
#include "fnd/NotificationCenter.h"
#include "fnd/URLError.h"
#include "fnd/URLRequest.h"
#include "ui/Application.h"
#include "ui/Screen.h"

namespace korvane {

BrowserViewController::~BrowserViewController() {
    // The delegate is cleared first, so stopping the load reports nothing back to an object that
    // is being destroyed.
    if (webView_) {
        webView_->setDelegate(nullptr);
        webView_->stopLoading();
    }
    setSpinning(false);
}

void BrowserViewController::setSpinning(bool on) {
    // Only a change reaches the application. Repeated start or finish callbacks flip the shared
    // indicator once, and off is never sent for a spinner this controller didn't turn on.
    if (spinning_ == on) return;
    spinning_ = on;
    ui::Application::shared().setNetworkActivityIndicatorVisible(on);
}

void BrowserViewController::viewDidDisappear(bool) {
    // Closed by anyone (Coral closes it on the way back from the background): a load still
    // going ends with the page, and so does its spinner.
    if (webView_) webView_->stopLoading();
    setSpinning(false);
}

void BrowserViewController::viewDidLoad() {
    const gfx::Rect app = ui::Screen::mainScreen().applicationFrame();
    view()->setBackgroundColor(gfx::Color::white(0.2));
    bar_ = std::make_shared<ui::NavigationBar>(gfx::Rect(0, 0, app.size.width, 44));
    bar_->setBarStyle(ui::BarStyle::Black);
    bar_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    item_ = std::make_shared<ui::NavigationItem>("loading..");
    backButton_ = ui::BarButtonItem::withTitle(fnd::L("Back"), ui::BarButtonItemStyle::Bordered,
                                               [this](ui::BarButtonItem&) { back(); });
    // Back stays disabled until a finished page reports that it can go back.
    backButton_->setEnabled(false);
    item_->setLeftBarButtonItem(backButton_);
    item_->setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [this](ui::BarButtonItem&) { done(); }));
    bar_->pushNavigationItem(item_);
    view()->addSubview(bar_);
    // The web view fills what the bar leaves: an application frame of 320 x 460 gives a view at y
    // 44 of 320 x 416.
    webView_ = std::make_shared<ui::WebView>(gfx::Rect(0, 44, app.size.width, app.size.height - 44));
    webView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    webView_->setScalesPageToFit(true);
    webView_->setProcessGroup(ui::kAdStripProcessGroup);  // in the banners' process
    webView_->setDelegate(this);
    view()->addSubview(webView_);
    // With no address, or one that mediatorAdURLDecision doesn't allow, the page stays blank.
    if (url_ && mediatorAdURLDecision(*url_) == AdURLDecision::Allow) webView_->loadRequest(fnd::URLRequest(*url_));
}

void BrowserViewController::done() {
    fnd::NotificationCenter::defaultCenter().post(kCoralCloseBrowserNotification);
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    // Without a presenting controller nothing is dismissed, but the close notice has already gone
    // out.
    if (auto* presenter = presentingViewController()) presenter->dismissModalViewController(true);
}

void BrowserViewController::back() {
    // Does nothing while the button is disabled.
    if (backButton_ && backButton_->isEnabled() && webView_) webView_->goBack();
}

bool BrowserViewController::webViewShouldStartLoadWithRequest(ui::WebView& page, const fnd::URLRequest& request,
                                                              ui::WebViewNavigationType) {
    const std::string text = request.url().absoluteString();
    // A store link leaves the application, on the user's touch only; only web pages load here.
    if ((text.size() >= 13 && text.compare(7, 6, "itunes") == 0) || mediatorAdURLDecision(request.url()) != AdURLDecision::Allow) {
        // mediatorPageMayOpen decides whether the page may send the address out. Either way, the
        // web view never loads it.
        if (mediatorPageMayOpen(page, text)) mediatorOpenAdURL(text);
        return false;
    }
    return true;
}

void BrowserViewController::webViewDidStartLoad(ui::WebView&) {
    setSpinning(true);
}

void BrowserViewController::pageFinished(const std::string& title, bool canGoBack) {
    setSpinning(false);
    if (item_) item_->setTitle(title);
    if (backButton_) backButton_->setEnabled(canGoBack);
}

void BrowserViewController::webViewDidFinishLoad(ui::WebView& view) {
    // The title comes from running document.title inside the page.
    pageFinished(view.stringByEvaluatingJavaScriptFromString("document.title"), view.canGoBack());
}

void BrowserViewController::webViewDidFailLoadWithError(ui::WebView&, const fnd::Error& error) {
    setSpinning(false);
    // Cancelled loads show nothing. Other URL-loading errors reach the user as an alert, and
    // errors from any other domain only stop the spinner.
    if (error.domain == fnd::kURLErrorDomain && error.code != static_cast<int>(fnd::URLErrorCode::Cancelled))
        showAlert("", error.localizedDescription());
}

}  // namespace korvane
