#pragma once
#include <string>
#include <string_view>

#include "fnd/URL.h"

// Escaping of names, values, URLs and base strings for request signing. Only letters, digits
// and "-", ".", "_", "~" stay as they are; every other byte of the UTF-8 text (the "%" sign
// included) becomes "%" and two upper-case hexadecimal digits.
namespace korvane {

// Four parts separated by ".", each of decimal digits only with a value below 255 (so a part of
// 255 is not accepted).
bool isIPAddress(std::string_view text);

// The text escaped as above (UTF-8, the only encoding the signing uses).
std::string stringByAddingURIPercentEscapes(std::string_view text);

// The URL's absolute text escaped as above.
std::string stringByAddingURIPercentEscapes(const fnd::URL& url);

}  // namespace korvane
