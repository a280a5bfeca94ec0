/*
 * Converts between the service's date text and fnd::Date through ICU's C date API. The constructor
 * builds a fixed-pattern, non-lenient formatter in the UTC time zone; if ICU fails, format_ stays
 * null and every call returns nullopt or an empty string. Parsing needs the whole text to be
 * consumed. Formatting writes UTF-16 into a fixed buffer, then converts it to UTF-8.
 */
#include "online/Cloud/CloudDateFormatter.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cmath>
#include <vector>

#include "fnd/Log.h"

namespace korvane {

namespace {

// Returns an empty string for too-long text or bad UTF-8, and callers treat empty as unparsable.
// One UTF-16 unit per UTF-8 byte is always enough, and the extra slot leaves room for a
// terminator.
std::u16string toUTF16(std::string_view text) {
    if (text.size() > 1024) return {};  // no date is this long
    std::vector<UChar> buffer(text.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(buffer.data(), static_cast<int32_t>(buffer.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<size_t>(length));
}

}  // namespace

CloudDateFormatter::CloudDateFormatter() {
    std::u16string pattern = toUTF16(kFormat);
    const UChar utc[] = {'U', 'T', 'C', 0};
    UErrorCode status = U_ZERO_ERROR;
    // The -1 length tells ICU the zone ID is NUL-terminated. On failure the partly made format is
    // closed and format_ is left null.
    UDateFormat* format = udat_open(UDAT_PATTERN, UDAT_PATTERN, kLocale, utc, -1,
                                    reinterpret_cast<const UChar*>(pattern.data()),
                                    static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) {
        fnd::logf("CloudDateFormatter: cannot make the date format (%s)", u_errorName(status));
        if (format) udat_close(format);
        return;
    }
    // Non-lenient parsing rejects out-of-range fields, such as day 32, instead of rolling them
    // over.
    udat_setLenient(format, false);
    format_ = format;
}

CloudDateFormatter::~CloudDateFormatter() {
    if (format_) udat_close(static_cast<UDateFormat*>(format_));
}

std::optional<fnd::Date> CloudDateFormatter::dateFromString(std::string_view text) const {
    if (!format_ || text.empty()) return std::nullopt;
    std::u16string utf16 = toUTF16(text);
    if (utf16.empty()) return std::nullopt;
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = udat_parse(static_cast<const UDateFormat*>(format_), reinterpret_cast<const UChar*>(utf16.data()),
                          static_cast<int32_t>(utf16.size()), &position, &status);
    // Parsing must consume every unit. Example: "Sat, 21 Aug 2010 22:31:20 +0000 x" stops before "
    // x", so position is short and the result is nullopt.
    if (U_FAILURE(status) || position != static_cast<int32_t>(utf16.size()) || !std::isfinite(ms))
        return std::nullopt;
    // ICU dates are milliseconds since 1970, while fnd::Date takes seconds.
    return fnd::Date::fromUnix(ms / 1000.0);
}

std::string CloudDateFormatter::stringFromDate(fnd::Date date) const {
    if (!format_) return {};
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = udat_format(static_cast<const UDateFormat*>(format_), date.timeIntervalSince1970() * 1000.0,
                                 buffer, 128, nullptr, &status);
    // Longer output than the 128-unit buffer yields an empty string instead of truncated text.
    if (U_FAILURE(status) || length > 128) return {};
    // 512 bytes hold the worst case of 128 units at 3 UTF-8 bytes each (384 bytes).
    char out[512];
    int32_t outLength = 0;
    u_strToUTF8(out, sizeof out, &outLength, buffer, length, &status);
    if (U_FAILURE(status)) return {};
    return std::string(out, static_cast<size_t>(outLength));
}

}  // namespace korvane
