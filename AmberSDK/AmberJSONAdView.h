#pragma once
#include <memory>

#include "AmberBasicAdView.h"
#include "AmberJSONAd.h"
#include "AmberJSONImageAdView.h"
#include "AmberJSONVideoAdView.h"
#include "ui/WebView.h"

namespace korvane {

class AmberVideoCache;

// The engine's content view for JSON ads: an image view and a video view, of which it shows the
// one that fits the current ad, cross-fading between them; it turns their events into the
// engine's delegate calls and log pixels and hands taps to the engine's overlay. An answer that
// is not a JSON ad fails the request and leaves the shown ad as it was. Main thread only.
class AmberJSONAdView : public AmberBasicAdView,
                        public AmberJSONImageAdViewDelegate,
                        public AmberJSONVideoAdViewDelegate {
public:
    static std::shared_ptr<AmberJSONAdView> make(AmberGenericAdView* engine);
    explicit AmberJSONAdView(AmberGenericAdView* engine);
    ~AmberJSONAdView() override;

    std::shared_ptr<AmberBasicAd> ad() const override { return jsonAd_; }
    const std::shared_ptr<AmberJSONAd>& jsonAd() const { return jsonAd_; }
    void setAd(std::shared_ptr<AmberJSONAd> ad) { jsonAd_ = std::move(ad); }

    void loadWithAdContents(const fnd::Data& data);
    void playVideoAdWithCache(const std::shared_ptr<AmberVideoCache>& record);
    void crossfade();
    void setFrame(const gfx::Rect& frame) override;

    const std::shared_ptr<AmberJSONImageAdView>& imageAdView() const { return imageAdView_; }
    const std::shared_ptr<AmberJSONVideoAdView>& videoAdView() const { return videoAdView_; }
    ui::View* showingAdView() const { return showingAdView_; }
    ui::View* hiddenAdView() const { return hiddenAdView_; }
    const std::shared_ptr<ui::View>& umberWebView() const { return umberWebView_; }

    // The log pixel of a video event (component, activity name or nullopt for INTERACTION).
    void logVideoEvent(const std::string& component, const std::optional<std::string>& activity);

    void imageAdViewFailed(AmberJSONImageAdView& view) override;
    void imageAdViewSucceeded(AmberJSONImageAdView& view) override;
    void imageAdViewWasTapped(AmberJSONImageAdView& view) override;
    void videoAdFailed(AmberJSONVideoAdView& view) override;
    void videoAdSucceeded(AmberJSONVideoAdView& view) override;
    void videoAdFinished(AmberJSONVideoAdView& view, media::MoviePlayer* player, bool enableAdRefresh) override;
    void videoAdStarted(AmberJSONVideoAdView& view, media::MoviePlayer* player) override;
    void videoButtonWasPressed(AmberJSONVideoAdView& view, AmberJSONVideoButton& button) override;
    void videoAdLoadOnCompletion(AmberJSONVideoAdView& view, const fnd::URLRequest& request) override;
    void videoAdLoadOnCompletion(AmberJSONVideoAdView& view, const std::string& html) override;
    void videoCacheFailed(AmberJSONVideoAdView& view) override;
    void videoCacheSucceeded(AmberJSONVideoAdView& view) override;

private:
    void setUp();
    void animationDidStop();

    std::shared_ptr<AmberJSONAd> jsonAd_;
    std::shared_ptr<AmberJSONImageAdView> imageAdView_;
    std::shared_ptr<AmberJSONVideoAdView> videoAdView_;
    ui::View* showingAdView_ = nullptr;
    ui::View* hiddenAdView_ = nullptr;
    // Nothing is ever loaded into it: a plain view stands in for the empty web view.
    std::shared_ptr<ui::View> umberWebView_;
};

}  // namespace korvane
