#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TealClickTracker.h"
#include "TealOpener.h"
#include "fnd/Value.h"
#include "ui/WebView.h"

namespace ui {
class ActivityIndicatorView;
class ViewController;
}  // namespace ui

namespace korvane {

class TealObjectPrivate;
class TealBrowserController;
class TealWebAppViewController;

// The delegate of every web view of the SDK: decides each navigation and turns "tealmsg:" and
// "teal:" navigations into messages. Messages come only from the ad's own pages (https on the
// ad host, or a page made from the ad's own HTML); others, malformed ones and oversized ones are
// refused with a console line. Main thread only.
class TealWebViewDelegate : public ui::WebViewDelegate {
public:
    // The longest message URL accepted, and the longest "log" text written.
    static constexpr std::size_t kMaxMessageURLBytes = 64 * 1024;
    static constexpr std::size_t kMaxLogBytes = 512;

    TealWebViewDelegate();
    ~TealWebViewDelegate() override;

    ui::ViewController* viewController() const;
    void setViewController(ui::ViewController* controller);
    TealOpener& opener() { return opener_; }

    // Tells the page the interface orientation (1 to 4); other values send nothing.
    static void notifyWebViewOfOrientationChange(ui::WebView& webView, int interfaceOrientation);
    // The integer under the key, -1 when missing or not a whole number.
    static int intForKey(const std::string& key, const fnd::Dictionary& dictionary);

    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(ui::WebView& view) override;

    void processTouchSignals(const fnd::Dictionary& parameters);
    void trackURLString(const std::string& url, bool appendSpamSignals);

protected:
    // The page that sent a navigation may speak in messages.
    virtual bool isAdPage(const ui::WebView& view, const fnd::URLRequest& request) const;
    // An ad page opens something (a screen of its own, another application, mail) only on the
    // user's own touch, and one thing per touch; a refusal leaves a console line.
    static bool mayOpen(ui::WebView& view, const fnd::URL& url);

private:
    void handleMessage(ui::WebView& view, const fnd::URL& url);

    TealOpener opener_;
    std::vector<std::unique_ptr<TealClickTracker>> trackers_;
    std::weak_ptr<ui::ViewController> viewController_;
};

// The delegate of an ad engine's banner web view.
class TealBannerWebViewDelegate : public TealWebViewDelegate {
public:
    // Installs itself as the web view's delegate.
    TealBannerWebViewDelegate(TealObjectPrivate* engine, ui::WebView* webView);
    ~TealBannerWebViewDelegate() override;
    // Stops being the web view's delegate and forgets it (it goes on elsewhere).
    void letGoOfWebView();

    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) override;
    void webViewWebContentProcessDidTerminate(ui::WebView& view) override;

private:
    TealObjectPrivate* engine_;
    ui::WebView* webView_;
};

// The delegate of the in-ad browser's web view.
class TealBrowserWebViewDelegate : public TealWebViewDelegate {
public:
    explicit TealBrowserWebViewDelegate(TealBrowserController* browser) : browser_(browser) {}
    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView& view) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) override;

private:
    TealBrowserController* browser_;
};

// The delegate of a full-screen HTML ad's web view: sends "onshow" once the page is loaded and
// the screen has appeared.
class TealWebAppWebViewDelegate : public TealWebViewDelegate {
public:
    explicit TealWebAppWebViewDelegate(TealWebAppViewController* controller) : controller_(controller) {}
    void webViewDidStartLoad(ui::WebView& view) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void setPendingOnShow(bool pending);
    bool pendingOnShow() const { return pendingOnShow_; }
    void postOnShowEvent();

private:
    TealWebAppViewController* controller_;
    bool pendingOnShow_ = false;
};

}  // namespace korvane
