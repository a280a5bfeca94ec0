// Hostile text into the Teal SDK's JSON reader; whatever reads is written back and must read
// back as the same value. Error chains are walked to their end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TealMacros.h"
#include "Teal_TreeJSON.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned limits[] = {512, 3, 100000};
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    Teal_TreeJSON json;
    json.setMaxDepth(limits[data[0] % 3]);
    fnd::Error error;
    auto value = json.fragmentWithString(text, &error);
    if (!value) {
        if (error.code < 1 || error.code > 12) abort();
        (void)Teal_TreeJSON::errorChain(error);
        return 0;
    }
    for (int mode = 0; mode < 3; ++mode) {
        json.setHumanReadable(mode == 1);
        json.setSortKeys(mode == 2);
        auto out = json.stringWithFragment(*value, &error);
        if (!out) abort();
        Teal_TreeJSON again;
        again.setMaxDepth(100000);
        auto back = again.fragmentWithString(*out, &error);
        if (!back || !(*back == *value)) abort();
    }
    (void)TealMacros::jsonify(value);
    (void)value->toValue();
    return 0;
}
