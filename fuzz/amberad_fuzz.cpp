// Hostile ad server answers into the Amber client's JSON ad reader and the readings of page
// answers: an ad that reads is written to its cache record, which must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "AmberJSONAd.h"
#include "AmberValues.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)amber::boolValue(text);
    (void)amber::doubleValue(text);
    (void)amber::pageColor(text);
    (void)amber::buttonColor(text);
    (void)amber::pointValue(text);
    (void)AmberJSONAd::dateFromString(text);

    AmberJSONAd ad(fnd::Data(data, data + size), nullptr);
    if (!ad.isValid() || ad.adType() != 2) return 0;
    auto back = AmberJSONAd::fromRecord(fnd::Value(ad.record()));
    if (!back || back->videoId() != ad.videoId() || back->videoButtons().size() != ad.videoButtons().size()) abort();
    return 0;
}
