#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TealJsonValue.h"
#include "fnd/Error.h"

namespace korvane {

// The error domain of the Teal SDK's JSON errors (codes 1 to 12).
extern const char* const TealJSONErrorDomain;

// The Teal SDK's own JSON reader and writer. Reading gives dictionaries in their own order,
// decimals that keep their text, booleans, strings and nulls; writing takes the same plus
// other objects, written as strings.
//
// Errors carry the message under the localized-description key and, where a failure has a
// cause, the cause under the underlying-error key as a dictionary ("domain", "code",
// "userInfo", nested in turn; see underlyingError). A chain holds at most 256 errors: past
// that the outermost error and the innermost causes are kept.
//
// Text that is not valid UTF-8 counts as no text (code 12), as a string cannot be made of it.
// Nesting deeper than kNestingCeiling is refused (code 7) whatever maxDepth says, in reading
// and in writing: deeper input would exhaust the stack.
class Teal_TreeJSON {
public:
    static constexpr unsigned kNestingCeiling = 2048;

    Teal_TreeJSON() = default;

    unsigned maxDepth() const { return maxDepth_; }
    void setMaxDepth(unsigned maxDepth) { maxDepth_ = maxDepth; }
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool sortKeys) { sortKeys_ = sortKeys; }
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool humanReadable) { humanReadable_ = humanReadable; }

    // Text to a dictionary or an array / to any value; nullopt on failure, with the error.
    std::optional<TealJsonValue> objectWithString(std::optional<std::string_view> text, fnd::Error* error = nullptr);
    std::optional<TealJsonValue> fragmentWithString(std::optional<std::string_view> text,
                                                    fnd::Error* error = nullptr);
    std::optional<TealJsonValue> objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                                  fnd::Error* error);

    // A dictionary or an array / any value to text; nullopt on failure, with the error.
    std::optional<std::string> stringWithObject(const TealJsonValue& value, fnd::Error* error = nullptr);
    std::optional<std::string> stringWithFragment(const TealJsonValue& value, fnd::Error* error = nullptr);
    std::optional<std::string> stringWithObject(const TealJsonValue& value, bool allowScalar, fnd::Error* error);

    // The cause stored in one of these errors, if it has one (with its own causes inside).
    static std::optional<fnd::Error> underlyingError(const fnd::Error& error);
    // The error and its causes, outermost first, each without its cause: walking the chain
    // with underlyingError copies the rest of it at every step.
    static std::vector<fnd::Error> errorChain(const fnd::Error& error);

private:
    char peek() const { return c_ < end_ ? *c_ : '\0'; }
    char peekAt(std::size_t offset) const {
        return static_cast<std::size_t>(end_ - c_) > offset ? c_[offset] : '\0';
    }
    void skipWhitespace();
    bool enterNesting(fnd::Error& error);

    bool scanValue(TealJsonValue& out, fnd::Error& error);
    bool scanScalar(char first, TealJsonValue& out, fnd::Error& error);
    bool scanLiteral(const char* rest, const char* message, fnd::Error& error);
    bool scanRestOfString(std::string& out, fnd::Error& error);
    bool scanHexQuad(std::uint16_t& unit, fnd::Error& error);
    bool scanUnicodeChar(char32_t& ch, fnd::Error& error);
    bool scanNumber(TealJsonValue& out, fnd::Error& error);
    bool scanRestOfDictionary(TealJsonValue& out, fnd::Error& error);
    bool scanRestOfArray(TealJsonValue& out, fnd::Error& error);

    bool appendValue(const TealJsonValue& value, std::string& into, fnd::Error& error);
    bool appendDictionary(const TealJsonDictionary& dict, std::string& into, fnd::Error& error);
    bool appendArray(const TealJsonValue::Array& array, std::string& into, fnd::Error& error);
    bool appendString(std::string_view s, std::string& into);
    void indent(std::string& into) const;

    bool humanReadable_ = false;
    bool sortKeys_ = false;
    unsigned maxDepth_ = 512;
    unsigned depth_ = 0;
    const char* c_ = nullptr;  // the reader's position in the UTF-8 text
    const char* end_ = nullptr;
};

}  // namespace korvane
