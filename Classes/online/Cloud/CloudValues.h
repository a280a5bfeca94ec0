#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "fnd/Value.h"

namespace korvane {

// Reading the Cloud records out of the service's replies and out of their own coded form.

// The text under the key; none when the key is missing or its value is not text.
inline std::optional<std::string> cloudStringFor(const fnd::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? std::nullopt : it->second.toString();
}

// The number under the key, converted as fnd::Value converts; 0 when the key is missing.
inline std::int64_t cloudIntegerFor(const fnd::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? 0 : it->second.toInteger();
}

}  // namespace korvane
