#pragma once
#include <memory>

#include "fnd/Error.h"

namespace ui {
class View;
}

namespace korvane {

class MediatorAdNetworkAdapter;

// What an adapter reports to, and sets on, the rotation view that made it. The rotation view
// implements it; adapters report only through these three calls.
class MediatorAdapterOwner {
public:
    virtual ~MediatorAdapterOwner() = default;

    virtual void adapterDidReceiveAdView(MediatorAdNetworkAdapter& adapter, const std::shared_ptr<ui::View>& view) = 0;
    virtual void adapterDidFailAd(MediatorAdNetworkAdapter& adapter, const fnd::Error& error) = 0;
    virtual void adapterDidFinishAdRequest(MediatorAdNetworkAdapter& adapter) = 0;

    // YES while an adapter's ad shows full-screen content.
    virtual void setShowingModalView(bool showing) = 0;
};

}  // namespace korvane
