#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "online/JSON/TreeJsonBase.h"
#include "online/JSON/TreeJsonParserProtocol.h"
#include "online/JSON/TreeJsonValue.h"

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
    char peek() const { return c_ < end_ ? *c_ : '\0'; }
    char peekAt(std::size_t offset) const {
        return static_cast<std::size_t>(end_ - c_) > offset ? c_[offset] : '\0';
    }
    void skipWhitespace();

    bool scanValue(TreeJsonValue& out);
    bool scanScalar(char first, TreeJsonValue& out);
    // Error adders kept out of line, so that the recursive scanners' frames stay small.
    [[gnu::noinline]] void addError(unsigned code, const char* message);
    [[gnu::noinline]] void addKeyError(const std::string& key);
    bool scanRestOfNull(TreeJsonValue& out);
    bool scanRestOfFalse(TreeJsonValue& out);
    bool scanRestOfTrue(TreeJsonValue& out);
    bool scanRestOfString(std::string& out);
    bool scanNumber(TreeJsonValue& out);
    bool scanIsAtEnd();
    bool scanRestOfDictionary(TreeJsonValue& out);
    bool scanRestOfArray(TreeJsonValue& out);
    bool scanHexQuad(std::uint16_t& unit);
    bool scanUnicodeChar(char32_t& ch);
    bool scanRestOfLiteral(const char* rest, const char* message);

    const char* c_ = nullptr;  // read position in the text's UTF-8 bytes
    const char* end_ = nullptr;
};

}  // namespace korvane
