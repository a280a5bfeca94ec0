#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Mediator/AdViewDelegate.h"
#include "Mediator/Coral/CoralView.h"
#include "Mediator/Indigo/IndigoBannerView.h"
#include "Mediator/MediatorAdapterOwner.h"
#include "Mediator/MediatorDelegate.h"
#include "fnd/RunLoop.h"
#include "ui/View.h"

namespace korvane {

class MediatorView;

// The ad strip that screens embed at their bottom edge. It owns one rotation view (network
// mask bit 16) that fetches the configuration and rotates between ad networks; the Coral and
// Indigo banners are made by the strip itself when the configuration fires their custom event,
// and handed to the rotation view as its banner. It sizes and places itself by its type and
// content mode, and slides in and out. Screens make one only when their ad setting is on.
// Main thread only; made with make().
class AdView : public ui::View, public MediatorDelegate, public IndigoBannerViewDelegate, public CoralViewDelegate {
public:
    enum Type { kPhoneStrip = 0, kWideStrip = 1, kTabletStrip = 2, kRectangle = 3 };
    enum Network { kKhaki = 1, kCoral = 4, kIndigo = 8, kMediator = 16 };
    static constexpr double kAnimatedShowHideDuration = 0.3;
    static constexpr double kResizeDuration = 0.6;

    static std::shared_ptr<AdView> make(int type, int networks, AdViewDelegate* delegate,
                                        ui::ViewController* viewControllerForPresentingModalView);
    AdView(int type, int networks, AdViewDelegate* delegate, ui::ViewController* presenter);
    ~AdView() override;

    static double adViewMaxHeightForType(int type);
    double adViewMaxHeight() const { return adViewMaxHeightForType(type_); }
    void adjustCurrentViewSize();
    gfx::Size actualAdSize() const;
    void layout();
    void layoutWithSize(const gfx::Size& size, bool animated);
    gfx::Rect layoutRect(const gfx::Rect& rect) const;
    void layoutSubviews() override;
    void setContentMode(ui::ContentMode mode);

    void resume();
    void pause();
    void refreshAd();
    void rotateToOrientation(int orientation);

    void cancelPreviousRequests();
    void showAds() { showAdsWithAnimated(false); }
    void hideAds() { hideAdsWithAnimated(false); }
    void showAdsWithAnimated(bool animated);
    void hideAdsWithAnimated(bool animated);
    void showAdsAfterDelay(double seconds);
    void hideAdsAfterDelay(double seconds);

    // ---- the networks the strip makes itself ----
    void initCoral();
    void releaseCoral();
    // The Coral banners no longer on show (another banner took the strip) go quiet.
    void quietLeftoverCoral();
    void initIndigoView();
    void releaseIndigoView();
    // The Indigo banner of an earlier turn goes once another banner took the strip.
    void quietLeftoverIndigo();
    void replaceWithCoral();
    void replaceWithIndigo();
    void customCoral();
    void customCoralJa();
    void customIndigo();

    // ---- MediatorDelegate ----
    std::string mediatorApplicationKey() override;
    ui::ViewController* viewControllerForPresentingModalView() override { return presenter_; }
    std::optional<int> mediatorCurrentOrientation() override;
    void mediatorDidReceiveAd(MediatorView& view) override;
    void mediatorDidAnimateToNewAdIn(MediatorView& view) override;
    bool mediatorReceivedRequestForDeveloperToFufill(MediatorView&) override { return true; }
    void mediatorWillPresentFullScreenModal() override;
    void mediatorDidDismissFullScreenModal() override;
    bool mediatorCustomEvent(const std::string& name, MediatorView& view) override;

    // ---- IndigoBannerViewDelegate ----
    std::optional<std::string> publisherIdForIndigoBannerView(IndigoBannerView& banner) override;
    void indigoBannerViewDidLoadIndigoAd(IndigoBannerView& banner) override;
    void indigoBannerViewDidFailToReceiveAdWithError(IndigoBannerView& banner, const fnd::Error& error) override;
    std::optional<bool> indigoBannerViewActionShouldBegin(IndigoBannerView&, bool) override { return true; }
    void indigoBannerViewWillPresentPage(IndigoBannerView& banner) override;
    void indigoBannerViewActionDidFinish(IndigoBannerView& banner) override;

    // ---- CoralViewDelegate ----
    std::vector<std::string> adKey() override;
    ui::ViewController* currentViewControllerForAd() override { return presenter_; }
    void requestAdSuccess(CoralView& banner) override;
    void requestAdFail(CoralView& banner) override;
    void coralBrowserWillOpen(CoralView& banner) override;
    void coralBrowserDidClose(CoralView& banner) override;

    // ---- accessors ----
    AdViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AdViewDelegate* d) { delegate_ = d; }
    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    int networks() const { return networks_; }
    int currentAdNetwork() const { return currentAdNetwork_; }
    const std::shared_ptr<MediatorView>& mediatorView() const { return mediatorView_; }
    const std::shared_ptr<CoralView>& coralView() const { return coralView_; }
    const std::shared_ptr<IndigoBannerView>& indigoView() const { return indigoView_; }
    void setViewControllerForPresentingModalView(ui::ViewController* c) { presenter_ = c; }

private:
    void initMediatorView();
    bool onShow(const ui::View* banner) const;
    void releaseShownCoral();
    // A page opened by a banner the strip made itself: the rotation holds still, as for its
    // adapters' pages, so that the banner outlives its page.
    void bannerPageWillOpen();
    void bannerPageDidClose();

    AdViewDelegate* delegate_ = nullptr;
    int type_ = 0;
    int networks_ = 0;
    std::shared_ptr<CoralView> coralView_;
    // An earlier turn's Coral banner still on show while this turn's loads: it takes taps until
    // the new banner (of any network) replaces it.
    std::shared_ptr<CoralView> shownCoral_;
    std::shared_ptr<MediatorView> mediatorView_;
    int currentAdNetwork_ = 0;
    std::shared_ptr<fnd::Timer> timerForOpenAllocationAds_;
    ui::ViewController* presenter_ = nullptr;
    std::shared_ptr<IndigoBannerView> indigoView_;
    std::unique_ptr<MediatorFullScreenHold> bannerPageHold_;
    // The banner whose page is open, kept as that page's listener until it closes: a new
    // answer or turn may replace it in the strip meanwhile (it then reports nothing more).
    std::shared_ptr<IndigoBannerView> pageIndigo_;
    std::shared_ptr<CoralView> pageCoral_;
};

}  // namespace korvane
