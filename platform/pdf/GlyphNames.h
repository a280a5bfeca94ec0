#pragma once
#include <string_view>

// Glyph names of simple fonts: the standard single-byte encodings and the glyph-name to
// Unicode list that text extraction needs for fonts whose Encoding names glyphs (Differences).
namespace pdf {

enum class BaseEncoding { Standard, WinAnsi, MacRoman, MacExpert };

// The glyph name at `code` in the encoding; nullptr for an unused code or one outside 0...255.
const char* glyphNameInEncoding(BaseEncoding encoding, int code);

// The Unicode code point of a glyph name ("A", "eacute", "uni00E9", "u1F600", "g123" ...);
// 0 when the name means nothing known.
int unicodeFromGlyphName(std::string_view name);

}  // namespace pdf
