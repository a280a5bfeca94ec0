#pragma once
#include <memory>
#include <optional>
#include <string>

#include "TealViewController.h"
#include "fnd/URL.h"

namespace ui {
class ActivityIndicatorView;
class Button;
class WebView;
}  // namespace ui

namespace korvane {

class TealWebAppWebViewDelegate;

struct TealWebAppViewControllerPrivate : TealViewControllerPrivate {
    ~TealWebAppViewControllerPrivate() override;
    std::optional<fnd::URL> urlToLoad;
    std::optional<std::string> htmlToLoad;
    std::optional<fnd::URL> htmlBaseURLToLoad;
    // A web view whose page is already loaded, shown in place of a new one.
    std::shared_ptr<ui::WebView> webViewToShow;
    std::unique_ptr<TealWebAppWebViewDelegate> webViewDelegate;
    std::shared_ptr<ui::WebView> webView;
    std::shared_ptr<ui::Button> closeButton;
    bool loaded = false;
    std::shared_ptr<ui::ActivityIndicatorView> loadingSpinner;
};

// A full-screen HTML ad (an interstitial, or a "webapp" target of a banner): the page over the
// whole screen with a close button, "onshow" and "onhide" sent into the page as it appears and
// goes. The page's own HTML is never given a file: base.
class TealWebAppViewController : public TealViewController {
public:
    static std::shared_ptr<TealWebAppViewController> make();

    // Loads now when the screen is built, else when it is about to appear.
    void loadHTML(const std::string& html, const std::optional<fnd::URL>& baseURL);
    void load(const std::optional<fnd::URL>& url);
    // Shows this web view, with the page loaded in it, in place of loading one (what waits to
    // load is dropped): an interstitial's page runs once, in the view it was loaded in. Only
    // before the screen is built; its delegate is this screen's from now on.
    void showLoadedWebView(std::shared_ptr<ui::WebView> webView);

    ui::WebView* webView() const { return vars().webView.get(); }
    ui::Button* closeButton() const { return vars().closeButton.get(); }
    bool isLoaded() const { return vars().loaded; }
    void setLoaded(bool loaded) { vars().loaded = loaded; }
    ui::ActivityIndicatorView* loadingSpinner() const { return vars().loadingSpinner.get(); }
    void removeLoadingSpinner();
    TealWebAppWebViewDelegate* webViewDelegate() const { return vars().webViewDelegate.get(); }
    TealWebAppViewControllerPrivate& vars() const;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    ui::WebView* adWebView() const override { return webView(); }

protected:
    TealWebAppViewController();

private:
    void installWebViewDelegate(ui::WebView& webView);
};

}  // namespace korvane
