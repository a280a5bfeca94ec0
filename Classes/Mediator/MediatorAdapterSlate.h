#pragma once
#include "Mediator/MediatorAdapterCustom.h"

namespace korvane {

// Ads of the Slate feed ("/ads/feed.php"): the house-ad adapter's design with the feed's own
// request, a top-level array, no click metrics and fixed browser transition 4.
class MediatorAdapterSlate : public MediatorAdapterCustom {
public:
    using MediatorAdapterCustom::MediatorAdapterCustom;
    static int networkType() { return 12; }
    static const char* className() { return "MediatorAdapterSlate"; }
    const char* adapterClassName() const override { return className(); }

    bool shouldSendExMetric() override { return true; }
    void getAd() override;
    bool parseAdData(const fnd::Data& data, fnd::Error* error) override;
    bool useTestAd();
    // The feed's address for this request (the application key and the device id in it).
    std::optional<fnd::URL> requestURL();

protected:
    const Flavour& flavour() const override;
};

}  // namespace korvane
