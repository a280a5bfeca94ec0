#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/TreeJsonBase.h"
#include "json/TreeJsonParserProtocol.h"
#include "json/TreeJsonValue.h"

namespace korvane {

// JSON text to values. Objects become dictionaries in their own order, numbers decimals that
// keep their text, true and false booleans, null the null value. On failure the result is
// nullopt and the reasons are in the error trace, innermost first.
//
// Text that is not valid UTF-8 is no text at all (error 12 "Input was 'nil'"), as a string
// cannot be made of such bytes. A zero byte ends the text.
class TreeJsonParser : public TreeJsonBase, public TreeJsonParserProtocol {
public:
    TreeJsonParser() = default;

    // A dictionary or an array; any other value adds error 4 "Valid fragment, but not JSON".
    std::optional<TreeJsonValue> objectWithString(std::optional<std::string_view> text) override;
    // Any JSON value, with only white space after it.
    std::optional<TreeJsonValue> fragmentWithString(std::optional<std::string_view> text);

private:
    struct Host;  // what the shared reader asks of this parser
};

}  // namespace korvane
