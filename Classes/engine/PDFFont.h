#pragma once
#include <array>
#include <bitset>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/PDFCMap.h"
#include "gfx/Geometry.h"
#include "pdf/Object.h"

namespace korvane {

// What the text engine needs of one font resource of a page: how the bytes of a shown string
// split into character codes, the text of each code, the size of each glyph for character
// boxes and pen advance, the ascent and descent, and whether the font writes vertically.
//
// The text of a code comes, in this order, from the font's ToUnicode CMap, from the glyph names
// of its encoding (base encoding and Differences, or the built-in encoding of a standard font),
// from the platform text encoding its encoding name selects, and for CID fonts from the
// "<Registry>-<Ordering>-UCS2" CMap of its character collection.
class PDFFont {
public:
    // The "no text encoding" marker: codes go through a CMap.
    static constexpr std::uint32_t kNoEncoding = 0xFFFFFFFFu;
    // The text of a code that maps to no Unicode character.
    static constexpr char16_t kReplacementCharacter = u'\uFFFD';

    enum class Subtype { Unknown, Type0, Type1, TrueType, Type3 };

    // One character code of a shown string.
    struct Glyph {
        std::uint32_t code = 0;     // the code as it stands in the string
        std::uint32_t metric = 0;   // what widths are looked up by: the CID of a CID font, else the code
        int byteCount = 1;
        std::u16string text;        // may be empty, or hold several characters (ligatures)
    };

    PDFFont();

    // The whole set-up from a font dictionary; missing or mistyped entries keep the starting
    // values.
    void initWithDict(const pdf::Dictionary& dict);

    // Asked for every glyph and every TJ adjustment: worked out once the encoding is read.
    bool isVertical() const { return vertical_; }
    Subtype subtype() const { return subtype_; }

    // The next code of [p, end) and everything about it; answers the position past it (never
    // beyond end, always past p when p < end).
    const std::uint8_t* nextGlyph(const std::uint8_t* p, const std::uint8_t* end, Glyph* glyph) const;
    // The next code's CID (CID fonts) or byte (simple fonts).
    const std::uint8_t* decodeCIDFromCharCodes(const std::uint8_t* p, const std::uint8_t* end,
                                               std::uint32_t* cid) const;
    // The next code's text and the code for metrics.
    const std::uint8_t* decodeUnicodeFromCharCodes(const std::uint8_t* p, const std::uint8_t* end,
                                                   std::u16string* unicode, std::uint32_t* cid) const;
    // (width, height) of a glyph in text-space units (glyph units / 1000) by its metric code.
    gfx::Size getGlyphSize(std::uint32_t code) const;

    // The standard-font metrics of that name (exact names only); false when the name is not
    // one of the 14 or its metric text does not read.
    bool loadAfm(std::string_view name);
    // The CMap file named by the encoding or the character collection, through the cache.
    bool loadCMap();

    // The 14 standard font names, and whether a name is one of them.
    static bool isStandardFont(std::string_view name);
    // The platform text encoding of an encoding name; kNoEncoding when the table lacks it.
    static std::uint32_t encodingForName(std::string_view name);

    const std::string& baseFont() const { return baseFont_; }
    const std::optional<std::string>& nameEncoding() const { return nameEncoding_; }
    std::uint32_t encoding() const { return encoding_; }
    // The ToUnicode CMap, or else the CMap file loaded for the font; null when there is none.
    std::shared_ptr<const PDFCMap> cmap() const;
    std::shared_ptr<const PDFCMap> toUnicode() const { return toUnicode_; }
    std::shared_ptr<const PDFCMap> encodingCMap() const { return encodingCMap_; }
    const std::optional<std::string>& cmapName() const { return cmapName_; }
    int DW() const { return DW_; }
    int DW2() const { return DW2_; }
    int firstChar() const { return firstChar_; }
    int lastChar() const { return lastChar_; }
    const std::vector<double>& widths() const { return widths_; }
    const std::map<std::uint32_t, double>& W() const { return W_; }
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }
    // Glyph units to text space: 1/1000, or a Type 3 font's own matrix.
    double glyphScale() const { return widthScale_; }

    // Dictionary readers of the set-up.
    void parseBaseFont(const pdf::Dictionary& dict);
    void parseEncoding(const pdf::Dictionary& dict);
    void parseFontDescriptor(const pdf::Dictionary& dict);
    void parseDescendantFonts(const pdf::Dictionary& dict);
    void parseDescendantFont(const pdf::Dictionary& dict);
    void parseCIDSystemInfo(const pdf::Dictionary& dict);
    void parseW(const pdf::Array& array);
    void parseW2(const pdf::Array& array);
    void parseToUnicode(const pdf::Dictionary& dict);

private:
    struct Metrics;  // a parsed standard-font metric text
    static std::shared_ptr<const Metrics> standardMetrics(std::string_view name);

    // The Encoding entry: the code names of a simple font, the encoding CMap of a CID font.
    void readEncoding(const pdf::Dictionary& dict);
    void parseWidths(const pdf::Dictionary& dict);
    void parseBuiltinEncoding(const pdf::Stream& program);
    void parseDifferences(const pdf::Array& differences);
    std::u16string textOfCode(std::uint32_t code, std::uint32_t cid, const std::uint8_t* bytes, int count) const;
    // Drops what the lookups below remember; every set-up step that changes a code's answer calls it.
    void dropLookupCaches();
    std::u16string simpleTextOfCode(std::uint32_t code) const;
    // A simple font's text of a code, worked out the first time it is asked.
    const std::u16string& knownSimpleText(std::uint8_t code) const;
    const char* glyphNameOfCode(std::uint32_t code) const;

    Subtype subtype_ = Subtype::Unknown;
    std::string baseFont_;
    std::optional<std::string> nameEncoding_;
    std::uint32_t encoding_ = 1;  // ASCII
    std::shared_ptr<const PDFCMap> toUnicode_;
    std::shared_ptr<const PDFCMap> encodingCMap_;   // CID fonts: code lengths, CIDs, writing mode
    std::shared_ptr<const PDFCMap> collectionCMap_; // CID fonts: CID -> Unicode
    bool vertical_ = false;  // Identity-V, or a CID font's encoding CMap of writing mode 1
    std::optional<std::string> cmapName_;
    int DW_ = 1000;
    int DW2_ = -1000;
    int firstChar_ = 0;
    int lastChar_ = -1;
    std::vector<double> widths_;
    std::map<std::uint32_t, double> W_;
    std::map<std::uint32_t, double> W2_;  // CID -> vertical advance (negative, glyph units)
    float ascent_ = 0;
    float descent_ = 0;
    double widthScale_ = 0.001;  // glyph units to text space (Type 3 fonts have their own)

    // Simple fonts: the glyph name of each code (from the encoding, else the built-in one).
    std::array<const char*, 256> glyphNames_{};
    // Storage for names from Differences and embedded programs; a deque keeps them in place.
    std::deque<std::string> differenceNames_;
    std::array<const char*, 256> builtinNames_{};
    // The names of the base encoding the Differences build on, when one was named.
    std::array<const char*, 256> baseNames_{};
    bool hasBuiltinNames_ = false;
    bool hasEncodingNames_ = false;
    std::shared_ptr<const Metrics> afm_;

    // Texts of codes decoded through the platform encodings, kept per font (iconv is costly).
    mutable std::unordered_map<std::uint32_t, std::u16string> decodedTexts_;
    // Simple fonts: the text of each code once worked out.
    mutable std::array<std::u16string, 256> simpleTexts_;
    mutable std::bitset<256> simpleTextKnown_;
    // CID fonts: the CID and text of each code shown, by its length and value, for the codes a
    // document repeats on every page (a bounded number of them).
    struct CodeInfo {
        std::uint32_t cid = 0;
        std::u16string text;
    };
    mutable std::unordered_map<std::uint64_t, CodeInfo> codeInfo_;
    // The widths of W_ by code when its codes lie close together, made at the first lookup: a
    // tree lookup per glyph cost more than the rest of the glyph's measuring.
    mutable std::vector<double> denseW_;
    mutable std::vector<bool> denseWKnown_;
    mutable bool denseWReady_ = false;
};

}  // namespace korvane
