/*
 * Trims white space from both ends of a UTF-8 string. From the front it decodes one character at a
 * time; from the back it steps back one character at a time. Either side stops at the first
 * character that is not space or that does not decode. It also exposes a std::string's bytes as
 * unsigned chars.
 */
#include "XmlModel/XmlStringAdditions.h"

#include <cstdint>

namespace korvane::xmlstring {

namespace {

bool isSpace(std::uint32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // Besides the listed code points, the whole run U+2000 to U+200A counts as space.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the well-formed UTF-8 character at s[i]; length 0 when the bytes are not one.
std::uint32_t decodeAt(std::string_view s, size_t i, size_t* length) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    *length = 0;
    const unsigned char c = b(i);
    if (c < 0x80) { *length = 1; return c; }
    // The lead byte gives the length: 0xC0 and up means 2 bytes, 0xE0 means 3, 0xF0 means 4. A
    // continuation byte (0x80 to 0xBF) gives 0 and fails, as does a character cut off by the end
    // of the string. For 0xE2 the mask 0x7F >> 3 = 0x0F keeps 0x02.
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    std::uint32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    *length = n;
    return cp;
}

// Start of the character that ends at s[end - 1].
size_t startOfLast(std::string_view s, size_t end) {
    size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

const unsigned char* xmlChar(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.c_str());
}

std::string trimWhitespace(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t n = 0;
        const std::uint32_t c = decodeAt(s, begin, &n);
        if (n == 0 || !isSpace(c)) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        const size_t start = startOfLast(s, end);
        size_t n = 0;
        const std::uint32_t c = decodeAt(s, start, &n);
        // If start + n != end, the decoded character does not end exactly where trimming stands,
        // so trimming stops.
        if (n == 0 || start + n != end || !isSpace(c)) break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

}  // namespace korvane::xmlstring
