#pragma once
#include <string>
#include <string_view>

// Digests of the Coral client as lower-case hexadecimal text.
namespace korvane::coral {

std::string hexString(const void* bytes, size_t n);
std::string sha1String(std::string_view utf8);
std::string md5String(std::string_view utf8);

}  // namespace korvane::coral
