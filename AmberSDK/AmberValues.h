#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Value.h"
#include "gfx/Color.h"
#include "gfx/Geometry.h"

namespace korvane {

// Readings of the texts that ad pages and ad servers answer with, as the platform's string
// readings make them: leading white space skipped, the longest number read, junk after it ignored.
namespace amber {

// YES for a leading "Y", "y", "T", "t" or a non-zero digit (after an optional sign and zeros).
bool boolValue(std::string_view text);
// The leading decimal number, 0 when there is none.
double doubleValue(std::string_view text);
long long integerValue(std::string_view text);
// "a,b": the two parts' double values; nullopt unless exactly two parts.
std::optional<gfx::Point> pointValue(std::string_view text);
// The text escaped for a URL: space, quotes, "#", "%", "<>[]\\^`{|}" and every non-ASCII byte.
std::string escapeForURL(std::string_view text);
// A request URL as the console shows it: the values of the placement ids ("sdkapid", "apid")
// and of the installation's identifier ("auid") read "(hidden)".
std::string loggableURL(std::string_view url);
// A string value of a dictionary entry, nullopt when absent or not a string.
std::optional<std::string> stringEntry(const fnd::Dictionary& d, std::string_view key);

// Colour answers of an HTML ad page ("r,g,b[,a]" or "#RRGGBB"); black for anything else.
gfx::Color pageColor(std::string_view text);
// Colour strings of a video button: as above, but nullopt for two parts or more than four.
std::optional<gfx::Color> buttonColor(std::string_view text);

}  // namespace amber
}  // namespace korvane
