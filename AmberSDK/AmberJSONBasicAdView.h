#pragma once
#include <memory>

#include "ui/View.h"

namespace korvane {

class AmberJSONAd;
class AmberJSONAdView;

// The base of the JSON content view's image and video views. The JSON view owns them and
// clears their link to it before it goes.
class AmberJSONBasicAdView : public ui::View {
public:
    // At the origin with the JSON view's size.
    explicit AmberJSONBasicAdView(AmberJSONAdView* jsonAdView);

    AmberJSONAd* ad() const { return ad_; }
    void setAd(AmberJSONAd* ad) { ad_ = ad; }
    AmberJSONAdView* adView() const { return adView_; }
    void setAdView(AmberJSONAdView* v) { adView_ = v; }

private:
    AmberJSONAd* ad_ = nullptr;
    AmberJSONAdView* adView_ = nullptr;
};

}  // namespace korvane
