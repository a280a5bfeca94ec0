#pragma once
#include "AmberGenericAdView.h"

namespace korvane {

// A full-screen ad: a tap always opens an overlay and the refresh timer is left alone.
class AmberIntersticialAdView : public AmberGenericAdView {
public:
    // Use AmberAdView::interstitialWithType.
    explicit AmberIntersticialAdView(const gfx::Rect& frame) : AmberGenericAdView(frame) {}
    static std::shared_ptr<AmberIntersticialAdView> make(const gfx::Rect& frame, const std::optional<std::string>& apid,
                                                         int type, AmberAdDelegate* delegate, bool loadAd,
                                                         bool startTimer);
    void showOverlayForOpenURL(const fnd::URLRequest& request, AmberBasicAdView& contentView) override;
};

}  // namespace korvane
