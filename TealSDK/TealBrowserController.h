#pragma once
#include <map>
#include <memory>
#include <string>
#include <optional>

#include "TealViewController.h"
#include "fnd/URL.h"
#include "gfx/Image.h"

namespace ui {
class ActivityIndicatorView;
class BarButtonItem;
class Toolbar;
class WebView;
}  // namespace ui

namespace korvane {

class TealBrowserWebViewDelegate;

struct TealBrowserControllerPrivate : TealViewControllerPrivate {
    ~TealBrowserControllerPrivate() override;
    std::optional<fnd::URL> urlToLoad;
    std::optional<fnd::URL> referringURLToLoad;
    std::unique_ptr<TealBrowserWebViewDelegate> webViewDelegate;
    std::shared_ptr<ui::WebView> webView;
    std::shared_ptr<ui::Toolbar> toolbar;
    std::shared_ptr<ui::BarButtonItem> flexibleSpaceButton, backButton, forwardButton, reloadButton, safariButton,
        doneButton, spinnerContainingButton;
    std::shared_ptr<ui::ActivityIndicatorView> spinner;
    // What a screen reader would say of each item.
    std::map<const ui::BarButtonItem*, std::string> accessibilityLabels;
};

// The in-ad browser: an ad's web page over the whole screen above a toolbar with Back, Forward,
// Reload (a spinner while loading), View in Safari and Done.
class TealBrowserController : public TealViewController {
public:
    static std::shared_ptr<TealBrowserController> make();

    // The referrer goes with this first load only. Without a URL nothing loads.
    void load(const std::optional<fnd::URL>& url, const std::optional<fnd::URL>& referringURL = std::nullopt);
    void openInSafari();
    void reload();
    void stop();
    void forward();
    void back();
    void refreshToolbar();
    // The accessibility label of one of the toolbar's items ("" for the spaces).
    std::string accessibilityLabel(const ui::BarButtonItem* item) const;

    ui::WebView* webView() const { return vars().webView.get(); }
    ui::Toolbar* toolbar() const { return vars().toolbar.get(); }
    TealBrowserControllerPrivate& vars() const;

    void viewWillAppear(bool animated) override;
    ui::WebView* adWebView() const override { return webView(); }

protected:
    TealBrowserController();

private:
    void createToolbarButtons();
    std::shared_ptr<ui::BarButtonItem> buttonWithImage(gfx::ImagePtr image, const std::string& name, int width,
                                                       bool enabled, void (TealBrowserController::*action)());
};

}  // namespace korvane
