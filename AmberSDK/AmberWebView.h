#pragma once
#include <memory>
#include <optional>

#include "AmberHTMLAd.h"
#include "fnd/Value.h"
#include "ui/View.h"
#include "ui/WebView.h"

namespace korvane {

class AmberHTMLAdView;
class AmberWebView;

// Hears what happens in one AmberWebView.
class AmberWebViewDelegate {
public:
    virtual ~AmberWebViewDelegate() = default;
    virtual void webViewWantsToOpenURL(AmberWebView& view, const fnd::URL& url) = 0;
    virtual void webViewWasTapped(AmberWebView& view, const fnd::URLRequest& request) = 0;
    virtual void webViewDidLoad(AmberWebView& view) = 0;
    virtual void webViewDidFail(AmberWebView& view) = 0;
};

// One of the HTML content view's two web views: it shows one ad page, makes the AmberHTMLAd
// of each page it loads, and turns a tapped link into a tap of the ad (the link itself does
// not load). The delegate is not owned and is cleared by its owner.
class AmberWebView : public ui::View, public ui::WebViewDelegate {
public:
    explicit AmberWebView(AmberHTMLAdView* htmlAdView);
    ~AmberWebView() override;

    // The page as UTF-8 text; false (nothing loads) when it is not UTF-8.
    bool loadWithContents(const fnd::Data& data);

    AmberWebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AmberWebViewDelegate* d) { delegate_ = d; }
    bool showingOverlay() const { return showingOverlay_; }
    void setShowingOverlay(bool s) { showingOverlay_ = s; }
    const std::shared_ptr<AmberHTMLAd>& ad() const { return htmlAd_; }
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }

    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) override;

private:
    std::shared_ptr<AmberHTMLAd> htmlAd_;
    std::shared_ptr<ui::WebView> webView_;
    AmberHTMLAdView* HTMLadView_ = nullptr;
    bool showingOverlay_ = false;
    AmberWebViewDelegate* delegate_ = nullptr;
};

}  // namespace korvane
