#pragma once
#include <functional>
#include <memory>
#include <utility>

#include "fnd/Error.h"

namespace ui {
class View;
}

namespace korvane {

class MediatorAdNetworkAdapter;

// The pause that an ad's open full-screen page (an overlay, an in-app browser, a full-screen
// ad) puts on the rotation. It lasts until the page closes (release) or the hold goes, whatever
// adapter or banner is current by then.
class MediatorFullScreenHold {
public:
    explicit MediatorFullScreenHold(std::function<void()> onRelease) : onRelease_(std::move(onRelease)) {}
    ~MediatorFullScreenHold() { release(); }
    MediatorFullScreenHold(const MediatorFullScreenHold&) = delete;
    MediatorFullScreenHold& operator=(const MediatorFullScreenHold&) = delete;

    void release() {
        if (auto f = std::exchange(onRelease_, nullptr)) f();
    }

private:
    std::function<void()> onRelease_;
};

// What an adapter reports to, and asks of, the rotation view that made it. The rotation view
// implements it; adapters report only through these three calls.
class MediatorAdapterOwner {
public:
    virtual ~MediatorAdapterOwner() = default;

    virtual void adapterDidReceiveAdView(MediatorAdNetworkAdapter& adapter, const std::shared_ptr<ui::View>& view) = 0;
    virtual void adapterDidFailAd(MediatorAdNetworkAdapter& adapter, const fnd::Error& error) = 0;
    virtual void adapterDidFinishAdRequest(MediatorAdNetworkAdapter& adapter) = 0;

    // No new ad while an adapter's ad shows full-screen content: until the hold is released.
    virtual std::unique_ptr<MediatorFullScreenHold> holdForFullScreen() = 0;
};

}  // namespace korvane
