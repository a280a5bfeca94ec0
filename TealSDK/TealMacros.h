#pragma once
#include <optional>
#include <string>

#include "TealJsonValue.h"

namespace korvane {

// Small helpers of the Teal SDK.
class TealMacros {
public:
    // The value as JSON text (a dictionary or an array): nullopt for no value, the empty
    // string when it cannot be written.
    static std::optional<std::string> jsonify(const std::optional<TealJsonValue>& object);
};

}  // namespace korvane
