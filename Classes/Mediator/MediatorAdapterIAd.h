#pragma once
#include <memory>
#include <string>

#include "Mediator/MediatorAdNetworkAdapter.h"
#include "fnd/Error.h"
#include "ui/View.h"

namespace korvane {

class MediatorPlatformBannerView;

// Told what the platform's own ad banner does.
class MediatorPlatformBannerDelegate {
public:
    virtual ~MediatorPlatformBannerDelegate() = default;
    virtual void bannerViewDidLoadAd(MediatorPlatformBannerView& banner) = 0;
    virtual void bannerViewDidFailToReceiveAd(MediatorPlatformBannerView& banner, const fnd::Error& error) = 0;
    virtual bool bannerViewActionShouldBegin(MediatorPlatformBannerView& banner, bool willLeaveApplication) = 0;
    virtual void bannerViewActionDidFinish(MediatorPlatformBannerView& banner) = 0;
};

// The platform's own ad banner. This platform has no ad network of its own: the banner never
// receives an ad and reports that as a failure on the next turn.
class MediatorPlatformBannerView : public ui::View {
public:
    static constexpr const char* kSizeIdentifierPortrait = "ADBannerContentSizePortrait";
    static constexpr const char* kSizeIdentifierLandscape = "ADBannerContentSizeLandscape";
    // Whether the platform offers this banner at all (here: no).
    static bool isAvailable() { return false; }

    explicit MediatorPlatformBannerView(const gfx::Rect& frame);
    ~MediatorPlatformBannerView() override;
    MediatorPlatformBannerDelegate* delegate() const { return delegate_; }
    void setDelegate(MediatorPlatformBannerDelegate* delegate);
    const std::string& currentContentSizeIdentifier() const { return current_; }
    void setCurrentContentSizeIdentifier(std::string id) { current_ = std::move(id); }

private:
    MediatorPlatformBannerDelegate* delegate_ = nullptr;
    std::string current_ = kSizeIdentifierPortrait;
};

// Shows the platform's own banner. Built, but registered only where the platform has such a
// banner (MediatorPlatformBannerView::isAvailable), so here its network type has no adapter.
class MediatorAdapterIAd : public MediatorAdNetworkAdapter, public MediatorPlatformBannerDelegate {
public:
    using MediatorAdNetworkAdapter::MediatorAdNetworkAdapter;
    ~MediatorAdapterIAd() override;
    static int networkType() { return 19; }
    static const char* className() { return "MediatorAdapterIAd"; }
    const char* adapterClassName() const override { return className(); }
    // Registers the adapter when the platform's banner exists; true when it did.
    static bool load();

    void getAd() override;
    void stopBeingDelegate() override;
    void rotateToOrientation(int orientation) override;
    bool isBannerAnimationOK(int animationType) override { return animationType != 7; }

    void bannerViewDidLoadAd(MediatorPlatformBannerView& banner) override;
    void bannerViewDidFailToReceiveAd(MediatorPlatformBannerView& banner, const fnd::Error& error) override;
    bool bannerViewActionShouldBegin(MediatorPlatformBannerView& banner, bool willLeaveApplication) override;
    void bannerViewActionDidFinish(MediatorPlatformBannerView& banner) override;

    MediatorPlatformBannerView* banner() const;

private:
    static const char* sizeIdentifierFor(int orientation);
};

}  // namespace korvane
