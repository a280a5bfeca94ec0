/*
 * Shows an ad's web page in a browser screen whose private state sits in
 * TealBrowserControllerPrivate. The web view and toolbar are built on the first viewWillAppear. A
 * load asked for before that is kept and started once the web view exists. Toolbar items call back
 * into the controller through weak references. refreshToolbar changes which buttons are enabled
 * and swaps the reload button for a spinner to match the web view's loading state.
 */
#include "TealBrowserController.h"

#include "TealIdentifierUtilities.h"
#include "TealIntrinsicImages.h"
#include "TealOpener.h"
#include "TealStatistics.h"
#include "TealWebViewDelegate.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BarButtonItem.h"
#include "fnd/Trace.h"
#include "ui/Device.h"
#include "ui/Toolbar.h"
#include "ui/WebView.h"

namespace korvane {

TealBrowserControllerPrivate::~TealBrowserControllerPrivate() {
    // The web view can outlive this struct, since the view tree may still hold it. Clearing its
    // delegate stops it from calling a delegate object that is being freed.
    if (webView) webView->setDelegate(nullptr);
}

std::shared_ptr<TealBrowserController> TealBrowserController::make() {
    // The constructor is protected, so std::make_shared cannot reach it, and new is used instead.
    return std::shared_ptr<TealBrowserController>(new TealBrowserController());
}

TealBrowserController::TealBrowserController() : TealViewController(std::make_shared<TealBrowserControllerPrivate>()) {}

TealBrowserControllerPrivate& TealBrowserController::vars() const {
    return static_cast<TealBrowserControllerPrivate&>(privateData());
}

void TealBrowserController::openInSafari() {
    TealOpener opener;
    opener.setDelegateManager(delegateManager());
    ui::WebView* web = webView();
    // The page's current request URL is opened outside the app. With no request, the opener is
    // given no URL.
    opener.openApp(web && web->request() ? std::optional<fnd::URL>(web->request()->url()) : std::nullopt);
    TealStatistics::sharedStatistics().setBreakOutToSafari();
}

void TealBrowserController::reload() {
    if (ui::WebView* web = webView()) web->reload();
}

void TealBrowserController::stop() {
    if (ui::WebView* web = webView()) web->stopLoading();
}

void TealBrowserController::forward() {
    ui::WebView* web = webView();
    if (web && web->canGoForward()) web->goForward();
}

void TealBrowserController::back() {
    ui::WebView* web = webView();
    if (web && web->canGoBack()) web->goBack();
}

void TealBrowserController::load(const std::optional<fnd::URL>& url, const std::optional<fnd::URL>& referringURL) {
    // With no URL, nothing loads and no pending load is stored.
    if (!url) return;
    if (ui::WebView* web = webView()) {
        fnd::URLRequest request(*url);
        // The referrer goes only on this one request as its Referer header.
        if (referringURL) request.setValue(referringURL->absoluteString(), "Referer");
        // Only the first 120 characters of the URL are logged.
        fnd::adTrace("teal browser %p loads %s", static_cast<void*>(this), url->absoluteString().substr(0, 120).c_str());
        web->loadRequest(request);
        return;
    }
    fnd::adTrace("teal browser %p keeps %s until it appears", static_cast<void*>(this),
                 url->absoluteString().substr(0, 120).c_str());
    // Before the view appears there is no web view, so the URL waits here. A later call replaces
    // it, and viewWillAppear starts it.
    vars().urlToLoad = url;
    vars().referringURLToLoad = referringURL;
}

std::shared_ptr<ui::BarButtonItem> TealBrowserController::buttonWithImage(gfx::ImagePtr image, const std::string& name,
                                                                          int width, bool enabled,
                                                                          void (TealBrowserController::*action)()) {
    // The controller owns its toolbar items, so the closure holds only a weak reference to avoid a
    // cycle. Once the controller is gone, a tap does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto item = ui::BarButtonItem::withImage(std::move(image), ui::BarButtonItemStyle::Plain,
                                             [weak, action](ui::BarButtonItem&) {
                                                 if (auto self = weak.lock())
                                                     (static_cast<TealBrowserController*>(self.get())->*action)();
                                             });
    item->setWidth(width);
    item->setEnabled(enabled);
    // The map is keyed by raw item pointers. These stay valid because the private struct keeps the
    // items alive.
    vars().accessibilityLabels[item.get()] = name;
    return item;
}

void TealBrowserController::createToolbarButtons() {
    TealBrowserControllerPrivate& v = vars();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Makes the same weak-reference tap closure for system items, which have no image.
    auto call = [weak](void (TealBrowserController::*action)()) {
        return [weak, action](ui::BarButtonItem&) {
            if (auto self = weak.lock()) (static_cast<TealBrowserController*>(self.get())->*action)();
        };
    };
    v.flexibleSpaceButton = ui::BarButtonItem::flexibleSpace();
    // Back and Forward start disabled, and refreshToolbar enables them from the web view's
    // history.
    v.backButton = buttonWithImage(TealIntrinsicImages::browserBackButton(), "Back", 27, false, &TealBrowserController::back);
    v.forwardButton =
        buttonWithImage(TealIntrinsicImages::browserForwardButton(), "Forward", 27, false, &TealBrowserController::forward);
    v.spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    v.spinner->setFrame(gfx::Rect(0, 0, 20, 20));
    v.spinner->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin);
    v.spinnerContainingButton = ui::BarButtonItem::withCustomView(v.spinner);
    v.spinnerContainingButton->setWidth(20);
    vars().accessibilityLabels[v.spinnerContainingButton.get()] = "Spinner";
    v.reloadButton = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Refresh, call(&TealBrowserController::reload));
    v.reloadButton->setWidth(27);
    vars().accessibilityLabels[v.reloadButton.get()] = "Reload";
    v.safariButton =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Action, call(&TealBrowserController::openInSafari));
    v.safariButton->setWidth(27);
    // View in Safari stays off until a page has finished loading.
    v.safariButton->setEnabled(false);
    vars().accessibilityLabels[v.safariButton.get()] = "View in Safari";
    v.doneButton =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, call(&TealBrowserController::relinquishScreen));
    v.doneButton->setStyle(ui::BarButtonItemStyle::Done);
    vars().accessibilityLabels[v.doneButton.get()] = "Done";
}

std::string TealBrowserController::accessibilityLabel(const ui::BarButtonItem* item) const {
    auto it = vars().accessibilityLabels.find(item);
    // Items with no label, such as the flexible spaces, give an empty string.
    return it == vars().accessibilityLabels.end() ? std::string() : it->second;
}

void TealBrowserController::refreshToolbar() {
    TealBrowserControllerPrivate& v = vars();
    ui::WebView* web = webView();
    // Before viewWillAppear has built the web view and toolbar, there is nothing to update.
    if (!web || !v.toolbar) return;
    v.backButton->setEnabled(web->canGoBack());
    v.forwardButton->setEnabled(web->canGoForward());
    std::shared_ptr<ui::BarButtonItem> middle;
    // While loading, the middle slot shows the spinning indicator and Safari is disabled.
    // Otherwise the middle slot shows Reload and Safari is enabled.
    if (web->isLoading()) {
        v.spinner->startAnimating();
        middle = v.spinnerContainingButton;
        v.safariButton->setEnabled(false);
    } else {
        v.spinner->stopAnimating();
        middle = v.reloadButton;
        v.safariButton->setEnabled(true);
    }
    // One flexible space item stands in every gap, as the toolbar allows.
    std::vector<std::shared_ptr<ui::BarButtonItem>> items{
        v.backButton, ui::BarButtonItem::flexibleSpace(), v.forwardButton, ui::BarButtonItem::flexibleSpace(), middle,
        ui::BarButtonItem::flexibleSpace(), v.safariButton, ui::BarButtonItem::flexibleSpace(), v.doneButton};
    // Order on the bar: Back, Forward, spinner or Reload, View in Safari, Done.
    v.toolbar->setItems(items, false);
}

void TealBrowserController::viewWillAppear(bool animated) {
    TealViewController::viewWillAppear(animated);
    TealBrowserControllerPrivate& v = vars();
    fnd::adTrace("teal browser %p will appear (web view made before %d)", static_cast<void*>(this), v.webView != nullptr);
    // The views are built only on the first appearance. Later appearances keep the existing web
    // view and toolbar.
    if (v.webView) return;
    ui::View& root = *view();
    gfx::Rect bounds = root.bounds();
    double toolbarHeight = 44;
    unsigned webMask = ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight;
    unsigned barMask = ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleTopMargin |
                       ui::kAutoresizingFlexibleBottomMargin;
    // On a pad the toolbar is always 44 points high. On a phone it is 30 in landscape and 44 in
    // portrait, and the masks let the web view's bottom margin and the toolbar's height change.
    if (ui::Device::currentDevice().userInterfaceIdiom() != ui::UserInterfaceIdiom::Pad) {
        toolbarHeight = TealIdentifierUtilities::sharedInstance().isOrientationLandscape() ? 30 : 44;
        webMask |= ui::kAutoresizingFlexibleBottomMargin;
        barMask |= ui::kAutoresizingFlexibleHeight;
    }
    // Example: a 320 by 480 portrait phone view gets a 320 by 436 web view, and the toolbar at y
    // 436 is 44 high.
    v.webView = std::make_shared<ui::WebView>(gfx::Rect(0, 0, bounds.size.width, bounds.size.height - toolbarHeight));
    v.webView->setAutoresizingMask(webMask);
    v.webView->setScalesPageToFit(true);
    root.addSubview(v.webView);
    v.webView->setAllowsInlineMediaPlayback(true);
    v.webView->setMediaPlaybackRequiresUserAction(false);
    // All bits set switches on every data detector type.
    v.webView->setDataDetectorTypes(~0u);
    v.webViewDelegate = std::make_unique<TealBrowserWebViewDelegate>(this);
    v.webViewDelegate->setViewController(this);
    v.webView->setDelegate(v.webViewDelegate.get());
    if (v.urlToLoad) {
        std::optional<fnd::URL> url = v.urlToLoad, referrer = v.referringURLToLoad;
        // The pending load is cleared before load is called. The web view now exists, so load
        // sends the request instead of storing it again.
        v.urlToLoad.reset();
        v.referringURLToLoad.reset();
        load(url, referrer);
    }
    v.toolbar = std::make_shared<ui::Toolbar>(gfx::Rect(0, bounds.size.height - toolbarHeight, bounds.size.width, toolbarHeight));
    v.toolbar->setAutoresizingMask(barMask);
    v.toolbar->setTintColor(gfx::Color::black());
    root.addSubview(v.toolbar);
    // The buttons are made only after the toolbar exists, and refreshToolbar then puts them on it
    // to match the current web view state.
    createToolbarButtons();
    refreshToolbar();
}

}  // namespace korvane
