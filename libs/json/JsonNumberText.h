#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Number text of the JSON library: decimals are kept as the text that was read, and turned
// into doubles or integers only when asked, without the current locale getting a say.
namespace korvane::jsonnum {

// The shortest text that reads back as the same double ("0.1", "1e+21", "-0"); nullopt for NaN
// and the infinities, which JSON cannot carry.
std::optional<std::string> realText(double v);

// The longest leading part of the text that reads as a decimal floating-point number, as a
// double (out of range: +-infinity or 0; no number at all: 0). Always the C locale.
double parseDouble(std::string_view text, std::size_t* used = nullptr);

// A JSON number's text as a 64-bit integer when its value is integral and fits ("1.0", "1e2",
// "-0" qualify); nullopt otherwise.
std::optional<std::int64_t> parseInt64(std::string_view text);

// A double as a 64-bit integer when it is integral and fits.
std::optional<std::int64_t> realToInt64(double v);

// A comparable form of a JSON number's text: sign, significant digits and a power of ten, so
// that equal values give equal forms ("1.0" and "1", "-0" and "0", "1e2" and "100").
std::string canonical(std::string_view text);

}  // namespace korvane::jsonnum
