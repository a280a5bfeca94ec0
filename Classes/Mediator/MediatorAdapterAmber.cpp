#include "Mediator/MediatorAdapterAmber.h"

#include "AmberAdView.h"
#include "Mediator/MediatorAdNetworkConfig.h"
#include "Mediator/MediatorAdNetworkRegistry.h"
#include "Mediator/MediatorLog.h"
#include "fnd/Log.h"

namespace korvane {

void MediatorAdapterAmber::load() {
    MediatorAdNetworkRegistry::sharedRegistry().registerClass(MediatorAdapterClass::of<MediatorAdapterAmber>());
}

MediatorAdapterAmber::~MediatorAdapterAmber() {
    // The view may outlive the adapter (it is the rotation view's banner for a while): it stops
    // refreshing and never calls back into a freed adapter.
    stopBeingDelegate();
}

AmberAdView* MediatorAdapterAmber::banner() const { return dynamic_cast<AmberAdView*>(adNetworkView().get()); }

std::optional<std::string> MediatorAdapterAmber::apid() {
    if (MediatorDelegate* d = mediatorDelegate())
        if (auto id = d->amberApIDString()) return id;
    return networkConfig() ? networkConfig()->pubId() : std::nullopt;
}

int MediatorAdapterAmber::adType() {
    if (MediatorDelegate* d = mediatorDelegate())
        if (auto type = d->amberAdType()) return *type;
    return 1;
}

std::optional<double> MediatorAdapterAmber::latitude() {
    MediatorDelegate* d = mediatorDelegate();
    auto answer = d ? d->locationInfo() : std::nullopt;
    if (!answer) return std::nullopt;
    return *answer ? (*answer)->latitude : 0.0;
}

std::optional<double> MediatorAdapterAmber::longitude() {
    MediatorDelegate* d = mediatorDelegate();
    auto answer = d ? d->locationInfo() : std::nullopt;
    if (!answer) return std::nullopt;
    return *answer ? (*answer)->longitude : 0.0;
}

std::optional<int> MediatorAdapterAmber::age() {
    MediatorDelegate* d = mediatorDelegate();
    if (!d) return std::nullopt;
    // The host's own figure first; without it the age from its date of birth (-1 when none).
    std::optional<int> years = d->amberAge();
    if (!years) years = helperCalculateAge();
    if (*years < 0) return std::nullopt;
    return years;
}

std::optional<std::string> MediatorAdapterAmber::zipCode() {
    MediatorDelegate* d = mediatorDelegate();
    return d ? d->postalCode() : std::nullopt;
}

std::optional<std::string> MediatorAdapterAmber::sex() {
    MediatorDelegate* d = mediatorDelegate();
    auto gender = d ? d->gender() : std::nullopt;
    if (!gender) return std::nullopt;
    if (*gender == "m") return std::string("M");
    if (*gender == "f") return std::string("F");
    return std::string();
}

void MediatorAdapterAmber::getAd() {
    stopBeingDelegate();  // a view of an earlier request hears nothing more
    const std::optional<std::string> placement = apid();

    fnd::Dictionary data{{"vendor", "mediator"}};
    if (auto zip = zipCode()) data["zip"] = *zip;
    if (auto years = age()) data["age"] = fnd::format("%d", *years);
    if (auto s = sex()) data["sex"] = *s;
    if (auto lat = latitude()) data["lat"] = fnd::format("%lf", *lat);
    if (auto lon = longitude()) data["long"] = fnd::format("%lf", *lon);
    requestData_ = std::move(data);

    // Loads at once; no refresh timer: the rotation view decides when the next ad comes.
    std::shared_ptr<AmberAdView> view =
        AmberAdView::adWithFrame(gfx::Rect(0, 0, 320, 53), adType(), placement, this, true, false);
    setAdNetworkView(view);
}

void MediatorAdapterAmber::stopBeingDelegate() {
    AmberAdView* view = banner();
    if (!view) return;
    view->disableAdRefresh();
    view->setDelegate(nullptr);
}

void MediatorAdapterAmber::cancelAdRequest() {
    // Not shown yet: nothing but this adapter holds the view.
    stopBeingDelegate();
    setAdNetworkView(nullptr);
}

std::optional<fnd::Dictionary> MediatorAdapterAmber::requestData() {
    // Demographics and the vendor only: never an id or a key.
    if (requestData_) MediatorLogDebug("Sending requestData to Amber: %s", fnd::Value(*requestData_).debugDescription().c_str());
    return requestData_;
}

void MediatorAdapterAmber::adRequestSucceeded(AmberAdView& adView) {
    auto keep = weak_from_this().lock();
    std::shared_ptr<ui::View> view = adNetworkView();
    if (!view) view = adView.sharedFromThis();
    if (MediatorAdapterOwner* owner = mediatorView()) owner->adapterDidReceiveAdView(*this, view);
}

void MediatorAdapterAmber::adRequestFailed(AmberAdView&) {
    auto keep = weak_from_this().lock();
    // The SDK gives no error object.
    if (MediatorAdapterOwner* owner = mediatorView()) owner->adapterDidFailAd(*this, fnd::Error());
}

void MediatorAdapterAmber::adModalWillAppear() { helperNotifyDelegateOfFullScreenModal(); }

void MediatorAdapterAmber::adModalWasDismissed() { helperNotifyDelegateOfFullScreenModalDismissal(); }

}  // namespace korvane
