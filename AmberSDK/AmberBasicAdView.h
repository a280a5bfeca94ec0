#pragma once
#include <memory>

#include "AmberBasicAd.h"
#include "ui/View.h"

namespace korvane {

class AmberGenericAdView;

// The base of the engine's two content views (HTML and JSON), each holding one ad. The engine
// owns its content views; their link back to it is cleared by the engine before it goes.
class AmberBasicAdView : public ui::View {
public:
    // A view at the origin with the engine's size.
    explicit AmberBasicAdView(AmberGenericAdView* engine);

    // The ad shown now; none in the base.
    virtual std::shared_ptr<AmberBasicAd> ad() const { return nullptr; }
    AmberGenericAdView* adView() const { return adView_; }
    void setAdView(AmberGenericAdView* engine) { adView_ = engine; }

private:
    AmberGenericAdView* adView_ = nullptr;
};

}  // namespace korvane
