#pragma once
#include <memory>
#include <optional>

#include "fnd/URL.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationBar.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace korvane {

// The notification the Coral browser posts when it closes.
inline constexpr const char* kCoralCloseBrowserNotification = "closeBrowser";

// The Coral banner's small full-screen browser: a bar with "Back" and Done over a web view.
// Closing posts "closeBrowser", on which the banner reloads. Ad pages may lead only to http
// and https addresses; store links and other schemes go to mediatorOpenAdURL.
class BrowserViewController : public ui::ViewController, public ui::WebViewDelegate {
public:
    BrowserViewController() = default;
    ~BrowserViewController() override;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void done();
    void back();

    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView& view) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) override;
    // After a finished load: the page's title and whether it can go back.
    void pageFinished(const std::string& title, bool canGoBack);

    const std::optional<fnd::URL>& url() const { return url_; }
    void setUrl(std::optional<fnd::URL> url) { url_ = std::move(url); }
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<ui::NavigationItem>& item() const { return item_; }
    const std::shared_ptr<ui::BarButtonItem>& backButton() const { return backButton_; }

private:
    std::shared_ptr<ui::WebView> webView_;
    std::optional<fnd::URL> url_;
    std::shared_ptr<ui::NavigationBar> bar_;
    std::shared_ptr<ui::NavigationItem> item_;
    std::shared_ptr<ui::BarButtonItem> backButton_;
    bool spinning_ = false;  // it turned the network spinner on
    void setSpinning(bool on);
};

}  // namespace korvane
