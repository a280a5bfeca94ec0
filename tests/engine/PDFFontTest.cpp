/*
 * Tests how PDFFont reads font dictionaries that come from a real parsed document. The Fonts
 * helper writes each dictionary into a TextPdf, builds a one-page document whose /Font resources
 * name them, and reopens it with pdf::Document. It then hands each dictionary to initWithDict. The
 * tests check glyph widths and heights, standard-font metrics, encoding numbers, writing mode, CID
 * width arrays, how bytes are cut into codes and mapped to text, and that the built-in AFM data
 * matches the files on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/PDFFont.h"
#include "engine/PDFStandardFontData.h"
#include "engine/TextPdf.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "support/TestSupport.h"

using korvane::PDFFont;

namespace {

// Fonts made from dictionaries of a real document, as the page parser gets them.
class Fonts {
public:
    // Writes the font object and names it F plus its index, so the third add becomes /F2. It
    // appends "/F2 n 0 R" to the resource string and returns that index into load()'s result.
    int add(const std::string& entries) {
        int n = pdf_.font(entries);
        std::string name = "F";
        name += std::to_string(names_.size());
        refs_.append("/").append(name).append(" ").append(std::to_string(n)).append(" 0 R ");
        names_.push_back(std::move(name));
        return static_cast<int>(names_.size()) - 1;
    }
    kvtest::TextPdf& pdf() { return pdf_; }
    // Builds the document once; the fonts by their add() order.
    std::vector<std::shared_ptr<PDFFont>> load() {
        // The page and its font references are written only here, so every add() must come before
        // load().
        pdf_.page("", refs_);
        std::string bytes = pdf_.build();
        doc_ = pdf::Document::openData(fnd::Data(bytes.begin(), bytes.end()));
        std::vector<std::shared_ptr<PDFFont>> out;
        // If the built bytes fail to open, the result is empty, and each test's ASSERT on the size
        // stops it there.
        if (!doc_) return out;
        pdf::Dictionary res, fonts;
        doc_->page(1)->dictionary().getDictionary("Resources", &res);
        res.getDictionary("Font", &fonts);
        for (const std::string& n : names_) {
            pdf::Dictionary d;
            fonts.getDictionary(n, &d);
            auto f = std::make_shared<PDFFont>();
            f->initWithDict(d);
            out.push_back(f);
        }
        return out;
    }

private:
    kvtest::TextPdf pdf_;
    std::vector<std::string> names_;
    std::string refs_;
    // Holds the opened document for as long as this helper lives.
    std::shared_ptr<pdf::Document> doc_;
};

// Decodes only the first glyph of bytes; byteCount tells how many of them it used.
PDFFont::Glyph glyph(const PDFFont& font, const std::string& bytes) {
    PDFFont::Glyph g;
    auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    font.nextGlyph(p, p + bytes.size(), &g);
    return g;
}

}  // namespace

TEST(PDFFontSetUp, WidthsAndStandardMetrics) {
    Fonts fonts;
    std::string widths;
    // 95 widths, 100 to 194, for codes 32 to 126. Code 0x41 (65) is index 33, giving 133, which
    // the test reads as 0.133 after dividing by 1000.
    for (int i = 0; i < 95; ++i) widths += std::to_string(100 + i) + " ";
    fonts.add("/Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" +
              widths + "]");
    fonts.add("/Subtype /Type1 /BaseFont /Helvetica");
    fonts.add("/Subtype /Type1 /BaseFont /ABCDEF+Helvetica");  // subset names get no standard metrics
    fonts.add("/Subtype /Type1 /BaseFont /Times-Roman /FirstChar 65 /LastChar 65 /Widths [999] /DW 300");
    fonts.add("/Subtype /Type1 /BaseFont 12 /Encoding 7 /Widths (x) /FontDescriptor 3");  // mistyped
    auto f = fonts.load();
    ASSERT_EQ(f.size(), 5u);
    EXPECT_NEAR(f[0]->getGlyphSize(0x41).width, 0.133, 1e-9);  // Widths[33]
    EXPECT_EQ(f[0]->encoding(), 12u);
    EXPECT_EQ(f[0]->nameEncoding(), "WinAnsiEncoding");

    // No Widths, so the width comes from the built-in Helvetica metrics: 667 for A, read as 0.667.
    EXPECT_NEAR(f[1]->getGlyphSize(65).width, 0.667, 1e-9);
    EXPECT_EQ(f[1]->ascent(), 718);
    EXPECT_EQ(f[1]->descent(), -207);
    EXPECT_EQ(f[1]->encoding(), 1u);  // no Encoding: ASCII

    // The subset prefix stops the standard lookup, so the width stays at 1.0.
    EXPECT_NEAR(f[2]->getGlyphSize(65).width, 1.0, 1e-9);
    EXPECT_EQ(f[2]->ascent(), 0);

    EXPECT_NEAR(f[3]->getGlyphSize(65).width, 0.999, 1e-9);  // Widths first
    EXPECT_NEAR(f[3]->getGlyphSize(66).width, 0.667, 1e-9);  // then the metrics
    // A mistyped dictionary keeps the starting values: 1.0 by 1.0, no ascent or descent.
    EXPECT_EQ(f[4]->getGlyphSize(65), gfx::Size(1.0, 1.0));
    EXPECT_EQ(f[4]->ascent(), 0);
    EXPECT_TRUE(f[4]->baseFont().empty());
}

TEST(PDFFontSetUp, CidWidthsAndWritingMode) {
    Fonts fonts;
    auto& pdf = fonts.pdf();
    // The ToUnicode CMap has a two-byte code space and maps code 1 to U+0041.
    int tu = pdf.stream("", kvtest::toUnicodeCMap("<0000> <FFFF>", {"<0001> <0041>"}));
    std::string toUnicode = " /ToUnicode " + std::to_string(tu) + " 0 R";
    // W lists widths from CID 1, then a range 10 to 20 at 700, then a malformed entry. DW 800 is
    // the default width, and DW2's second value (-900) gives the vertical height 0.9.
    std::string descendant = "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X "
                             "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> "
                             "/W [1 [500 600.5 (skip) 700] 10 20 700 30 /Bad 5] /DW 800 /DW2 [880 -900] >>]";
    fonts.add("/Subtype /Type0 /BaseFont /X /Encoding /Identity-V " + descendant + toUnicode);
    fonts.add("/Subtype /Type0 /BaseFont /X /Encoding /Identity-H " + descendant + toUnicode);
    fonts.add("/Subtype /Type0 /BaseFont /X /Encoding /90ms-RKSJ-V /DescendantFonts [<< /Type /Font "
              "/Subtype /CIDFontType0 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>]" +
              toUnicode);
    // The first W range spans about four billion codes. The 7 [1 2 3] after it must still set 7, 8
    // and 9, so 8 reads as 2/1000. The scalar DW2 -700 gives height 0.7.
    fonts.add("/Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
              "/Subtype /CIDFontType2 /W [0 4000000000 500 7 [1 2 3]] /DW2 -700 >>]");
    // Two widths about 60000 codes apart; the lookup must not lose the far one or give neighbours
    // its width.
    fonts.add("/Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
              "/Subtype /CIDFontType2 /W [3 [400] 60000 [900]] >>]");
    auto f = fonts.load();
    ASSERT_EQ(f.size(), 5u);
    EXPECT_TRUE(f[0]->isVertical());
    EXPECT_FALSE(f[1]->isVertical());
    EXPECT_TRUE(f[2]->isVertical());  // the writing mode of the encoding's CMap, ToUnicode or not
    EXPECT_FALSE(f[3]->isVertical());
    // Identity-H maps to no numbered encoding. The CMap name comes from the descendant's Registry
    // and Ordering.
    EXPECT_EQ(f[1]->encoding(), PDFFont::kNoEncoding);
    EXPECT_EQ(f[1]->cmapName(), "Adobe-Identity-UCS2");
    EXPECT_EQ(f[2]->encoding(), 8u);  // Shift-JIS

    // W: 1 -> 500, 2 -> 600.5, 3 skipped but counted, 4 -> 700, 10...20 -> 700, default DW.
    EXPECT_NEAR(f[1]->getGlyphSize(1).width, 0.5, 1e-9);
    EXPECT_NEAR(f[1]->getGlyphSize(2).width, 0.6005, 1e-9);
    EXPECT_NEAR(f[1]->getGlyphSize(3).width, 0.8, 1e-9);
    EXPECT_NEAR(f[1]->getGlyphSize(4).width, 0.7, 1e-9);
    EXPECT_NEAR(f[1]->getGlyphSize(15).width, 0.7, 1e-9);
    EXPECT_NEAR(f[1]->getGlyphSize(21).width, 0.8, 1e-9);
    EXPECT_NEAR(f[1]->getGlyphSize(1).height, 0.9, 1e-9);  // the array form of DW2
    // A huge range is cut instead of filling memory; the entries after it still count.
    EXPECT_LE(f[3]->W().size(), 70000u);
    EXPECT_NEAR(f[3]->getGlyphSize(8).width, 0.002, 1e-9);
    EXPECT_NEAR(f[3]->getGlyphSize(8).height, 0.7, 1e-9);
    // Widths far apart: 3 and 60000 have theirs, the codes around them the default.
    for (auto [code, width] :
         std::vector<std::pair<std::uint32_t, double>>{{3, 0.4}, {4, 1.0}, {60000, 0.9}, {59999, 1.0}, {60001, 1.0}})
        EXPECT_NEAR(f[4]->getGlyphSize(code).width, width, 1e-9) << code;

    // Codes: two bytes for Identity, the code spaces of the named CMap otherwise.
    PDFFont::Glyph g = glyph(*f[1], std::string("\x00\x01\x00\x02", 4));
    EXPECT_EQ(g.byteCount, 2);
    EXPECT_EQ(g.text, u"A");
    EXPECT_EQ(g.metric, 1u);
    // Decoding the same code again must give the same text and metric.
    PDFFont::Glyph again = glyph(*f[1], std::string("\x00\x01", 2));  // a code met before
    EXPECT_EQ(again.text, u"A");
    EXPECT_EQ(again.metric, 1u);
    // A two-byte Shift-JIS code yields one character, while a lone ASCII byte takes one byte.
    PDFFont::Glyph sj = glyph(*f[2], "\x82\xa0");
    EXPECT_EQ(sj.byteCount, 2);
    EXPECT_EQ(sj.text, u"\u3042");
    EXPECT_EQ(glyph(*f[2], "A").byteCount, 1);
    // Identity-H with no ToUnicode leaves the text empty.
    EXPECT_TRUE(glyph(*f[3], std::string("\x00\x07", 2)).text.empty());  // no way to text
}

TEST(PDFFontSetUp, EncodingTable) {
    struct Row {
        const char* name;
        std::uint32_t encoding;
    } rows[] = {{"90ms-RKSJ-H", 8},   {"Ext-RKSJ-V", 8},  {"EUC-V", 3},
                {"H", 21},            {"V", 21},          {"UniJIS-UCS2-HW-V", 10},
                {"UniJIS-UTF16-V", 0x90000100u},          {"StandardEncoding", 5},
                {"WinAnsiEncoding", 12}, {"MacExpertEncoding", 30},
                {"Identity-H", PDFFont::kNoEncoding}, {"winansiencoding", PDFFont::kNoEncoding}};
    // Names are matched case-sensitively: the lower-case winansiencoding finds nothing.
    for (const Row& r : rows) EXPECT_EQ(PDFFont::encodingForName(r.name), r.encoding) << r.name;
    EXPECT_TRUE(PDFFont::isStandardFont("ZapfDingbats"));
    EXPECT_FALSE(PDFFont::isStandardFont("Arial"));
    // The comma form of a style is not treated as a standard name.
    EXPECT_FALSE(PDFFont::isStandardFont("Helvetica,Bold"));
}

// Compares each embedded standard-font AFM with the file of the same name on disk. The test is
// skipped when that folder is absent.
TEST(PDFFontSetUp, MetricsAreTheAdobeFilesByteForByte) {
    const std::string folder = "/usr/share/matplotlib/mpl-data/fonts/pdfcorefonts/";
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << folder << " missing";
    ASSERT_EQ(korvane::PDFStandardFontData::kCount, 14);
    for (int i = 0; i < korvane::PDFStandardFontData::kCount; ++i) {
        const auto& e = korvane::PDFStandardFontData::kEntries[i];
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(PDFFont::isStandardFont(e.name));
        std::string file = kvtest::readFile(folder + e.name + ".afm");
        ASSERT_EQ(static_cast<std::size_t>(e.size), file.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), static_cast<std::size_t>(e.size)), file);
        // The table must hold a zero byte just past each entry's data.
        EXPECT_EQ(e.data[e.size], 0);
        PDFFont f;
        EXPECT_TRUE(f.loadAfm(e.name));
    }
    PDFFont none;
    // A name outside the 14 standard fonts has no AFM to load.
    EXPECT_FALSE(none.loadAfm("Arial"));
}
