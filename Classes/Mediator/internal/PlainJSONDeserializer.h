#pragma once
#include <optional>

#include "fnd/Error.h"
#include "fnd/Value.h"

namespace korvane {

// The error domain of the deserializer's own error (code -1: no bytes).
extern const char* const PlainJSONDeserializerErrorDomain;

// JSON bytes to the platform's value tree through PlainJSONScanner. nullopt either with an
// error (no bytes, or a scan that failed) or without one (nothing recognisable at the start).
class PlainJSONDeserializer {
public:
    static PlainJSONDeserializer deserializer() { return PlainJSONDeserializer(); }

    std::optional<fnd::Value> deserialize(const std::optional<fnd::Data>& data, fnd::Error* error = nullptr) const;
    std::optional<fnd::Value> deserializeAsDictionary(const std::optional<fnd::Data>& data,
                                                      fnd::Error* error = nullptr) const;
    std::optional<fnd::Value> deserializeAsArray(const std::optional<fnd::Data>& data,
                                                 fnd::Error* error = nullptr) const;
};

}  // namespace korvane
