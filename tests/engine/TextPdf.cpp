/*
 * Builds small PDFs for text-extraction tests on top of the builder b_. TextPdf adds font
 * programs, fonts and pages. build() then fills the Pages node, reserved by the first page() or by
 * build itself, with the pages in call order and closes the file with a catalog. scriptsFont and
 * scriptsString pair a one-byte font whose ToUnicode map gives Hebrew, Arabic and Thai meanings to
 * codes from 0x80 up. GlyphByGlyphText draws lines as separate glyphs placed across bidi runs,
 * joining letters and marks, and collects those glyphs. font() must therefore come after the
 * lines, since it emits widths and mappings only for glyphs gathered so far.
 */
#include "engine/TextPdf.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "support/TestSupport.h"

namespace kvtest {

int TextPdf::fontFile(const std::string& path, const std::string& lengthKey) {
    std::string bytes = readFile(path);
    // A page drawn with an empty font program tests nothing: the test fails naming the file.
    if (bytes.empty()) throw std::runtime_error("the font " + path + " is missing or empty");
    // lengthKey is paired with the byte size of the file as read, so key K and a 5000-byte file
    // give "K 5000" in the stream's dictionary.
    return b_.addFlateStream(lengthKey + " " + std::to_string(bytes.size()), bytes);
}

int TextPdf::cidFont(const std::string& baseFont, const std::string& encoding, const std::string& descendantExtra,
                     const std::string& type0Extra) {
    // The descendant font is added first so the Type0 font can refer to it by object number. Its
    // system info is fixed to Adobe Japan1, supplement 6.
    int descendant = b_.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + baseFont +
                            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> " +
                            descendantExtra + " >>");
    return font("/Subtype /Type0 /BaseFont /" + baseFont + " /Encoding " + encoding + " /DescendantFonts [" +
                std::to_string(descendant) + " 0 R] " + type0Extra);
}

int TextPdf::page(const std::string& content, const std::string& fonts, const std::string& moreResources,
                  const std::string& pageExtra, const std::string& mediaBox, int number) {
    // Reserving the Pages node on the first page lets every page name its parent before the node
    // has content; build() fills it in.
    if (!pagesNode_) pagesNode_ = b_.reserve();
    int c = b_.addStream("", content);
    // A number of 0 reserves a fresh object. A nonzero number fills an object the test reserved
    // earlier, one that may already be referred to elsewhere.
    if (!number) number = b_.reserve();
    b_.set(number, "<< /Type /Page /Parent " + std::to_string(pagesNode_) + " 0 R /MediaBox " + mediaBox +
                       " /Resources << /Font << " + fonts + " >> " + moreResources + " >> /Contents " +
                       std::to_string(c) + " 0 R " + pageExtra + " >>");
    pages_.push_back(number);
    return number;
}

std::string TextPdf::build() {
    // Reserving here covers a document with no pages, which gets empty Kids and a Count of 0.
    if (!pagesNode_) pagesNode_ = b_.reserve();
    std::string kids;
    for (int p : pages_) kids += std::to_string(p) + " 0 R ";
    b_.set(pagesNode_, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>");
    int catalog = b_.add("<< /Type /Catalog /Pages " + std::to_string(pagesNode_) + " 0 R >>");
    return b_.build(catalog);
}

namespace {

// The characters of scriptsFont(), from code 0x80 on.
const std::u16string& scriptsCharacters() {
    // Built once. A character's index in this string plus 0x80 is the byte code that draws it.
    static const std::u16string chars = [] {
        std::u16string s;
        for (char16_t c = 0x05D0; c <= 0x05EA; ++c) s.push_back(c);  // Hebrew
        for (char16_t c = 0x0627; c <= 0x063A; ++c) s.push_back(c);  // Arabic
        for (char16_t c = 0x0641; c <= 0x064A; ++c) s.push_back(c);
        // The only entry that scriptsFont maps to two code points rather than one.
        s.push_back(0xFEFB);
        s += u"\u0E20\u0E32\u0E29\u0E44\u0E17\u0E22";  // Thai
        return s;
    }();
    return chars;
}

}  // namespace

int TextPdf::scriptsFont() {
    std::vector<std::string> entries;
    const std::u16string& chars = scriptsCharacters();
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char e[32];
        // This code's ToUnicode gives the two-letter sequence 0644 0627, so extraction yields two
        // letters for one glyph.
        if (chars[i] == 0xFEFB)
            std::snprintf(e, sizeof e, "<%02zX> <06440627>", 0x80 + i);
        else
            std::snprintf(e, sizeof e, "<%02zX> <%04X>", 0x80 + i, static_cast<unsigned>(chars[i]));
        entries.push_back(e);
    }
    // The codespace is one byte from 00 to FF; codes below 0x80 get no entries in the map.
    const int map = stream("", toUnicodeCMap("<00> <FF>", entries));
    return font("/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " + std::to_string(map) +
                " 0 R");
}

std::string scriptsString(const std::u16string& drawn) {
    std::string bytes;
    for (char16_t c : drawn) {
        const std::size_t at = scriptsCharacters().find(c);
        // A character below 0x80 is its own byte; any other becomes 0x80 plus its index, so
        // U+05D1, the second Hebrew letter, becomes 0x81.
        bytes.push_back(static_cast<char>(c < 0x80 ? c : 0x80 + at));
    }
    return pdfLiteral(bytes);
}

namespace {

// Widths in thousandths of an em, near those of a common sans serif.
int glyphWidth(const std::u16string& text) {
    // line() forms two-unit clusters only from lam followed by an alef form.
    if (text.size() == 2) return 620;  // lam-alef
    // Non-spacing marks have no advance, so where they appear depends on placement alone.
    if (u_charType(text[0]) == U_NON_SPACING_MARK) return 0;
    const char16_t c = text[0];
    if (c == u' ' || c == u'.' || c == u',' || c == 0x060C) return 318;
    if (c >= u'0' && c <= u'9') return 636;
    if (c < 0x80) return 650;
    if (c == 0x05D5 || c == 0x05D6 || c == 0x05D9 || c == 0x05DF) return 300;
    if (c == 0x05D2 || c == 0x05D3 || c == 0x05E0 || c == 0x05E8) return 550;
    if (c >= 0x05D0 && c <= 0x05EA) return 700;
    if (c == 0x0627 || c == 0x0622 || c == 0x0623 || c == 0x0625) return 280;
    if (c == 0x0644 || c == 0x0629) return 500;
    return 750;
}

bool isAlef(char16_t c) { return c == 0x0627 || c == 0x0622 || c == 0x0623 || c == 0x0625; }

// Four lowercase hex digits, the form used for both content codes and CMap entries.
std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04x", v);
    return b;
}

}  // namespace

// CIDs are 1-based indexes into glyphs_ in first-use order, so CID 0 is never produced. Drawing
// "ab" and then "ba" gives a=1 and b=2.
int GlyphByGlyphText::glyph(const std::u16string& text) {
    for (std::size_t i = 0; i < glyphs_.size(); ++i)
        if (glyphs_[i] == text) return static_cast<int>(i + 1);
    glyphs_.push_back(text);
    return static_cast<int>(glyphs_.size());
}

namespace {

// Both checks look only at a cluster's first unit, so a lam-alef cluster counts as an Arabic
// letter.
bool isMark(const std::u16string& cluster) { return u_charType(cluster[0]) == U_NON_SPACING_MARK; }
bool isArabicLetter(const std::u16string& cluster) { return cluster[0] >= 0x0620 && cluster[0] <= 0x064A; }

// Where fonts put the origins of marks, taken in turn: across, from the letter's left end by parts
// of its width and by ems; up, in ems. DejaVu Sans sets a dagesh a third of an em left of a narrow
// letter's advance and a holam at its left end; Amiri sets a kasra below and a shadda above, off
// to one side, some past the letter's end.
const struct {
    // width scales the letter's advance, while em and up scale the font size. A mark's x is the
    // letter's left + width × letter width + em × size.
    double width, em, up;
} kMarkPlaces[] = {{0, -0.35, -0.14}, {0, 0, 0}, {0.3, 0, 0.19}, {1, 0.08, -0.19}, {0.5, -0.1, 0.06}};

}  // namespace

std::string GlyphByGlyphText::line(const std::u16string& text, double right, double y, double size,
                                   const GlyphStyle& style) {
    // The clusters of the text, each one glyph, by where they start in it.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        starts.push_back(i);
        // Lam followed by any alef form is taken as one cluster, drawn with a single lam-alef
        // glyph.
        if (text[i] == 0x0644 && i + 1 < text.size() && isAlef(text[i + 1])) ++i;
    }
    auto clusterText = [&](std::size_t k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        return text.substr(starts[k], end - starts[k]);
    };
    auto width = [&](std::size_t k) { return glyphWidth(clusterText(k)) * size / 1000.0; };

    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_open();
    // Paragraph level 1 makes the base direction right to left. If the call fails, runs is 0 and
    // nothing is drawn.
    ubidi_setPara(bidi, text.data(), static_cast<std::int32_t>(text.size()), 1, nullptr, &status);
    const std::int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
    struct Placed {
        std::size_t k;
        double x, up;
    };
    std::vector<std::vector<Placed>> visualRuns;
    double total = 0;
    std::size_t markCount = 0;
    for (std::int32_t r = 0; r < runs; ++r) {
        std::int32_t start = 0, length = 0;
        // Visual runs come from left to right, while start and length index the text in logical
        // order.
        const bool rightToLeft = ubidi_getVisualRun(bidi, r, &start, &length) == UBIDI_RTL;
        std::vector<std::size_t> clusters;  // in reading order
        for (std::size_t k = 0; k < starts.size(); ++k)
            if (starts[k] >= static_cast<std::size_t>(start) && starts[k] < static_cast<std::size_t>(start + length))
                clusters.push_back(k);
        // The letters from the run's start along the way it reads, each from its advance on, a
        // joining letter drawn over part of the one before; then the marks on their letters.
        std::vector<Placed> placed;
        double pen = 0;
        std::size_t base = 0;  // one past the letter the next mark sits on
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            const std::size_t k = clusters[i];
            const double w = width(k);
            if (isMark(clusterText(k))) {
                // The placements cycle across the whole line, so successive marks try each one in
                // turn.
                const auto& m = kMarkPlaces[markCount++ % std::size(kMarkPlaces)];
                // A mark before any letter in its run sits at the pen with a base width of zero.
                const double baseWidth = base ? width(placed[base - 1].k) : 0,
                             baseLeft = base ? placed[base - 1].x : pen;
                // With fontMarks, a letter at 10 with width 5, size 10 and entry {0.3,0,0.19} puts
                // the mark at x 11.5, up 1.9. Without it, the mark is centred on its letter on the
                // baseline.
                placed.push_back(style.fontMarks ? Placed{k, baseLeft + m.width * baseWidth + m.em * size, m.up * size}
                                                 : Placed{k, baseLeft + baseWidth / 2, 0});
                continue;
            }
            // In a right-to-left run a letter spans -(pen+w) to -pen, measured leftward from the
            // run's right end.
            placed.push_back(Placed{k, rightToLeft ? -(pen + w) : pen, 0});
            base = placed.size();
            std::size_t next = i + 1;
            while (next < clusters.size() && isMark(clusterText(clusters[next]))) ++next;
            const bool joins =
                next < clusters.size() && isArabicLetter(clusterText(k)) && isArabicLetter(clusterText(clusters[next]));
            // Looking past any marks, an Arabic letter followed by another advances only (1 -
            // overlap) of its width. With width 7.5 and overlap 0.2 the advance is 6, so the next
            // letter covers part of this one.
            pen += joins ? w * (1 - style.overlap) : w;
        }
        // Onto the page: the run starts where the one left of it ended.
        for (Placed& p : placed) p.x += total + (rightToLeft ? pen : 0);
        // visualOrder writes right-to-left glyphs as they appear, left to right; otherwise they
        // are written in reading order.
        if (rightToLeft && style.visualOrder) std::reverse(placed.begin(), placed.end());
        visualRuns.push_back(std::move(placed));
        total += pen;
    }
    ubidi_close(bidi);

    std::string out;
    double pen = 0, at = 0;
    bool open = false;
    char number[128];
    // The line ends at right, so its left edge is right minus the total advance.
    const double left = right - total;
    for (const auto& run : visualRuns)
        for (const Placed& p : run) {
            const std::u16string t = clusterText(p.k);
            if (!style.drawSpaces && t == u" ") continue;
            const double x = left + p.x;
            // A new BT block with an absolute Tm starts at the first glyph and at each change of
            // vertical offset, since TJ numbers move only horizontally.
            if (!open || p.up != at) {
                std::snprintf(number, sizeof number, "%sBT %g 0 0 %g %.2f %.2f Tm /G 1 Tf [", open ? "] TJ ET\n" : "",
                              size, size, x, y + p.up);
                out += number;
                open = true;
                at = p.up;
            } else if (std::abs(x - pen) > 1e-6) {
                std::snprintf(number, sizeof number, "%.1f", -(x - pen) / size * 1000.0);
                out += number;
            }
            out += "<" + hex4(static_cast<unsigned>(glyph(t))) + ">";
            // pen is where this glyph's own advance leaves the current point.
            pen = x + glyphWidth(t) * size / 1000.0;
        }
    // A line with nothing drawn returns an empty string.
    return open ? out + "] TJ ET\n" : std::string();
}

int GlyphByGlyphText::font(TextPdf& pdf) const {
    std::string widths, map;
    for (std::size_t i = 0; i < glyphs_.size(); ++i) {
        widths += std::to_string(glyphWidth(glyphs_[i])) + " ";
        // A bfchar block holds at most 100 entries and announces min(100, remaining), so 250
        // glyphs give blocks of 100, 100 and 50.
        if (i % 100 == 0)
            map += (i ? "endbfchar\n" : "") + std::to_string(std::min<std::size_t>(100, glyphs_.size() - i)) + " beginbfchar\n";
        map += "<" + hex4(static_cast<unsigned>(i + 1)) + "> <";
        // Each UTF-16 unit is written as four hex digits, so a lam-alef glyph maps to both
        // letters.
        for (char16_t c : glyphs_[i]) map += hex4(c);
        map += ">\n";
    }
    const int toUnicode = pdf.stream("",
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Adobe)\n"
        "   /Ordering (UCS)\n   /Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <ffff>\nendcodespacerange\n" + map +
        "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    const int descriptor = pdf.object("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 4 "
                                      "/FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 "
                                      "/CapHeight 928 /StemV 80 /StemH 80 >>");
    const int descendant = pdf.object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans "
                                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                                      "/FontDescriptor " + std::to_string(descriptor) + " 0 R /W [1 [" + widths + "]] >>");
    // With Identity-H, each two-byte code that line() writes is the CID itself.
    return pdf.font("/Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [" +
                    std::to_string(descendant) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R");
}

std::string toUnicodeCMap(const std::string& codespace, const std::vector<std::string>& bfchars) {
    // Writes every entry in one bfchar block headed by its count; callers pass ready-made "<code>
    // <unicode>" pairs.
    std::string s =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Test-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n" + codespace + "\nendcodespacerange\n" + std::to_string(bfchars.size()) +
        " beginbfchar\n";
    for (const std::string& e : bfchars) s += e + "\n";
    s += "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return s;
}

}  // namespace kvtest
