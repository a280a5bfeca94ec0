#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "json/TreeJsonValue.h"

// One-call JSON on any value and on strings. Each call makes its own parser or writer, so
// the reasons of a failure are not kept.
namespace korvane {

// A dictionary or an array as JSON text.
std::optional<std::string> JSONRepresentation(const TreeJsonValue& value);
// Any value as JSON text.
std::optional<std::string> JSONFragment(const TreeJsonValue& value);
// JSON text as a dictionary or an array.
std::optional<TreeJsonValue> JSONValue(std::optional<std::string_view> text);
// JSON text as any value.
std::optional<TreeJsonValue> JSONFragmentValue(std::optional<std::string_view> text);

}  // namespace korvane
