// Hostile bytes into the mediation layer's JSON reader (all three entry points, so UTF-16 and
// UTF-32 detection is reached too); whatever reads is written back and read again.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "Mediator/internal/PlainJSONDeserializer.h"
#include "Mediator/internal/PlainJSONSerializer.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fnd::Data bytes(data, data + size);
    auto d = PlainJSONDeserializer::deserializer();
    fnd::Error error;
    auto value = d.deserialize(bytes, &error);
    (void)d.deserializeAsDictionary(bytes, &error);
    (void)d.deserializeAsArray(bytes, &error);
    if (!value) return 0;
    std::string text;
    try {
        text = PlainJSONSerializer::serializer().serializeObject(*value);
    } catch (const std::invalid_argument&) {
        return 0;  // infinities read from huge numbers have no JSON form
    }
    auto back = d.deserialize(fnd::Data(text.begin(), text.end()), &error);
    if (!back) abort();
    return 0;
}
