// Hostile text into the online client's JSON parser, with the nesting limit and the ceiling
// both in reach; whatever parses is written back (compact, pretty, sorted) and must read back
// as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/TreeJSON.h"
#include "json/TreeJsonParser.h"
#include "json/TreeJsonWriter.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the limit: the default, a small one, or none (the ceiling).
    const unsigned limits[] = {512, 3, 0};
    const unsigned limit = limits[data[0] % 3];
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    TreeJsonParser parser;
    parser.setMaxDepth(limit);
    auto value = parser.fragmentWithString(text);
    if (!value) {
        if (!parser.errorTrace() || parser.errorTrace()->empty()) abort();
        for (const auto& e : *parser.errorTrace()) (void)TreeJsonBase::underlyingError(e);
        return 0;
    }
    (void)value->toValue();
    TreeJsonWriter writer;
    writer.setMaxDepth(0);
    for (int mode = 0; mode < 3; ++mode) {
        writer.setHumanReadable(mode == 1);
        writer.setSortKeys(mode == 2);
        auto out = writer.stringWithFragment(*value);
        if (!out) abort();  // everything the parser makes has a JSON form
        TreeJsonParser again;
        again.setMaxDepth(0);
        auto back = again.fragmentWithString(*out);
        if (!back || !(*back == *value)) abort();
    }
    TreeJSON facade;
    fnd::Error error;
    (void)facade.objectWithString(text, &error);
    return 0;
}
