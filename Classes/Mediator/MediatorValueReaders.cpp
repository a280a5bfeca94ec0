/*
 * Turns configuration values into int, float or double. Strings are read by their leading numeric
 * text through leadingInt or leadingDouble. Booleans, integers and reals go through the value's
 * own conversions. readDouble rejects every other kind and NaN, and each public reader then clamps
 * the result to its target type's range.
 */
#include "Mediator/MediatorValueReaders.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace korvane {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading whitespace, a sign and digits; 0 when there are none; clamped to the int range.
int leadingInt(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    // A sign with no digits after it gives 0, as does empty or all-space text.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        v = v * 10 + (s[i] - '0');
        // The magnitude is capped at INT_MAX+1 inside the loop, so a long digit string cannot
        // overflow long long. The extra one lets "-2147483648" come out exactly INT_MIN, while
        // "2147483648" clamps to INT_MAX.
        if (v > static_cast<long long>(INT_MAX) + 1) {
            v = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Leading decimal text ([sign] digits [. digits] [e [sign] digits]); 0 when there is none;
// overflow gives an infinity, underflow 0.
double leadingDouble(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    size_t start = i;
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // A lone "." or "-" has no digits and reads as 0.
    if (digits == 0) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        // The exponent is taken only if digits follow it, so "12e" reads as 12 and "1e+" as 1.
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    double v = 0.0;
    auto res = std::from_chars(s.data() + start, s.data() + i, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large or too small: tell them apart by the exponent's sign.
        bool tiny = false;
        for (size_t k = start; k < i; ++k) {
            // Only a '-' right after the e marks underflow: "1e-400" gives 0, while "1e400" and
            // "1e+400" give infinity. The sign is applied afterwards.
            if ((s[k] == 'e' || s[k] == 'E') && k + 1 < i && s[k + 1] == '-') tiny = true;
        }
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (res.ec != std::errc()) {
        v = 0.0;
    }
    return negative ? -v : v;
}

// The value as a double, or false for a kind that holds no number.
bool readDouble(const fnd::Value* obj, double* out) {
    if (!obj) return false;
    switch (obj->type()) {
    case fnd::Value::Type::Bool:
    case fnd::Value::Type::Integer:
    case fnd::Value::Type::Real:
        *out = obj->toReal();
        break;
    case fnd::Value::Type::String:
        *out = leadingDouble(*obj->string());
        break;
    default:
        return false;
    }
    // A NaN is reported as unread. The public readers pass a local, so their caller's
    // out-parameter stays untouched.
    return !std::isnan(*out);
}

}  // namespace

bool mediatorIntVal(int* out, const fnd::Value* obj) {
    if (!obj || !out) return false;
    // Strings skip double parsing, so "12.9" gives 12 and "3e2" gives 3.
    if (obj->isString()) {
        *out = leadingInt(*obj->string());
        return true;
    }
    // Whole numbers and bools convert directly, so large 64-bit values don't lose precision
    // through double before clamping.
    if (obj->isInteger() || obj->isBool()) {
        std::int64_t v = obj->toInteger();
        *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
        return true;
    }
    double d = 0;
    if (!readDouble(obj, &d)) return false;
    // Truncated toward zero like an integer conversion, clamped rather than undefined.
    if (d >= static_cast<double>(INT_MAX)) *out = INT_MAX;
    else if (d <= static_cast<double>(INT_MIN)) *out = INT_MIN;
    else *out = static_cast<int>(d);
    return true;
}

bool mediatorFloatVal(float* out, const fnd::Value* obj) {
    double d = 0;
    if (!out || !readDouble(obj, &d)) return false;
    // Values beyond float's range become a signed infinity instead of an out-of-range conversion.
    // For example, 1e39 gives +inf.
    constexpr double kMax = std::numeric_limits<float>::max();
    *out = d > kMax ? std::numeric_limits<float>::infinity()
         : d < -kMax ? -std::numeric_limits<float>::infinity()
                     : static_cast<float>(d);
    return true;
}

bool mediatorDoubleVal(double* out, const fnd::Value* obj) {
    double d = 0;
    if (!out || !readDouble(obj, &d)) return false;
    *out = d;
    return true;
}

}  // namespace korvane
