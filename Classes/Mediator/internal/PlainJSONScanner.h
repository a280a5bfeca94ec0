#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Mediator/internal/PlainDataScanner.h"
#include "fnd/Error.h"
#include "fnd/Value.h"

namespace korvane {

// The error domain of the JSON scanner.
extern const char* const PlainJSONScannerErrorDomain;

// The mediation layer's JSON scanner: lenient about trailing commas and whatever follows the
// first value, strict about string escapes. Objects become dictionaries, arrays arrays,
// numbers doubles, true and false booleans, null the null value.
//
// Failures restore the scan location and give an error of PlainJSONScannerErrorDomain with a
// negative code (-1 to -14); a failure inside a value carries the inner error under the
// underlying-error key as a dictionary ("domain", "code", "userInfo"). Beyond those:
//   -7  "Could not scan array. Array not started by a '[' character."
//   -12 also for string bytes that are not valid UTF-8
//   -15 "Could not scan string constant. String not terminated by a '\"' character."
//   -16 "Could not scan value. Nested too deep." (more than kMaxNesting open containers)
// Elements of an array that give no object (an unknown byte or literal) are left out, as
// dictionary values are. \u escapes of unpaired surrogates read as U+FFFD.
class PlainJSONScanner : public PlainDataScanner {
public:
    static constexpr unsigned kMaxNesting = 512;

    static std::unique_ptr<PlainJSONScanner> scannerWithData(const fnd::Data& data);

    PlainJSONScanner() = default;

    // Bytes in UTF-16 or UTF-32 (either order, told by the zero bytes among the first four)
    // are converted to UTF-8 first; bytes that do not convert leave the buffer empty.
    void setData(std::optional<fnd::Data> data) override;

    // Any value; true with no object for an unrecognised byte or literal.
    bool scanJSONObject(std::optional<fnd::Value>& out, fnd::Error* error);
    bool scanJSONDictionary(fnd::Value& out, fnd::Error* error);
    bool scanJSONArray(fnd::Value& out, fnd::Error* error);
    bool scanJSONStringConstant(fnd::Value& out, fnd::Error* error);
    bool scanJSONNumberConstant(fnd::Value& out, fnd::Error* error);
    // Moves over the longest run of bytes other than the quote and the backslash.
    bool scanNotQuoteCharactersIntoString(std::string* out);

private:
    bool scanStringBody(std::string& out, fnd::Error* error);
    bool fail(std::size_t location, int code, fnd::Error* error, fnd::Error* cause = nullptr);

    unsigned nesting_ = 0;
};

}  // namespace korvane
