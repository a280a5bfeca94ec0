/*
 * Builds and runs a modal in-app browser screen. The registered builder creates the page view and
 * the toolbar, stores them in the controller's public outlets and wires each toolbar button to a
 * controller method through a raw pointer. viewDidLoad splits the toolbar items into a loading set
 * without reload and a loaded set without stop. The web view's delegate callbacks swap between the
 * two sets and enable buttons as a load starts and ends. Every navigation request is first checked
 * with mediatorAdURLDecision, and the controller recorded by presentWithController later dismisses
 * the screen and decides rotation.
 */
#include "Mediator/MediatorWebBrowserController.h"

#include <algorithm>

#include "Mediator/MediatorBackButton.h"
#include "Mediator/MediatorServices.h"
#include "fnd/Log.h"
#include "fnd/NotificationCenter.h"
#include "fnd/Strings.h"
#include "fnd/URLRequest.h"
#include "ui/Application.h"
#include "ui/Interface.h"
#include "ui/Orientation.h"
#include "ui/Screen.h"

namespace korvane {

namespace {

// One toolbar height serves both the first frames built in buildBrowser and every later layout, so
// the two agree.
constexpr double kAdBrowserToolbarHeight = 44;

// The screen's view: the page over the toolbar. Presented over a screen laid over the whole
// screen (the reader), it lies under a shown status bar too: the page then starts below the bar.
class AdBrowserView final : public ui::View {
public:
    explicit AdBrowserView(const gfx::Rect& frame) : ui::View(frame) {
        // Lays out again whenever the status bar frame changes, because statusBarRoomAbove feeds
        // the page's top edge. The token is kept for removal in the destructor.
        statusBarToken_ = fnd::NotificationCenter::defaultCenter().addObserver(
            ui::kApplicationDidChangeStatusBarFrameNotification, nullptr,
            [this](const fnd::Notification&) { setNeedsLayout(); });
    }
    // The observer's block captures this, so it must be removed before the view goes away.
    ~AdBrowserView() override { fnd::NotificationCenter::defaultCenter().removeObserver(statusBarToken_); }

    void layoutSubviews() override {
        const gfx::Size size = bounds().size;
        // Say the height is 480 with 20 points of status-bar room: the page spans 20 to 436 and
        // the toolbar 436 to 480. The max keeps the page height at 0 when the view is shorter than
        // the bar plus the room.
        const double top = ui::statusBarRoomAbove(size.height), barTop = size.height - kAdBrowserToolbarHeight;
        for (const auto& view : subviews()) {
            // Subviews are told apart by their dynamic type; a subview of any other kind keeps its
            // frame.
            if (dynamic_cast<ui::Toolbar*>(view.get()))
                view->setFrame(gfx::Rect(0, barTop, size.width, kAdBrowserToolbarHeight));
            else if (dynamic_cast<ui::WebView*>(view.get()))
                view->setFrame(gfx::Rect(0, top, size.width, std::max(0.0, barTop - top)));
        }
    }

private:
    fnd::NotificationCenter::Token statusBarToken_ = 0;
};

// The interface file: a web view over a toolbar; the reload and stop buttons at 4 and 5.
void buildBrowser(MediatorWebBrowserController& owner) {
    // Frames start at the origin. The page begins at y 0 here, and AdBrowserView's layout later
    // moves it below the status bar when needed.
    const gfx::Rect frame(gfx::Point(0, 0), ui::Screen::mainScreen().applicationFrame().size);
    auto root = std::make_shared<AdBrowserView>(frame);
    root->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    root->setBackgroundColor(gfx::Color::whiteColor());
    const double barHeight = kAdBrowserToolbarHeight;
    owner.webView = std::make_shared<ui::WebView>(gfx::Rect(0, 0, frame.size.width, frame.size.height - barHeight));
    owner.webView->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    owner.webView->setScalesPageToFit(true);
    owner.webView->setProcessGroup(ui::kAdStripProcessGroup);  // in the banners' process
    // The controller is the web view's delegate; the destructor and viewWillAppear clear this
    // before letting a web view go.
    owner.webView->setDelegate(&owner);
    owner.toolBar = std::make_shared<ui::Toolbar>(gfx::Rect(0, frame.size.height - barHeight, frame.size.width, barHeight));
    owner.toolBar->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleTopMargin);
    owner.toolBar->setBarStyle(ui::BarStyle::Black);
    // Button actions capture a plain pointer to the controller, so the buttons the controller owns
    // hold no shared reference back to it.
    MediatorWebBrowserController* o = &owner;
    owner.backButton = MediatorBackButton::make([o](ui::BarButtonItem&) { o->back(); });
    owner.forwardButton = MediatorBackButton::make([o](ui::BarButtonItem&) { o->forward(); }, true);
    owner.reloadButton = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Refresh, [o](ui::BarButtonItem&) { o->reload(); });
    owner.stopButton = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Stop, [o](ui::BarButtonItem&) { o->stop(); });
    owner.linkOutButton = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Action, [o](ui::BarButtonItem&) { o->linkOut(); });
    owner.closeButton = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [o](ui::BarButtonItem&) { o->close(); });
    auto space = [] { return ui::BarButtonItem::flexibleSpace(); };
    // This order fixes the header's positions: back at 0, forward at 2, reload at 4, stop at 5,
    // link-out at 7 and close at 9, with flexible spaces at 1, 3, 6 and 8. viewDidLoad relies on
    // kReload and kStop matching it.
    owner.toolBar->setItems({owner.backButton, space(), owner.forwardButton, space(), owner.reloadButton,
                             owner.stopButton, space(), owner.linkOutButton, space(), owner.closeButton});
    root->addSubview(owner.webView);
    root->addSubview(owner.toolBar);
    owner.setView(root);
}

// Registered under the same name the constructor hands to ui::ViewController, which ties this
// builder to the controller.
ui::InterfaceRegistration browserFile("MediatorWebBrowser", &buildBrowser);

}  // namespace

MediatorWebBrowserController::MediatorWebBrowserController() : ui::ViewController("MediatorWebBrowser") {}

MediatorWebBrowserController::~MediatorWebBrowserController() {
    // The delegate is detached before stopping, so a stop callback cannot reach a controller being
    // destroyed.
    if (webView) {
        webView->setDelegate(nullptr);
        webView->stopLoading();
    }
}

void MediatorWebBrowserController::viewDidLoad() {
    // Without a built toolbar, both button lists keep their old contents.
    if (!toolBar) return;
    const auto& items = toolBar->items();
    loadingButtons.clear();
    loadedButtons.clear();
    // With the ten items built above, the loading set holds nine (stop but not reload) and the
    // loaded set holds nine (reload but not stop).
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != kReload) loadingButtons.push_back(items[i]);
        if (i != kStop) loadedButtons.push_back(items[i]);
    }
}

void MediatorWebBrowserController::viewWillAppear(bool) {
    // Shown again: a fresh web view, so the last ad's page does not flash up.
    if (webView && webView->request()) {
        // The replacement copies the old view's frame, tag, autoresizing mask and process group.
        // It is inserted above the old view before that one is removed, so it keeps its place
        // among its siblings.
        auto fresh = std::make_shared<ui::WebView>(webView->frame());
        fresh->setTag(webView->tag());
        fresh->setAutoresizingMask(webView->autoresizingMask());
        fresh->setDelegate(this);
        fresh->setScalesPageToFit(true);
        fresh->setProcessGroup(webView->processGroup());
        ui::View* parent = webView->superview();
        // The old view's delegate is cleared and its load stopped first, so none of its callbacks
        // reach this controller afterwards.
        webView->setDelegate(nullptr);
        webView->stopLoading();
        if (parent) parent->insertSubviewAbove(fresh, webView.get());
        webView->removeFromSuperview();
        webView = fresh;
    }
    // Nothing is loading yet, so the screen starts from the loaded set, with reload shown and stop
    // hidden.
    if (toolBar) toolBar->setItems(loadedButtons);
    // Shown again from elsewhere, the same size may lie under the status bar or not.
    view()->setNeedsLayout();
}

void MediatorWebBrowserController::viewDidDisappear(bool) {
    // Reported on every disappearance, not only on a close through the button.
    if (delegate_) delegate_->webBrowserClosed(*this);
}

bool MediatorWebBrowserController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    // While a presenter is recorded, rotation follows that presenter's answer.
    return presenting_ ? presenting_->shouldAutorotateToInterfaceOrientation(orientation)
                       : ui::ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

void MediatorWebBrowserController::presentWithController(ui::ViewController* controller, int transition) {
    // Stored even when null, which clears the presenter used by close and rotation.
    presenting_ = controller;
    if (!controller) return;
    // For example, transition 7 gives a cross-dissolve, 2 gives a horizontal flip, and 0 or 3 give
    // cover vertical.
    setModalTransitionStyle(transition == 7                     ? ui::ModalTransitionStyle::CrossDissolve
                            : transition == 1 || transition == 2 ? ui::ModalTransitionStyle::FlipHorizontal
                                                                 : ui::ModalTransitionStyle::CoverVertical);
    controller->presentModalViewController(shared_from_this(), true);
}

void MediatorWebBrowserController::loadURL(const fnd::URL& url) {
    // Calling view() makes sure the interface is built, so webView exists before the request is
    // sent. If it is still null, the URL is dropped.
    view();
    if (webView) webView->loadRequest(fnd::URLRequest(url));
}

bool MediatorWebBrowserController::webViewShouldStartLoadWithRequest(ui::WebView&, const fnd::URLRequest& request,
                                                                     ui::WebViewNavigationType) {
    // Only Allow lets the web view load. Both other decisions pass the address to
    // mediatorOpenAdURL and keep the current page.
    switch (mediatorAdURLDecision(request.url())) {
    case AdURLDecision::Allow:
        return true;
    case AdURLDecision::Confirm:
    case AdURLDecision::Refuse:
        // A mail link goes to the mail program after a confirmation; the rest is refused.
        mediatorOpenAdURL(request.url().absoluteString());
        return false;
    }
    // Reached only for a decision value outside the listed cases.
    return false;
}

void MediatorWebBrowserController::webViewDidStartLoad(ui::WebView&) {
    // Swaps to the loading set, so stop takes reload's place, and disables navigation until
    // endOfLoad runs.
    ui::Application::shared().setNetworkActivityIndicatorVisible(true);
    if (toolBar) toolBar->setItems(loadingButtons);
    if (forwardButton) forwardButton->setEnabled(false);
    if (backButton) backButton->setEnabled(false);
    if (reloadButton) reloadButton->setEnabled(false);
    if (stopButton) stopButton->setEnabled(true);
}

// Shared by success and failure, so a failed load also restores the loaded set and hides the
// network indicator.
void MediatorWebBrowserController::endOfLoad() {
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    if (toolBar) toolBar->setItems(loadedButtons);
    // Back and forward are only ever enabled here; webViewDidStartLoad already disabled them.
    if (webView && forwardButton && webView->canGoForward()) forwardButton->setEnabled(true);
    if (webView && backButton && webView->canGoBack()) backButton->setEnabled(true);
    if (reloadButton) reloadButton->setEnabled(true);
    if (stopButton) stopButton->setEnabled(false);
    // Link-out is enabled once a request exists, and nothing in this file disables it again.
    if (linkOutButton && webView && webView->request()) linkOutButton->setEnabled(true);
}

void MediatorWebBrowserController::webViewDidFinishLoad(ui::WebView&) { endOfLoad(); }

void MediatorWebBrowserController::webViewDidFailLoadWithError(ui::WebView&, const fnd::Error&) { endOfLoad(); }

void MediatorWebBrowserController::forward() {
    if (webView) webView->goForward();
}
void MediatorWebBrowserController::back() {
    if (webView) webView->goBack();
}
void MediatorWebBrowserController::stop() {
    if (webView) webView->stopLoading();
}
void MediatorWebBrowserController::reload() {
    if (webView) webView->reload();
}

void MediatorWebBrowserController::linkOut() {
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    // Opens the address of the web view's current request, which the web view keeps after
    // redirects or link taps.
    if (webView && webView->request()) mediatorOpenAdURL(webView->request()->url().absoluteString());
}

void MediatorWebBrowserController::close() {
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    // Dismissal goes through the presenter recorded by presentWithController. Without one, close
    // only hides the indicator.
    if (presenting_) presenting_->dismissModalViewController(true);
}

}  // namespace korvane
