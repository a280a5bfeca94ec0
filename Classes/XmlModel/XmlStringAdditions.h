#pragma once
#include <string>
#include <string_view>

namespace korvane::xmlstring {

// The string's UTF-8 bytes as libxml2 takes them (valid while the string lives unchanged).
const unsigned char* xmlChar(const std::string& s);

// A copy without leading and trailing white space and line breaks (ASCII and Unicode).
std::string trimWhitespace(std::string_view s);

}  // namespace korvane::xmlstring
