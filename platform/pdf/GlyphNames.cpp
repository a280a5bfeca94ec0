#include "pdf/GlyphNames.h"

#include <string>

#include "pdf/internal/Fitz.h"

namespace pdf {

const char* glyphNameInEncoding(BaseEncoding encoding, int code) {
    if (code < 0 || code > 255) return nullptr;
    const char* const* table = nullptr;
    switch (encoding) {
        case BaseEncoding::Standard: table = fz_glyph_name_from_adobe_standard; break;
        case BaseEncoding::WinAnsi: table = fz_glyph_name_from_win_ansi; break;
        case BaseEncoding::MacRoman: table = fz_glyph_name_from_mac_roman; break;
        case BaseEncoding::MacExpert: table = fz_glyph_name_from_mac_expert; break;
    }
    const char* name = table ? table[code] : nullptr;
    // The tables mark unused codes with an empty name or ".notdef".
    if (!name || !*name || std::string_view(name) == ".notdef") return nullptr;
    return name;
}

int unicodeFromGlyphName(std::string_view name) {
    if (name.empty() || name.size() > 127) return 0;
    std::string z(name);
    int u = fz_unicode_from_glyph_name(z.c_str());
    // The lookup answers U+FFFD for names it does not know.
    return u == 0xFFFD && z != "uniFFFD" ? 0 : u;
}

}  // namespace pdf
