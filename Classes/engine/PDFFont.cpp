/*
 * Reads a font dictionary into what text extraction and layout need: a code-to-glyph-name table,
 * widths, vertical metrics, character maps and a decoding rule. initWithDict runs the parsers in a
 * fixed order. The descriptor's embedded program supplies built-in names before the Encoding entry
 * overlays them. The descendant font supplies the collection name before loadCMap resolves it.
 * nextGlyph then splits a byte string into codes, maps each code to a CID and a UTF-16 text, and
 * remembers the result. getGlyphSize chooses a width from Widths, the metrics of a standard font,
 * W or DW. Memo tables filled by const lookups are dropped whenever the parsers change their
 * inputs.
 */
#include "engine/PDFFont.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/PDFStandardFontData.h"
#include "fnd/Strings.h"
#include "pdf/FontProgram.h"
#include "pdf/GlyphNames.h"

namespace korvane {

namespace {

// ToUnicode and embedded CMap streams larger than this are not read.
constexpr std::size_t kMaxCMapStreamBytes = std::size_t(16) << 20;
// Width arrays longer than this are cut (a font has at most 65536 glyphs).
constexpr std::size_t kMaxWidthEntries = 65536;
// Codes whose CID and text a CID font remembers, at most.
constexpr std::size_t kMaxRememberedCodes = 4096;

// isStandardFont compares against these names exactly; only these names load the embedded metric
// texts.
const char* const kStandardFontNames[] = {
    "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique", "Courier", "Helvetica-Bold",
    "Helvetica-BoldOblique", "Helvetica-Oblique", "Helvetica", "Symbol", "Times-Bold",
    "Times-BoldItalic", "Times-Italic", "Times-Roman", "ZapfDingbats",
};

struct EncodingName {
    const char* name;
    std::uint32_t encoding;
};
// The numbers are passed to fnd::decodeString as its string encoding, and textOfCode and
// simpleTextOfCode choose their paths by them. A name not listed gives kNoEncoding.
const EncodingName kEncodingTable[] = {
    {"83pv-RKSJ-H", 8}, {"90ms-RKSJ-H", 8}, {"90ms-RKSJ-V", 8}, {"90msp-RKSJ-H", 8}, {"90msp-RKSJ-V", 8},
    {"90pv-RKSJ-H", 8}, {"Add-RKSJ-H", 8},  {"Add-RKSJ-V", 8},  {"Ext-RKSJ-H", 8},   {"Ext-RKSJ-V", 8},
    {"EUC-H", 3},       {"EUC-V", 3},       {"H", 21},          {"V", 21},
    {"UniJIS-UCS2-H", 10}, {"UniJIS-UCS2-V", 10}, {"UniJIS-UCS2-HW-H", 10}, {"UniJIS-UCS2-HW-V", 10},
    {"UniJIS-UTF16-H", 0x90000100u}, {"UniJIS-UTF16-V", 0x90000100u},
    {"StandardEncoding", 5}, {"WinAnsiEncoding", 12}, {"MacRomanEncoding", 30}, {"MacExpertEncoding", 30},
};

// Drops 0 and anything above U+10FFFF. Above U+FFFF it writes a surrogate pair. U+1F600 becomes
// 0xF600 after subtracting 0x10000, which gives 0xD83D and 0xDE00.
void appendCodePoint(std::u16string& out, std::uint32_t u) {
    if (u == 0 || u > 0x10FFFF) return;
    if (u >= 0x10000) {
        u -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (u >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (u & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(u));
    }
}

// The Latin ligatures (ff, fi, fl, ffi, ffl, long s t, st) as their letters, so that searches
// and word counts find the words they are part of.
std::u16string expandLigatures(std::u16string text) {
    // Indexed by the code point minus 0xFB00, so the table covers U+FB00 through U+FB06 in order.
    static const char16_t* const kLetters[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"\u017Ft", u"st"};
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < 0xFB00 || c > 0xFB06) continue;
        std::u16string_view letters = kLetters[c - 0xFB00];
        text.replace(i, 1, letters);
        i += letters.size() - 1;
    }
    return text;
}

// Only uppercase hex digits count, so "uni00e9" is refused as a whole.
int upperHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of one glyph name: a suffix after a full stop is dropped, components joined by
// underscores each give their character, "uniXXXXYYYY..." gives several; empty when any part
// means nothing.
std::u16string textOfGlyphName(std::string_view name) {
    // Everything from the first full stop on is dropped, so "a.sc" reads as "a".
    name = name.substr(0, name.find('.'));
    std::u16string out;
    while (!name.empty()) {
        std::size_t cut = name.find('_');
        std::string_view part = name.substr(0, cut);
        name = cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
        // Applies only to two or more 4-digit groups: "uni00410042" gives "AB". A single "uniXXXX"
        // is left to pdf::unicodeFromGlyphName. Each group is pushed as a raw UTF-16 unit.
        if (part.size() > 7 && part.substr(0, 3) == "uni" && (part.size() - 3) % 4 == 0) {
            for (std::size_t i = 3; i < part.size(); i += 4) {
                int v = 0;
                for (std::size_t k = i; k < i + 4; ++k) {
                    int h = upperHexValue(part[k]);
                    if (h < 0) return {};
                    v = v * 16 + h;
                }
                out.push_back(static_cast<char16_t>(v));
            }
            continue;
        }
        int u = pdf::unicodeFromGlyphName(part);
        // A part that the glyph-name lookup does not know empties the whole result.
        if (u <= 0) return {};
        appendCodePoint(out, static_cast<std::uint32_t>(u));
    }
    return expandLigatures(std::move(out));
}

bool isIdentityName(const std::optional<std::string>& name) {
    return name && (*name == "Identity-H" || *name == "Identity-V");
}

// A width array element: integers and reals count; anything else is skipped but counted.
bool numberAt(const pdf::Array& array, std::size_t i, double* value) {
    return array.getNumber(i, value);
}

// "Line starts with" for the metric text.
bool startsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// Parses a decimal number starting at pos; a pos past the end reads as an empty string and gives
// 0. In "C 65 ; WX 722", pos 2 gives 65.
long integerAfter(std::string_view line, std::size_t pos) {
    std::string s(line.substr(std::min(pos, line.size())));
    return std::strtol(s.c_str(), nullptr, 10);
}

}  // namespace

// ---- standard-font metrics ----

struct PDFFont::Metrics {
    // Widths by code, 0 to 255, taken from the character metric lines.
    std::map<std::uint32_t, double> byCode;
    // Widths by glyph name, including glyphs with no code, for fonts whose encoding renames codes.
    std::unordered_map<std::string, double> byName;
    std::array<std::string, 256> names;  // the font's built-in encoding
    float ascent = 0, descent = 0;
    // Cleared when a character line lacks WX; loadAfm returns this flag.
    bool ok = true;
};

bool PDFFont::isStandardFont(std::string_view name) {
    for (const char* n : kStandardFontNames)
        if (name == n) return true;
    return false;
}

std::uint32_t PDFFont::encodingForName(std::string_view name) {
    for (const EncodingName& e : kEncodingTable)
        if (name == e.name) return e.encoding;
    return kNoEncoding;
}

// Parsed metrics are cached by name for the whole run under the mutex. std::less<> lets a
// string_view find a std::string key. Unknown names are not cached and return nullptr each time.
std::shared_ptr<const PDFFont::Metrics> PDFFont::standardMetrics(std::string_view name) {
    // The metric texts are read once per run and then shared by every font that names them.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Metrics>, std::less<>> parsed;
    std::lock_guard lock(mutex);
    if (auto it = parsed.find(name); it != parsed.end()) return it->second;
    const PDFStandardFontData::Entry* entry = nullptr;
    for (int i = 0; i < PDFStandardFontData::kCount; ++i)
        if (name == PDFStandardFontData::kEntries[i].name) entry = &PDFStandardFontData::kEntries[i];
    if (!entry) return nullptr;

    auto m = std::make_shared<Metrics>();
    std::string_view text(reinterpret_cast<const char*>(entry->data), static_cast<std::size_t>(entry->size));
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        // Lines are cut at 1024 characters.
        std::string_view line = text.substr(pos, std::min<std::size_t>(eol - pos, 1024));
        pos = eol + 1;
        if (startsWith(line, "C ")) {
            std::size_t wx = line.find("WX");
            if (wx == std::string_view::npos) {
                // A broken line ends the parse. What was read so far is still cached, flagged not
                // ok.
                m->ok = false;
                break;
            }
            long code = integerAfter(line, 2);
            double width = static_cast<double>(integerAfter(line, wx + 2));
            std::string glyph;
            if (std::size_t n = line.find("; N "); n != std::string_view::npos) {
                std::size_t start = n + 4, end = start;
                while (end < line.size() && line[end] != ' ' && line[end] != ';' && line[end] != '\r') ++end;
                glyph = std::string(line.substr(start, end - start));
                if (!glyph.empty()) m->byName.emplace(glyph, width);
            }
            // A code of -1 marks a glyph outside the built-in encoding; it keeps only its width by
            // name.
            if (code == -1) continue;
            // Other codes outside 0 to 255 are ignored.
            if (code >= 0 && code <= 255) {
                m->byCode[static_cast<std::uint32_t>(code)] = width;
                m->names[static_cast<std::size_t>(code)] = glyph;
            }
        } else if (startsWith(line, "Ascender ")) {
            m->ascent = static_cast<float>(integerAfter(line, 9));
        } else if (startsWith(line, "Descender ")) {
            m->descent = static_cast<float>(integerAfter(line, 10));
        } else if (startsWith(line, "StartCharMetrics ")) {
            // Only the character lines that follow StartCharMetrics supply widths by code.
            m->byCode.clear();
        }
    }
    // Cached even when not ok, so a broken text is parsed only once.
    parsed.emplace(std::string(name), m);
    return m;
}

// ---- set-up ----

PDFFont::PDFFont() = default;

void PDFFont::initWithDict(const pdf::Dictionary& dict) {
    std::string subtype;
    if (dict.getName("Subtype", &subtype)) {
        // An unknown Subtype leaves subtype_ unchanged.
        if (subtype == "Type0") subtype_ = Subtype::Type0;
        else if (subtype == "Type1" || subtype == "MMType1") subtype_ = Subtype::Type1;
        else if (subtype == "TrueType") subtype_ = Subtype::TrueType;
        else if (subtype == "Type3") subtype_ = Subtype::Type3;
    }
    parseBaseFont(dict);
    // The descriptor first: an embedded Type 1 program brings the built-in encoding that the
    // Encoding entry builds on.
    pdf::Dictionary descriptor;
    if (dict.getDictionary("FontDescriptor", &descriptor)) parseFontDescriptor(descriptor);
    parseEncoding(dict);

    std::int64_t v = 0;
    // These are the top-level values; a descendant font's DW and DW2, read later, replace them.
    if (dict.getInteger("DW", &v)) DW_ = static_cast<int>(v);
    if (dict.getInteger("DW2", &v)) DW2_ = static_cast<int>(v);
    parseWidths(dict);
    if (subtype_ == Subtype::Type3) {
        pdf::Array matrix;
        double a = 0;
        // Type 3 glyph widths are scaled by FontMatrix[0] when it lies strictly between 0 and
        // 1000. With 0.001, a width of 500 becomes 0.5.
        if (dict.getArray("FontMatrix", &matrix) && matrix.count() >= 4 && matrix.getNumber(0, &a) && a > 0 && a < 1e3)
            widthScale_ = a;
    }
    // The descendant font sets cmapName_, which loadCMap needs, so loadCMap runs last.
    parseDescendantFonts(dict);
    parseToUnicode(dict);
    loadCMap();
}

void PDFFont::parseBaseFont(const pdf::Dictionary& dict) {
    std::string name;
    if (!dict.getName("BaseFont", &name)) return;
    // baseFont_ is kept for any name; metrics load only for standard names.
    baseFont_ = name;
    if (isStandardFont(name)) loadAfm(name);
}

bool PDFFont::loadAfm(std::string_view name) {
    auto metrics = standardMetrics(name);
    if (!metrics) return false;
    dropLookupCaches();
    afm_ = metrics;
    // W_ is replaced outright by the metric widths. This happens before the descendant font's W
    // adds to it.
    W_ = metrics->byCode;
    ascent_ = metrics->ascent;
    descent_ = metrics->descent;
    // Names from the metrics fill the table only when the encoding has not set names already.
    if (!hasEncodingNames_) {
        for (std::size_t i = 0; i < 256; ++i)
            glyphNames_[i] = metrics->names[i].empty() ? nullptr : metrics->names[i].c_str();
    }
    return metrics->ok;
}

void PDFFont::parseEncoding(const pdf::Dictionary& dict) {
    dropLookupCaches();
    readEncoding(dict);
    // Vertical writing comes from an Identity-V name, or from a Type0 encoding CMap whose WMode is
    // 1.
    vertical_ = (nameEncoding_ && *nameEncoding_ == "Identity-V") ||
                (subtype_ == Subtype::Type0 && encodingCMap_ && encodingCMap_->WMode() == 1);
}

void PDFFont::readEncoding(const pdf::Dictionary& dict) {
    pdf::Object entry;
    if (!dict.getObject("Encoding", &entry)) {
        // Without an Encoding entry, simple fonts keep the names from their program or metrics,
        // and Type0 fonts read two-byte identity codes.
        if (subtype_ == Subtype::Type0) encodingCMap_ = PDFCMap::createNamedCMap("Identity-H");
        return;
    }
    std::string name;
    pdf::Dictionary encodingDict;
    pdf::Stream stream;
    // Only the four base encodings are recognised. Their names fill the whole table and are copied
    // to baseNames_ for the Type 3 fallback in simpleTextOfCode.
    auto useBase = [this](std::string_view base) {
        std::optional<pdf::BaseEncoding> which;
        if (base == "StandardEncoding") which = pdf::BaseEncoding::Standard;
        else if (base == "WinAnsiEncoding") which = pdf::BaseEncoding::WinAnsi;
        else if (base == "MacRomanEncoding") which = pdf::BaseEncoding::MacRoman;
        else if (base == "MacExpertEncoding") which = pdf::BaseEncoding::MacExpert;
        if (!which) return;
        for (int i = 0; i < 256; ++i) glyphNames_[static_cast<std::size_t>(i)] = pdf::glyphNameInEncoding(*which, i);
        baseNames_ = glyphNames_;
        hasEncodingNames_ = true;
    };
    if (entry.getName(&name)) {
        nameEncoding_ = name;
        // encoding_ becomes kNoEncoding for a name that is not in the table.
        encoding_ = encodingForName(name);
        if (subtype_ == Subtype::Type0) {
            encodingCMap_ = PDFCMap::createNamedCMap(name);
            // An unknown CMap name: read the codes as two-byte identities.
            if (!encodingCMap_) encodingCMap_ = PDFCMap::createNamedCMap(name.ends_with("-V") ? "Identity-V" : "Identity-H");
        } else {
            useBase(name);
        }
    } else if (entry.getStream(&stream)) {
        fnd::Data data;
        // A stream too large, or one that fails to read, leaves encodingCMap_ null, and it falls
        // back to Identity-H below.
        if (subtype_ == Subtype::Type0 && stream.data(&data, kMaxCMapStreamBytes)) {
            auto cmap = std::make_shared<PDFCMap>();
            cmap->initWithStream(data.data(), data.size());
            encodingCMap_ = cmap;
        }
    } else if (entry.getDictionary(&encodingDict) && subtype_ != Subtype::Type0) {
        std::string base;
        if (encodingDict.getName("BaseEncoding", &base)) {
            useBase(base);
        } else if (!afm_ && !hasBuiltinNames_) {
            // No encoding of its own to build on (Type 3 fonts never have one): the standard one.
            useBase("StandardEncoding");
        }
        pdf::Array differences;
        if (encodingDict.getArray("Differences", &differences)) parseDifferences(differences);
    }
    if (subtype_ == Subtype::Type0 && !encodingCMap_) encodingCMap_ = PDFCMap::createNamedCMap("Identity-H");
}

void PDFFont::parseDifferences(const pdf::Array& differences) {
    // Up to 4096 elements are read. An integer sets the current code, and each name takes that
    // code and moves it on by one. [32 /space /exclam 65 /A] gives 32 space, 33 exclam and 65 A.
    std::size_t n = std::min<std::size_t>(differences.count(), 4096);
    std::int64_t code = 0;
    std::vector<std::pair<int, std::size_t>> assigned;
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t c = 0;
        std::string name;
        if (differences.getInteger(i, &c)) {
            code = c;
        } else if (differences.getName(i, &name)) {
            // A name at a code outside 0 to 255 is not stored, but the code still advances.
            if (code >= 0 && code <= 255) {
                differenceNames_.push_back(std::move(name));
                assigned.emplace_back(static_cast<int>(code), differenceNames_.size() - 1);
            }
            ++code;
        }
    }
    // Pointers into the storage are taken once it no longer grows.
    for (const auto& [c, index] : assigned) glyphNames_[static_cast<std::size_t>(c)] = differenceNames_[index].c_str();
    if (!assigned.empty()) hasEncodingNames_ = true;
}

void PDFFont::parseWidths(const pdf::Dictionary& dict) {
    std::int64_t v = 0;
    // FirstChar and LastChar are clamped to the range -1 to 2^24.
    if (dict.getInteger("FirstChar", &v)) firstChar_ = static_cast<int>(std::clamp<std::int64_t>(v, -1, 1 << 24));
    if (dict.getInteger("LastChar", &v)) lastChar_ = static_cast<int>(std::clamp<std::int64_t>(v, -1, 1 << 24));
    pdf::Array widths;
    if (!dict.getArray("Widths", &widths)) return;
    // At most 65536 widths are read.
    std::size_t n = std::min(widths.count(), kMaxWidthEntries);
    widths_.clear();
    widths_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        double w = 0;
        // Elements that are not numbers are left out, as the plain-value conversion drops them.
        if (numberAt(widths, i, &w)) widths_.push_back(w);
    }
}

void PDFFont::parseFontDescriptor(const pdf::Dictionary& dict) {
    double v = 0;
    // Descriptor values replace the ascent and descent from standard metrics, since parseBaseFont
    // ran first.
    if (dict.getNumber("Ascent", &v)) ascent_ = static_cast<float>(v);
    if (dict.getNumber("Descent", &v)) descent_ = static_cast<float>(v);
    // For a descendant font, subtype_ is Type0, so only the ascent and descent are read.
    if (subtype_ != Subtype::Type1 && subtype_ != Subtype::TrueType) return;
    // An embedded Type 1 or CFF program carries its own encoding, which the Encoding entry
    // builds on (or which stands alone when there is none).
    pdf::Stream program;
    std::string kind;
    // A CFF program counts only when FontFile3's Subtype is Type1C or OpenType. A plain Type 1
    // program is read from FontFile for Type 1 fonts only.
    bool cff = dict.getStream("FontFile3", &program) && program.dictionary().getName("Subtype", &kind) &&
               (kind == "Type1C" || kind == "OpenType");
    if (cff || (subtype_ == Subtype::Type1 && dict.getStream("FontFile", &program))) parseBuiltinEncoding(program);
}

void PDFFont::parseBuiltinEncoding(const pdf::Stream& program) {
    auto names = pdf::builtinEncoding(program);
    if (!names) return;
    // The embedded program's names replace the whole table. hasBuiltinNames_ then stops
    // readEncoding from falling back to the standard encoding.
    builtinNames_.fill(nullptr);
    for (std::size_t c = 0; c < 256; ++c) {
        if ((*names)[c].empty()) continue;
        differenceNames_.push_back(std::move((*names)[c]));
        builtinNames_[c] = differenceNames_.back().c_str();
    }
    glyphNames_ = builtinNames_;
    hasBuiltinNames_ = true;
}

void PDFFont::parseDescendantFonts(const pdf::Dictionary& dict) {
    pdf::Array fonts;
    if (!dict.getArray("DescendantFonts", &fonts)) return;
    // At most eight descendants are read in order, so a later one overrides the values of an
    // earlier one.
    std::size_t n = std::min<std::size_t>(fonts.count(), 8);
    for (std::size_t i = 0; i < n; ++i) {
        pdf::Dictionary d;
        if (fonts.getDictionary(i, &d)) parseDescendantFont(d);
    }
}

void PDFFont::parseDescendantFont(const pdf::Dictionary& dict) {
    dropLookupCaches();
    pdf::Dictionary info;
    if (dict.getDictionary("CIDSystemInfo", &info)) {
        parseCIDSystemInfo(info);
    } else {
        // A descendant without CIDSystemInfo clears the collection name, and loadCMap then finds
        // no CMap.
        cmapName_.reset();
    }
    pdf::Dictionary descriptor;
    if (dict.getDictionary("FontDescriptor", &descriptor)) parseFontDescriptor(descriptor);
    std::int64_t v = 0;
    if (dict.getInteger("DW", &v)) DW_ = static_cast<int>(v);
    if (dict.getInteger("DW2", &v)) {
        DW2_ = static_cast<int>(v);
    } else {
        // The standard's form: [vertical-origin-y vertical-advance].
        pdf::Array dw2;
        double advance = 0;
        // The array form takes its second element. [880 -1000] sets DW2_ to -1000, and
        // getGlyphSize then gives a height of 1.
        if (dict.getArray("DW2", &dw2) && dw2.count() >= 2 && dw2.getNumber(1, &advance) && std::abs(advance) < 1e6)
            DW2_ = static_cast<int>(advance);
    }
    pdf::Array w;
    if (dict.getArray("W", &w)) parseW(w);
    pdf::Array w2;
    if (dict.getArray("W2", &w2)) parseW2(w2);
}

void PDFFont::parseCIDSystemInfo(const pdf::Dictionary& dict) {
    pdf::String registry, ordering;
    if (dict.getString("Registry", &registry) && dict.getString("Ordering", &ordering) && registry.length() > 0 &&
        ordering.length() > 0) {
        // Registry "R" and Ordering "O" give "R-O-UCS2", which is resolved later by loadCMap.
        cmapName_ = registry.textString() + "-" + ordering.textString() + "-UCS2";
    } else {
        cmapName_.reset();
    }
}

// Reads both forms: c [w1 w2 ...] and c_first c_last w. [1 [500 600] 10 12 700] gives 1:500, 2:600
// and 10 through 12:700. A first that is not an integer reads as 0.
void PDFFont::parseW(const pdf::Array& array) {
    dropLookupCaches();
    std::size_t n = array.count();
    std::size_t i = 0;
    std::size_t stored = 0;
    // stored counts entries across the whole array, so all the runs together stop near 65536.
    while (i < n && stored < kMaxWidthEntries) {
        std::int64_t first = 0;
        if (!array.getInteger(i, &first)) first = 0;
        ++i;
        if (i >= n) break;
        pdf::Array list;
        if (array.getArray(i, &list)) {
            std::size_t m = std::min(list.count(), kMaxWidthEntries);
            for (std::size_t k = 0; k < m; ++k) {
                double w = 0;
                if (numberAt(list, k, &w)) W_[static_cast<std::uint32_t>(first + static_cast<std::int64_t>(k))] = w;
            }
            stored += m;
            ++i;
            continue;
        }
        double last = 0, w = 0;
        if (!array.getNumber(i, &last)) last = 0;
        if (i + 1 < n && !array.getNumber(i + 1, &w)) w = 0;
        i += 2;
        // A range is stored per code up to a bound; a hostile one cannot fill memory.
        std::int64_t lo = first, hi = static_cast<std::int64_t>(last);
        // Negative or reversed ranges are skipped. A range is cut to 65536 codes, so 0 to 1e9
        // becomes 0 to 65535.
        if (lo < 0 || hi < lo) continue;
        hi = std::min<std::int64_t>(hi, lo + static_cast<std::int64_t>(kMaxWidthEntries) - 1);
        for (std::int64_t c = lo; c <= hi; ++c) W_[static_cast<std::uint32_t>(c)] = static_cast<double>(static_cast<std::int64_t>(w));
        stored += static_cast<std::size_t>(hi - lo + 1);
    }
}

// W2 holds triples (w1y vx vy) per CID, and only w1y is kept. [5 [-1000 500 880 -900 500 880]]
// gives 5:-1000 and 6:-900.
void PDFFont::parseW2(const pdf::Array& array) {
    std::size_t n = array.count();
    std::size_t i = 0;
    std::size_t stored = 0;
    while (i < n && stored < kMaxWidthEntries) {
        std::int64_t first = 0;
        if (!array.getInteger(i, &first)) first = 0;
        ++i;
        if (i >= n) break;
        pdf::Array list;
        if (array.getArray(i, &list)) {
            std::size_t m = std::min(list.count(), 3 * kMaxWidthEntries);
            for (std::size_t k = 0; k < m; k += 3) {
                double w1y = 0;
                if (numberAt(list, k, &w1y)) W2_[static_cast<std::uint32_t>(first + static_cast<std::int64_t>(k / 3))] = w1y;
            }
            stored += m / 3;
            ++i;
            continue;
        }
        double last = 0, w1y = 0;
        if (!array.getNumber(i, &last)) last = 0;
        if (i + 1 < n) array.getNumber(i + 1, &w1y);
        // The range form c_first c_last w1y vx vy: this step moves past last, w1y, vx and vy.
        i += 4;
        std::int64_t lo = first, hi = static_cast<std::int64_t>(last);
        if (lo < 0 || hi < lo) continue;
        hi = std::min<std::int64_t>(hi, lo + static_cast<std::int64_t>(kMaxWidthEntries) - 1);
        for (std::int64_t c = lo; c <= hi; ++c) W2_[static_cast<std::uint32_t>(c)] = w1y;
        stored += static_cast<std::size_t>(hi - lo + 1);
    }
}

void PDFFont::parseToUnicode(const pdf::Dictionary& dict) {
    dropLookupCaches();
    pdf::Stream stream;
    // A missing or unreadable ToUnicode leaves toUnicode_ as it was.
    if (!dict.getStream("ToUnicode", &stream)) return;
    fnd::Data data;
    if (!stream.data(&data, kMaxCMapStreamBytes)) return;
    auto cmap = std::make_shared<PDFCMap>();
    cmap->initWithStream(data.data(), data.size());
    toUnicode_ = cmap;
}

bool PDFFont::loadCMap() {
    dropLookupCaches();
    // Without a collection name, collectionCMap_ keeps its earlier value. An unknown name sets it
    // to null.
    if (!cmapName_) return false;
    collectionCMap_ = PDFCMap::createNamedCMap(*cmapName_);
    return collectionCMap_ != nullptr;
}

std::shared_ptr<const PDFCMap> PDFFont::cmap() const {
    // The order of preference is ToUnicode, then a Type0 font's non-identity encoding CMap, then
    // the collection CMap.
    if (toUnicode_) return toUnicode_;
    if (subtype_ == Subtype::Type0 && !isIdentityName(nameEncoding_) && encodingCMap_) return encodingCMap_;
    return collectionCMap_;
}

void PDFFont::dropLookupCaches() {
    // These memos hang on W_ and the maps, so every parser that may change them clears the memos
    // first.
    codeInfo_.clear();
    denseW_.clear();
    denseWKnown_.clear();
    denseWReady_ = false;
}

// ---- codes ----

const char* PDFFont::glyphNameOfCode(std::uint32_t code) const {
    // Codes of 256 and above have no glyph name.
    return code < 256 ? glyphNames_[code] : nullptr;
}

std::u16string PDFFont::textOfCode(std::uint32_t code, std::uint32_t cid, const std::uint8_t* bytes,
                                   int count) const {
    if (subtype_ != Subtype::Type0) {
        // Simple fonts have one-byte codes, so a larger code has no text and gives the replacement
        // character.
        if (code > 255) return std::u16string(1, kReplacementCharacter);
        return knownSimpleText(static_cast<std::uint8_t>(code));
    }
    // ToUnicode comes first, with its ligatures spelt out.
    if (toUnicode_) {
        PDFCMap::Mapping m = toUnicode_->lookup(code);
        if (m.kind == PDFCMap::Mapping::Kind::Text) return expandLigatures(m.text);
    }
    std::u16string out;
    if (encoding_ == 10 || encoding_ == 0x90000100u) {
        // Unicode CMaps: the code is the UTF-16 text itself.
        for (int i = 0; i + 1 < count; i += 2) out.push_back(static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
        return out;
    }
    if (encoding_ == 8 || encoding_ == 3 || encoding_ == 21) {
        auto it = decodedTexts_.find(code);
        if (it == decodedTexts_.end()) {
            std::string raw(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
            // The "H" and "V" CMaps carry bare JIS X 0208 codes: give them their escapes.
            if (encoding_ == 21 && count == 2) raw = "\x1b$B" + raw + "\x1b(B";
            std::u16string text;
            if (auto utf8 = fnd::decodeString(raw.data(), raw.size(), static_cast<fnd::StringEncoding>(encoding_)))
                text = fnd::utf8ToUtf16(*utf8);
            // Failures are memoized too, as empty text, which then falls through to the collection
            // CMap.
            it = decodedTexts_.emplace(code, std::move(text)).first;
        }
        if (!it->second.empty()) return it->second;
    }
    if (collectionCMap_) {
        // The collection CMap is looked up by CID, not by code.
        PDFCMap::Mapping m = collectionCMap_->lookup(cid);
        if (m.kind == PDFCMap::Mapping::Kind::Text) return m.text;
    }
    // A code its font's maps leave out is a character of unknown text; a font with no map at
    // all gives none.
    if (toUnicode_ || collectionCMap_) out.push_back(kReplacementCharacter);
    return out;
}

const std::u16string& PDFFont::knownSimpleText(std::uint8_t code) const {
    // Simple fonts: the text of each code is worked out once.
    if (!simpleTextKnown_[code]) {
        // The result depends on ToUnicode and the names, which initWithDict sets before any glyph
        // is read.
        simpleTexts_[code] = simpleTextOfCode(code);
        simpleTextKnown_[code] = true;
    }
    return simpleTexts_[code];
}

// Tries, in order, ToUnicode, the glyph name, byte decoding by encoding_, and the standard
// encoding; the replacement character is the last resort.
std::u16string PDFFont::simpleTextOfCode(std::uint32_t code) const {
    if (toUnicode_) {
        PDFCMap::Mapping m = toUnicode_->lookup(code);
        if (m.kind == PDFCMap::Mapping::Kind::Text) return expandLigatures(m.text);
    }
    if (const char* name = glyphNameOfCode(code)) {
        std::u16string text = textOfGlyphName(name);
        // Type 3 glyphs are often named anyhow (/BT, /D2): the code's letter in the base
        // encoding then tells what they show.
        if (text.empty() && subtype_ == Subtype::Type3 && baseNames_[code]) text = textOfGlyphName(baseNames_[code]);
        // A named glyph whose name means nothing gives the replacement character and is not
        // decoded as a byte.
        return text.empty() ? std::u16string(1, kReplacementCharacter) : text;
    }
    // Byte decoding applies for any encoding_ other than 1 and kNoEncoding.
    if (encoding_ != 1 && encoding_ != kNoEncoding) {
        char b = static_cast<char>(code);
        if (auto utf8 = fnd::decodeString(&b, 1, static_cast<fnd::StringEncoding>(encoding_))) {
            std::u16string text = fnd::utf8ToUtf16(*utf8);
            if (!text.empty()) return text;
        }
    }
    // A font that names no glyphs at all reads its codes in the standard encoding.
    if (!hasEncodingNames_ && !hasBuiltinNames_ && !afm_) {
        if (const char* name = pdf::glyphNameInEncoding(pdf::BaseEncoding::Standard, static_cast<int>(code))) {
            std::u16string text = textOfGlyphName(name);
            if (!text.empty()) return text;
        }
    }
    return std::u16string(1, kReplacementCharacter);
}

namespace {

// A glyph's text is mostly one character, and so was the last one's: no copy of a whole string.
void assignText(std::u16string& to, const std::u16string& from) {
    // Overwrites the one unit in place when both texts have length 1, sparing a reallocation per
    // glyph.
    if (from.size() == 1 && to.size() == 1) to[0] = from[0];
    else to = from;
}

}  // namespace

const std::uint8_t* PDFFont::nextGlyph(const std::uint8_t* p, const std::uint8_t* end, Glyph* glyph) const {
    if (p >= end) return end;
    if (subtype_ != Subtype::Type0) {
        // For simple fonts, one byte is the code and also the key to its width.
        glyph->code = glyph->metric = *p;
        glyph->byteCount = 1;
        assignText(glyph->text, knownSimpleText(*p));
        return p + 1;
    }
    std::uint32_t code = 0;
    // Gives the length of a code that falls within a codespace range, or 0.
    int n = encodingCMap_ ? encodingCMap_->matchCodeLength(p, end, &code) : 0;
    if (n == 0) {
        // No code space holds these bytes: a code as long as the range its first byte starts,
        // else the shortest code length there is.
        n = encodingCMap_ ? encodingCMap_->partialCodeLength(p, end) : 0;
        if (n == 0) {
            n = 2;
            if (encodingCMap_) {
                // Gives the length of the first non-empty codespace list, shortest first; with no
                // CMap, or no ranges at all, 2 is used.
                for (int k = 0; k < 4; ++k) {
                    const auto* list = encodingCMap_->codespaces(k);
                    if (list && !list->empty()) {
                        n = k + 1;
                        break;
                    }
                }
            }
        }
        // Never reads past end: with one byte left and n = 2, one byte is taken.
        n = static_cast<int>(std::min<std::ptrdiff_t>(n, end - p));
        code = 0;
        for (int i = 0; i < n; ++i) code = (code << 8) | p[i];
    }
    glyph->code = code;
    glyph->byteCount = n;
    // The bytes are the code's, so its length and value tell everything about it.
    const std::uint64_t key = std::uint64_t(n) << 32 | code;
    if (auto it = codeInfo_.find(key); it != codeInfo_.end()) {
        glyph->metric = it->second.cid;
        assignText(glyph->text, it->second.text);
        return p + n;
    }
    std::uint32_t cid = code;
    if (encodingCMap_) {
        PDFCMap::Mapping m = encodingCMap_->lookup(code);
        // A code with no CID mapping takes the CMap's notdef CID.
        cid = m.kind == PDFCMap::Mapping::Kind::CID ? m.cid : encodingCMap_->notdefCID();
    }
    glyph->metric = cid;
    glyph->text = textOfCode(code, cid, p, n);
    // At most 4096 codes are remembered; codes beyond that are worked out on every use.
    if (codeInfo_.size() < kMaxRememberedCodes) codeInfo_.emplace(key, CodeInfo{cid, glyph->text});
    return p + n;
}

const std::uint8_t* PDFFont::decodeCIDFromCharCodes(const std::uint8_t* p, const std::uint8_t* end,
                                                    std::uint32_t* cid) const {
    Glyph g;
    const std::uint8_t* next = nextGlyph(p, end, &g);
    *cid = g.metric;
    return next;
}

const std::uint8_t* PDFFont::decodeUnicodeFromCharCodes(const std::uint8_t* p, const std::uint8_t* end,
                                                        std::u16string* unicode, std::uint32_t* cid) const {
    Glyph g;
    // Wraps nextGlyph, giving the glyph's text and CID while advancing past its bytes.
    const std::uint8_t* next = nextGlyph(p, end, &g);
    *unicode = std::move(g.text);
    *cid = g.metric;
    return next;
}

gfx::Size PDFFont::getGlyphSize(std::uint32_t code) const {
    double w = DW_;
    bool found = false;
    // Widths covers FirstChar through LastChar. With FirstChar 32, code 65 uses widths_[33]. A
    // code in range but past the array's end gets DW_.
    if (!widths_.empty() && static_cast<std::int64_t>(code) >= firstChar_ && static_cast<std::int64_t>(code) <= lastChar_) {
        std::size_t index = code - static_cast<std::uint32_t>(firstChar_);
        w = index < widths_.size() ? widths_[index] : DW_;
        found = true;
    }
    // Standard-font widths by name apply only when the encoding has renamed codes, so renamed
    // glyphs keep their own widths.
    if (!found && afm_ && hasEncodingNames_) {
        if (const char* name = glyphNameOfCode(code)) {
            auto it = afm_->byName.find(name);
            if (it != afm_->byName.end()) {
                w = it->second;
                found = true;
            }
        }
    }
    if (!found) {
        if (!denseWReady_) {
            denseWReady_ = true;
            // Dense enough that the table costs no more than a few times the tree.
            if (!W_.empty() && W_.rbegin()->first < 16 * W_.size() + 256) {
                denseW_.assign(W_.rbegin()->first + 1, 0.0);
                denseWKnown_.assign(denseW_.size(), false);
                for (const auto& [c, width] : W_) {
                    denseW_[c] = width;
                    denseWKnown_[c] = true;
                }
            }
        }
        if (!denseW_.empty()) {
            // Codes outside the table, or with no width of their own, keep DW_.
            if (code < denseW_.size() && denseWKnown_[code]) w = denseW_[code];
        } else if (auto it = W_.find(code); it != W_.end()) {
            w = it->second;
        }
    }
    // The vertical advance defaults to -DW2_, may be overridden by W2, and is divided by 1000. The
    // width is scaled by widthScale_.
    double h = -DW2_;
    if (auto it = W2_.find(code); it != W2_.end()) h = -it->second;
    return gfx::Size(w * widthScale_, h / 1000.0);
}

}  // namespace korvane
