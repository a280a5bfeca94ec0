/*
 * Turns the raw bytes of PDF strings into valid UTF-8 text and into dates. textStringToUTF8 picks
 * a decoding from the leading byte-order mark: big- or little-endian UTF-16 through fromUTF16,
 * UTF-8 through cleanUTF8, and otherwise PDFDocEncoding one byte at a time. Every path writes
 * through appendUTF8, so surrogates and out-of-range code points come out as U+FFFD. parseDate
 * reads the "D:YYYYMMDDHHmmSS+HH'mm" form field by field, checks the ranges, and converts the
 * result to Unix seconds through daysFromCivil.
 */
#include <cstdint>
#include <ctime>

#include "fnd/Strings.h"
#include "pdf/Object.h"
#include "pdf/internal/Fitz.h"

namespace pdf {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points that UTF-8 cannot carry become the replacement character.
void appendUTF8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    fnd::appendUtf8(out, c);
}

// UTF-16 text; the language marks of text strings (ESC, language code, ESC) are dropped.
std::string fromUTF16(std::string_view s, bool bigEndian) {
    std::string out;
    out.reserve(s.size());
    auto unit = [&](std::size_t i) -> char16_t {
        auto hi = static_cast<unsigned char>(s[i]), lo = static_cast<unsigned char>(s[i + 1]);
        return bigEndian ? static_cast<char16_t>(hi << 8 | lo) : static_cast<char16_t>(lo << 8 | hi);
    };
    bool inLanguageMark = false;
    // Stepping while i + 1 < size means a trailing odd byte is ignored.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        char16_t u = unit(i);
        // Each ESC unit flips the mark state, so the units between a pair are skipped, and an
        // unpaired ESC skips the rest of the string.
        if (u == 0x001B) {
            inLanguageMark = !inLanguageMark;
            continue;
        }
        if (inLanguageMark) continue;
        char32_t c = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The low surrogate is used only when both of its bytes are present.
            if (i + 3 < s.size()) {
                char16_t low = unit(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                    i += 2;
                } else {
                    // Only the high unit is replaced, and i is not advanced, so the next unit is
                    // decoded on its own.
                    c = kReplacement;
                }
            } else {
                c = kReplacement;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            c = kReplacement;
        }
        appendUTF8(out, c);
    }
    return out;
}

// UTF-8 with invalid sequences replaced, so the result is always valid UTF-8.
std::string cleanUTF8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // The lead byte sets the number of continuation bytes: 110xxxxx takes 1, 1110xxxx takes 2
        // and 11110xxx takes 3. A stray continuation byte or a byte from F8 up gives 0, which is
        // rejected below.
        int extra = (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : 0;
        bool good = extra > 0 && i + static_cast<std::size_t>(extra) < s.size();
        char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; good && k <= extra; ++k) {
            auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cb & 0xC0) != 0x80) good = false;
            c = (c << 6) | (cb & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // kMin rejects overlong forms, so C0 80 decodes to 0, which is below 0x80. On failure only
        // the lead byte is consumed, so decoding picks up again at the next byte.
        if (!good || c < kMin[extra]) {
            appendUTF8(out, kReplacement);
            ++i;
            continue;
        }
        appendUTF8(out, c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

bool digits(std::string_view s, std::size_t pos, std::size_t count, int* value) {
    // On failure *value is left untouched.
    if (pos + count > s.size()) return false;
    int v = 0;
    for (std::size_t k = 0; k < count; ++k) {
        char ch = s[pos + k];
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    *value = v;
    return true;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the previous year, so the leap day falls at
    // the end of that year. Trace for 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe =
    // 135080, and 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::string textStringToUTF8(std::string_view b) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return fromUTF16(b.substr(2), true);
    if (b.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return fromUTF16(b.substr(2), false);
    if (b.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return cleanUTF8(b.substr(3));
    std::string out;
    out.reserve(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        unsigned char c = at(i);
        // Only bytes 0x20 to 0x7F map to themselves; control bytes and the upper half go through
        // the table.
        char32_t u = c < 0x80 && c >= 0x20 ? c : fz_unicode_from_pdf_doc_encoding[c];
        // Byte 0 still maps to U+0000.
        if (u == 0 && c != 0) u = kReplacement;  // undefined in PDFDocEncoding
        appendUTF8(out, u);
    }
    return out;
}

std::optional<fnd::Date> parseDate(std::string_view s) {
    std::size_t p = 0;
    if (s.size() >= 2 && s[0] == 'D' && s[1] == ':') p = 2;
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    // The "D:" prefix is optional, but the four-digit year is required.
    if (!digits(s, p, 4, &year)) return std::nullopt;
    p += 4;
    // Each later field is optional, but only while the ones before it are present.
    int* fields[] = {&month, &day, &hour, &minute, &second};
    for (int* f : fields) {
        // "D:199812" gives month 12, with the day defaulting to 1 and the time to 00:00:00.
        if (!digits(s, p, 2, f)) break;
        p += 2;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return std::nullopt;
    int monthDays = kDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
    // 2000-02-29 passes, but 1900-02-29 fails because 1900 is not a leap year.
    if (day < 1 || day > monthDays || hour > 23 || minute > 59 || second > 59) return std::nullopt;

    int offset = 0;  // seconds east of UTC
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        int sign = s[p] == '-' ? -1 : 1;
        ++p;
        int oh = 0, om = 0;
        if (!digits(s, p, 2, &oh)) return std::nullopt;
        p += 2;
        // The apostrophe and the minutes are each optional, so "+05" and "+05'30" are both
        // accepted.
        if (p < s.size() && s[p] == '\'') ++p;
        if (digits(s, p, 2, &om)) p += 2;
        if (oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    }
    // 'Z', a trailing apostrophe or other trailing text: UTC / ignored.
    std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The offset is subtracted to reach UTC, so 12:00 at +05'30 (19800 s) becomes 06:30 UTC.
    double unix = static_cast<double>(days) * 86400.0 + hour * 3600 + minute * 60 + second - offset;
    return fnd::Date::fromUnix(unix);
}

std::string String::textString() const { return textStringToUTF8(bytes_); }

std::optional<fnd::Date> String::date() const { return parseDate(bytes_); }

}  // namespace pdf
