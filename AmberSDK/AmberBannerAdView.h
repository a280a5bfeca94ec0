#pragma once
#include "AmberGenericAdView.h"

namespace korvane {

// A banner: a tap opens an overlay, or the system browser when the ad says so.
class AmberBannerAdView : public AmberGenericAdView {
public:
    // Use AmberAdView::adWithFrame.
    explicit AmberBannerAdView(const gfx::Rect& frame) : AmberGenericAdView(frame) {}
    static std::shared_ptr<AmberBannerAdView> make(const gfx::Rect& frame, const std::optional<std::string>& apid,
                                                   int type, AmberAdDelegate* delegate, bool loadAd, bool startTimer);
    void showWebViewController(const fnd::URLRequest& request, AmberBasicAdView& contentView) override;
};

}  // namespace korvane
