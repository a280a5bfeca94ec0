#pragma once
#include <optional>
#include <string_view>

#include "json/TreeJsonValue.h"

namespace korvane {

// The parser's role: JSON text (nullopt standing for no text) to a dictionary or an array.
class TreeJsonParserProtocol {
public:
    virtual ~TreeJsonParserProtocol() = default;
    virtual std::optional<TreeJsonValue> objectWithString(std::optional<std::string_view> text) = 0;
};

}  // namespace korvane
