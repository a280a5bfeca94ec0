#pragma once
#include <string>
#include <vector>

#include "platform/pdf/PdfBuilder.h"

namespace kvtest {

// Text PDFs written by hand for the text engine's tests: fonts are added as objects, pages name
// them in their resources.
class TextPdf {
public:
    // A font object; the dictionary text without << >>.
    int font(const std::string& entries) { return b_.add("<< /Type /Font " + entries + " >>"); }
    int standardFont(const std::string& name, const std::string& encoding = "/WinAnsiEncoding") {
        return font("/Subtype /Type1 /BaseFont /" + name + (encoding.empty() ? "" : " /Encoding " + encoding));
    }
    // A ToUnicode (or any) stream object.
    int stream(const std::string& dict, const std::string& data) { return b_.addStream(dict, data); }
    int object(const std::string& body) { return b_.add(body); }
    // A whole font file as a stream with its length entries.
    int fontFile(const std::string& path, const std::string& lengthKey = "/Length1");
    // A CID-keyed font (Type0 over a CIDFontType2 or CIDFontType0 descendant).
    int cidFont(const std::string& baseFont, const std::string& encoding, const std::string& descendantExtra,
                const std::string& type0Extra = "");

    // One page: content, the fonts as "/F1 4 0 R ...", and more resources entries. Answers its
    // object number; `number` fills one taken earlier with builder().reserve().
    int page(const std::string& content, const std::string& fonts, const std::string& moreResources = "",
             const std::string& pageExtra = "", const std::string& mediaBox = "[0 0 612 792]", int number = 0);
    std::string build();

    // Helvetica whose ToUnicode map gives codes 0x80 and up the Hebrew letters, the Arabic
    // letters, the lam-alef ligature (U+FEFB, read as lam and alef) and a few Thai letters;
    // other codes keep their WinAnsi letters.
    int scriptsFont();

    PdfBuilder& builder() { return b_; }

private:
    PdfBuilder b_;
    std::vector<int> pages_;
    int pagesNode_ = 0;
};

// How GlyphByGlyphText draws a line.
struct GlyphStyle {
    bool drawSpaces = true;    // without them only the moves part the words
    bool visualOrder = false;  // right-to-left runs drawn rightwards in visual order
    // Marks where fonts put them (off their letter's middle, outside its advance, raised or
    // lowered), else each over its letter's middle on the baseline.
    bool fontMarks = false;
    // How far a joining Arabic letter overlaps the one after it, in parts of its width.
    double overlap = 0;
};

// Lines as pango draws them through cairo (GTK printing, the print-to-PDF of many Linux
// programs): the runs of a line in visual order from its left end, the glyphs of a right-to-left
// run in reading order, each placed left of the one before, every glyph a TJ element moved to
// its place by a number. The font is set at size 1 and scaled by the text matrix. It is a
// subset-style CID font over Identity-H: its codes are glyph numbers, given in the order the
// characters are first drawn, with their widths and a ToUnicode map in cairo's form; a lam-alef
// pair is one glyph, and a mark (a Hebrew point, an Arabic vowel) a glyph of no width.
// Other producers draw a right-to-left run rightwards in visual order, as HarfBuzz hands it
// over: its glyphs from the left, each mark before its letter.
class GlyphByGlyphText {
public:
    // One line in its own text object: the text in reading order, its paragraph direction right
    // to left, its right end at `right` on baseline `y`.
    std::string line(const std::u16string& text, double right, double y, double size, const GlyphStyle& style = {});
    // The font with every glyph the lines drew so far; name it /G in the page.
    int font(TextPdf& pdf) const;

private:
    int glyph(const std::u16string& text);
    std::vector<std::u16string> glyphs_;  // the text of glyph number i + 1
};

// The string of scriptsFont() codes that draws these characters, as a PDF literal.
std::string scriptsString(const std::u16string& drawn);

// A ToUnicode CMap of one-byte or two-byte codes: entries "<01> <0041>" ...
std::string toUnicodeCMap(const std::string& codespace, const std::vector<std::string>& bfchars);

}  // namespace kvtest
