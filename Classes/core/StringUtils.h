#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gfx/Font.h"
#include "gfx/Geometry.h"

namespace korvane {

// Paths compare ignoring case, as the device's file system did.
bool isEqualToPath(std::string_view a, std::string_view b);
// True when `path` is `base` or lies below it (whole components: "A" does not contain "AB").
bool containsPath(std::string_view path, std::string_view base);
// Byte offset and byte length, in the haystack, of the first case-insensitive occurrence.
std::optional<std::pair<size_t, size_t>> rangeOfStringIgnoringCase(std::string_view haystack,
                                                                   std::string_view needle);

std::string stringByEncodingURIComponent(std::string_view text);
std::vector<std::string> splitASCII(std::string_view text);
std::string stringByEncodingURIComponentWithSplitASCII(std::string_view text);

// The size the text takes in the font wrapped to the width, at most `lines` lines high (a line
// being the height of " " in that font).
gfx::Size calcSizeLines(std::string_view text, int lines, double width, const gfx::Font& font,
                        gfx::LineBreakMode mode);

// MD5 of the UTF-8 bytes as 32 upper-case hexadecimal digits.
std::string getMD5(std::string_view text);
// "a.png" -> "a@2x.png"; a name already ending in "@2x" before its extension is kept.
std::string stringByAppending2x(std::string_view name);

}  // namespace korvane
