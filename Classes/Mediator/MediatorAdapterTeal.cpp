#include "Mediator/MediatorAdapterTeal.h"

#include <cmath>

#include "Mediator/MediatorAdNetworkConfig.h"
#include "Mediator/MediatorAdNetworkRegistry.h"
#include "Mediator/MediatorConfig.h"
#include "Mediator/MediatorLog.h"
#include "TealBannerView.h"
#include "TealRequest.h"
#include "fnd/Log.h"

namespace korvane {

void MediatorAdapterTeal::load() {
    MediatorAdNetworkRegistry::sharedRegistry().registerClass(MediatorAdapterClass::of<MediatorAdapterTeal>());
}

MediatorAdapterTeal::~MediatorAdapterTeal() {
    // The banner may outlive the adapter (it is the rotation view's banner for a while): it must
    // never call back into a freed adapter.
    stopBeingDelegate();
}

std::optional<std::string> MediatorAdapterTeal::hexStringFromUIColor(const std::optional<gfx::Color>& color) {
    // Every colour of this platform is grey or RGB, so every colour has a form; a grey one has
    // its white level in all three components.
    if (!color) return std::nullopt;
    auto byte = [](double component) {
        if (!(component > 0)) return 0;  // also NaN
        if (component >= 1) return 255;
        return static_cast<int>(component * 255);  // truncated: 0.5 gives 127
    };
    return fnd::format("%02X%02X%02X", byte(color->red), byte(color->green), byte(color->blue));
}

std::string MediatorAdapterTeal::publisherId() {
    if (MediatorDelegate* d = mediatorDelegate())
        if (auto id = d->tealPublisherID()) return *id;
    if (networkConfig())
        if (auto id = networkConfig()->pubId()) return *id;
    return std::string();
}

TealBannerView* MediatorAdapterTeal::banner() const { return dynamic_cast<TealBannerView*>(adNetworkView().get()); }

std::shared_ptr<TealRequest> MediatorAdapterTeal::makeRequest() {
    std::shared_ptr<TealRequest> request = TealRequest::request();
    MediatorDelegate* d = mediatorDelegate();

    fnd::Dictionary extras;
    if (d) {
        if (d->mediatorTestMode().value_or(false)) extras["adtest"] = "on";
        if (auto hex = hexStringFromUIColor(d->mediatorAdBackgroundColor())) extras["color_bg"] = *hex;
        if (auto hex = hexStringFromUIColor(d->mediatorTextColor())) extras["color_text"] = *hex;
    }
    if (!extras.empty()) request->setAdditionalParameters(std::move(extras));

    int gender = 0;
    if (d) {
        // The location only when the configuration allows it, and only a known one.
        if (mediatorConfig() && mediatorConfig()->locationOn()) {
            if (auto answer = d->locationInfo(); answer && *answer) {
                const MediatorLocation& l = **answer;
                request->setLocationWithLatitude(static_cast<float>(l.latitude), static_cast<float>(l.longitude),
                                                 static_cast<float>(l.horizontalAccuracy));
            }
        }
        // Case-sensitive, as the network's own values are.
        if (auto g = d->gender()) gender = *g == "m" ? 1 : *g == "f" ? 2 : 0;
        if (auto birth = d->dateOfBirth()) request->setBirthday(*birth);
        if (auto words = d->keywords()) request->setKeywords(*words);
    }
    request->setGender(gender);
    return request;
}

void MediatorAdapterTeal::getAd() {
    stopBeingDelegate();  // a banner of an earlier request hears nothing more
    std::shared_ptr<TealRequest> request = makeRequest();
    auto bannerView = std::make_shared<TealBannerView>(gfx::Rect(0, 0, 320, 50));
    bannerView->setAdUnitID(publisherId());
    bannerView->setDelegate(this);
    MediatorDelegate* d = mediatorDelegate();
    bannerView->setRootViewController(d ? d->viewControllerForPresentingModalView() : nullptr);
    setAdNetworkView(bannerView);
    MediatorLogDebug("Requesting Teal ad");
    bannerView->loadRequest(request);
}

void MediatorAdapterTeal::stopBeingDelegate() {
    TealBannerView* b = banner();
    if (b && b->delegate() == static_cast<TealBannerViewDelegate*>(this)) b->setDelegate(nullptr);
}

void MediatorAdapterTeal::cancelAdRequest() {
    // Not shown yet: nothing but this adapter holds the view.
    stopBeingDelegate();
    setAdNetworkView(nullptr);
}

void MediatorAdapterTeal::adViewDidReceiveAd(TealBannerView* view) {
    auto keep = weak_from_this().lock();
    if (!view || view != banner()) return;
    if (MediatorAdapterOwner* owner = mediatorView()) owner->adapterDidReceiveAdView(*this, adNetworkView());
}

void MediatorAdapterTeal::adViewDidFailToReceiveAdWithError(TealBannerView* view, const fnd::Error& error) {
    auto keep = weak_from_this().lock();
    if (!view || view != banner()) return;
    if (MediatorAdapterOwner* owner = mediatorView()) owner->adapterDidFailAd(*this, error);
}

void MediatorAdapterTeal::adViewWillPresentScreen(TealBannerView*) { helperNotifyDelegateOfFullScreenModal(); }

void MediatorAdapterTeal::adViewDidDismissScreen(TealBannerView*) {
    helperNotifyDelegateOfFullScreenModalDismissal();
}

}  // namespace korvane
