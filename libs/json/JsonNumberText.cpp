/*
 * Converts JSON number text to doubles and 64-bit integers and back, always in the C locale. split
 * reduces text to a sign, significant digits and a power of ten. parseInt64 rebuilds an integer
 * from those parts, checking for overflow at each digit, and canonical prints them so that equal
 * values compare equal. realText and parseDouble go straight to to_chars and strtod_l.
 */
#include "json/JsonNumberText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace korvane::jsonnum {

namespace {

// Made once on first use; strtod_l with it reads '.' as the decimal point whatever the process
// locale is.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

struct Parts {
    bool negative = false;
    std::string digits;     // no leading or trailing zeros; empty for zero
    long long exponent = 0;  // value = digits x 10^exponent
};

// Exponents beyond this are the same as infinitely large or small for every use here, and
// keep the arithmetic clear of overflow.
constexpr long long kExponentCap = 1'000'000'000'000LL;

// For example, "-12.50e3" gives digits "1250", fractionDigits 2 and exp 3, so exponent 1;
// stripping the trailing zero leaves "125" with exponent 2, that is -12500.
Parts split(std::string_view t) {
    Parts p;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) p.negative = t[i++] == '-';
    long long fractionDigits = 0;
    bool inFraction = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c == '.') {
            inFraction = true;
        } else if (c >= '0' && c <= '9') {
            if (!(p.digits.empty() && c == '0')) p.digits.push_back(c);
            if (inFraction) ++fractionDigits;
        } else {
            break;
        }
    }
    long long exp = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            // Past the cap the exponent stops growing, so a very long exponent saturates instead
            // of overflowing.
            if (exp < kExponentCap) exp = exp * 10 + (t[i] - '0');
        }
        if (neg) exp = -exp;
    }
    p.exponent = exp - fractionDigits;
    std::size_t trailing = 0;
    while (trailing < p.digits.size() && p.digits[p.digits.size() - 1 - trailing] == '0') ++trailing;
    p.digits.resize(p.digits.size() - trailing);
    p.exponent += static_cast<long long>(trailing);
    // Zero clears the sign and exponent so that "-0.0e5" and "0" give equal parts.
    if (p.digits.empty()) {
        p.negative = false;
        p.exponent = 0;
    }
    return p;
}

}  // namespace

std::optional<std::string> realText(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

double parseDouble(std::string_view text, std::size_t* used) {
    std::string s(text);  // strtod needs a terminated string
    char* end = nullptr;
    double d = strtod_l(s.c_str(), &end, cLocale());
    if (used) *used = static_cast<std::size_t>(end - s.c_str());
    return d;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
    Parts p = split(text);
    if (p.digits.empty()) return 0;
    // After trailing zeros are stripped, a negative exponent means a fraction is left, as in "1.5"
    // giving 15e-1.
    if (p.exponent < 0) return std::nullopt;
    // More than 19 decimal digits cannot fit in 64 bits; this also bounds the zero-pushing loop
    // below.
    if (static_cast<long long>(p.digits.size()) + p.exponent > 19) return std::nullopt;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit =
        p.negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                   : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    auto push = [&](unsigned d) {
        // Checks that magnitude * 10 + d stays within limit, which is 2^63 for negatives so that
        // INT64_MIN fits.
        if (magnitude > (limit - d) / 10) return false;
        magnitude = magnitude * 10 + d;
        return true;
    };
    for (char c : p.digits) {
        if (!push(static_cast<unsigned>(c - '0'))) return std::nullopt;
    }
    for (long long e = 0; e < p.exponent; ++e) {
        if (!push(0)) return std::nullopt;
    }
    // Unsigned negation wraps to the two's-complement value, so a magnitude of 2^63 becomes
    // INT64_MIN.
    if (p.negative) return static_cast<std::int64_t>(0 - magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> realToInt64(double v) {
    if (!std::isfinite(v) || std::trunc(v) != v) return std::nullopt;
    // 2^63 is the first double above the range.
    if (v < -9223372036854775808.0 || v >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::string canonical(std::string_view text) {
    Parts p = split(text);
    if (p.digits.empty()) return "0";
    // For example, "100" becomes "1e2" and "1.0" becomes "1e0".
    return std::string(p.negative ? "-" : "") + p.digits + "e" + std::to_string(p.exponent);
}

}  // namespace korvane::jsonnum
