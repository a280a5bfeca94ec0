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
    struct Host;  // what the shared reader and writer ask of the SDK

    bool humanReadable_ = false;
    bool sortKeys_ = false;
    unsigned maxDepth_ = 512;
    unsigned depth_ = 0;
};

}  // namespace korvane
