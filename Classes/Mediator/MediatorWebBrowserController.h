#pragma once
#include <memory>
#include <vector>

#include "fnd/URL.h"
#include "ui/BarButtonItem.h"
#include "ui/Toolbar.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace korvane {

class MediatorWebBrowserController;

class MediatorWebBrowserControllerDelegate {
public:
    virtual ~MediatorWebBrowserControllerDelegate() = default;
    // The screen has disappeared.
    virtual void webBrowserClosed(MediatorWebBrowserController& controller) = 0;
};

// The in-app browser of house and custom ads: a modal screen with a web view over a toolbar
// (back, forward, reload or stop, open outside, close). Ad pages may lead only to http and
// https addresses; a mailto link is offered to the mail program after a confirmation, and any
// other scheme is refused. Main thread only.
class MediatorWebBrowserController : public ui::ViewController, public ui::WebViewDelegate {
public:
    // Toolbar positions of the six buttons.
    enum { kBack = 0, kForward = 2, kReload = 4, kStop = 5, kLinkOut = 7, kClose = 9 };

    MediatorWebBrowserController();
    ~MediatorWebBrowserController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    // Presents the screen over the controller with the transition that suits the banner's
    // animation type (7 cross-dissolve, 1 and 2 flip, else cover vertical).
    void presentWithController(ui::ViewController* controller, int transition);
    void loadURL(const fnd::URL& url);

    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView& view) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) override;

    void forward();
    void back();
    void stop();
    void reload();
    void linkOut();
    void close();

    MediatorWebBrowserControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(MediatorWebBrowserControllerDelegate* d) { delegate_ = d; }
    ui::ViewController* viewControllerForPresenting() const { return presenting_; }

    // Outlets of the interface file "MediatorWebBrowser".
    std::shared_ptr<ui::WebView> webView;
    std::shared_ptr<ui::Toolbar> toolBar;
    std::shared_ptr<ui::BarButtonItem> backButton, forwardButton, reloadButton, stopButton, linkOutButton, closeButton;
    std::vector<std::shared_ptr<ui::BarButtonItem>> loadingButtons;
    std::vector<std::shared_ptr<ui::BarButtonItem>> loadedButtons;

private:
    void endOfLoad();

    MediatorWebBrowserControllerDelegate* delegate_ = nullptr;
    ui::ViewController* presenting_ = nullptr;
};

}  // namespace korvane
