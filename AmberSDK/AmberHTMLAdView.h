#pragma once
#include <memory>

#include "AmberBasicAdView.h"
#include "AmberWebView.h"

namespace korvane {

// The engine's content view for HTML ads: two web views, one showing and one receiving the
// next ad; when the new page has loaded it cross-fades over and reports success. Taps on the
// page's links open the ad's overlay (or the system browser). Main thread only.
class AmberHTMLAdView : public AmberBasicAdView, public AmberWebViewDelegate {
public:
    static std::shared_ptr<AmberHTMLAdView> make(AmberGenericAdView* engine);
    explicit AmberHTMLAdView(AmberGenericAdView* engine);
    ~AmberHTMLAdView() override;

    void loadWithAdContents(const fnd::Data& data);
    // The showing web view's ad, else the hidden one's.
    std::shared_ptr<AmberBasicAd> ad() const override;
    void crossfade();

    const std::shared_ptr<AmberWebView>& showingWebView() const { return showing_; }
    const std::shared_ptr<AmberWebView>& hiddenWebView() const { return hidden_; }
    bool showingOverlay() const { return showingOverlay_; }
    void setShowingOverlay(bool s) { showingOverlay_ = s; }

    void webViewWantsToOpenURL(AmberWebView& view, const fnd::URL& url) override;
    void webViewWasTapped(AmberWebView& view, const fnd::URLRequest& request) override;
    void webViewDidLoad(AmberWebView& view) override;
    void webViewDidFail(AmberWebView& view) override;

private:
    void setUp();
    std::shared_ptr<AmberWebView> webView1_, webView2_;
    std::shared_ptr<AmberWebView> showing_, hidden_;
    bool showingOverlay_ = false;
};

}  // namespace korvane
