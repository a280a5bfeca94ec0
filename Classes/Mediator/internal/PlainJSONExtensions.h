#pragma once
#include <optional>
#include <string>

#include "fnd/Error.h"
#include "fnd/Value.h"

// Small additions of the mediation layer's JSON module.
namespace korvane {

// The JSON bytes' value (a dictionary, or whatever the bytes hold), as the deserializer gives it.
std::optional<fnd::Value> dictionaryWithJSONData(const std::optional<fnd::Data>& data, fnd::Error* error = nullptr);

// The line-break characters: line feed, form feed, carriage return, U+0085, U+2028, U+2029.
const std::u32string& linebreaksCharacterSet();

}  // namespace korvane
