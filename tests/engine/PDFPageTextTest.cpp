// Page text and character boxes of hand-made pages.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/PDFPage.h"
#include "engine/TextEngineTestSupport.h"
#include "engine/TextPdf.h"
#include "fnd/Strings.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "pdf/Render.h"

using korvane::PDFPage;
using korvane::PDFTextProperty;

namespace {

struct Extracted {
    bool ok = false;
    std::u16string text;
    std::vector<PDFTextProperty> boxes;
    std::string utf8() const { return fnd::utf16ToUtf8(text); }
};

class PageText : public kvtest::EngineTest {
protected:
    std::string write(const std::string& bytes, const std::string& name = "t.pdf") {
        std::string path = (home / name).string();
        kvtest::writeFile(path, bytes);
        return path;
    }
    Extracted extract(const std::string& bytes, int page = 0) {
        Extracted e;
        std::string path = write(bytes);
        PDFPage p(path, page);
        e.ok = p.parsePage(page, PDFPage::kParseFonts) && p.scanPageContent(page);
        e.text = p.text();
        e.boxes = p.textProperties();
        return e;
    }
    // A page showing content with Helvetica as /F1.
    Extracted helvetica(const std::string& content) {
        kvtest::TextPdf pdf;
        int f = pdf.standardFont("Helvetica");
        pdf.page(content, "/F1 " + std::to_string(f) + " 0 R");
        return extract(pdf.build());
    }
};

constexpr double kHelloWidth = (722 + 556 + 222 + 222 + 556) * 12 / 1000.0;  // "Hello" in Helvetica 12

TEST_F(PageText, LinesWordsAndSeparators) {
    Extracted e = helvetica("BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -14 Td (World) Tj ET");
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.utf8(), "Hello\nWorld");
    ASSERT_EQ(e.boxes.size(), e.text.size());
    // The line break sits at the right edge of the first word's last letter, with no size.
    const PDFTextProperty& br = e.boxes[5];
    EXPECT_NEAR(br.pos().x, 72 + kHelloWidth, 1e-3);
    EXPECT_NEAR(br.pos().y, e.boxes[4].pos().y, 1e-6);
    EXPECT_EQ(br.size().width, 0);
    EXPECT_EQ(br.size().height, 0);
    // Boxes run from the descent to the ascent of the font (Helvetica: -207 and 718).
    EXPECT_NEAR(e.boxes[0].pos().x, 72, 1e-4);
    EXPECT_NEAR(e.boxes[0].pos().y, 700 - 0.207 * 12, 1e-3);
    EXPECT_NEAR(e.boxes[0].size().height, 0.925 * 12, 1e-3);
    EXPECT_NEAR(e.boxes[0].size().width, 0.722 * 12, 1e-4);
    EXPECT_NEAR(e.boxes[6].pos().y, 686 - 0.207 * 12, 1e-3);
}

TEST_F(PageText, GapsOnOneBaseline) {
    // Helvetica at 12: gaps are measured in ems (12 units) from where the pen stopped.
    struct Case {
        double gap;
        const char* text;
    } cases[] = {{1.7, "HelloHello"}, {1.9, "Hello Hello"}, {5.0, "Hello Hello"}, {-3, "HelloHello"},
                 {-13, "Hello Hello"}};  // more than an em back: another word
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        double x2 = 72 + kHelloWidth + c.gap;
        Extracted e = helvetica("BT /F1 12 Tf 72 700 Td (Hello) Tj ET BT /F1 12 Tf " + std::to_string(x2) +
                                " 700 Td (Hello) Tj ET");
        EXPECT_EQ(e.utf8(), c.text);
        ASSERT_EQ(e.boxes.size(), e.text.size());
        if (e.text.size() == 11) {
            // The space's box spans the gap, as high as the letter before it.
            EXPECT_NEAR(e.boxes[5].pos().x, 72 + kHelloWidth, 1e-3);
            EXPECT_NEAR(e.boxes[5].size().width, std::max(0.0, c.gap), 1e-3);
            EXPECT_NEAR(e.boxes[5].pos().y, e.boxes[4].pos().y, 1e-3);
            EXPECT_NEAR(e.boxes[5].size().height, e.boxes[4].size().height, 1e-3);
        }
    }
    struct Shift {
        const char* content;
        const char* text;
    } shifts[] = {
        // Raised or lowered by less than half an em (super- and subscripts): the same line.
        {"(E) Tj 1 4 Td (2) Tj", "E2"},
        {"(H) Tj 9 -0.5 Td (2) Tj", "H2"},
        {"(H) Tj 9 -3 Td (2) Tj", "H2"},
        // Further up, by less than a line (a column that starts higher), is a space; further
        // down a new line, also where a space drawn at the end or the start of a line stands
        // beside the break.
        {"(E) Tj 1 7 Td (2) Tj", "E 2"},
        {"(E) Tj 1 11 Td (2) Tj", "E 2"},
        // Up by a line or more, as a running head drawn after the body, is a new line too, on
        // a page turned by the matrix as well.
        {"(line) Tj 0 12 Td (Running) Tj", "line\nRunning"},
        {"(line) Tj -20 300 Td (Running) Tj", "line\nRunning"},
        {"0 1 -1 0 300 100 Tm (line) Tj 0 14 Td (Running) Tj", "line\nRunning"},
        {"0 1 -1 0 300 100 Tm (line) Tj 0 7 Td (2) Tj", "line 2"},
        // Above but onwards, as TeX sets a limit over the sum after an equals sign: a space.
        {"(=) Tj 10 14 Td (n) Tj", "= n"},
        {"(H) Tj 0 -14 Td (2) Tj", "H\n2"},
        {"(H ) Tj 0 -14 Td (2) Tj", "H\n2"},
        {"(H) Tj 0 -14 Td ( 2) Tj", "H\n2"},
        // Spaces in the text are not doubled.
        {"(a ) Tj 30 0 Td (b) Tj", "a b"},
        {"(a) Tj 30 0 Td ( b) Tj", "a b"},
    };
    for (const Shift& s : shifts) {
        SCOPED_TRACE(s.content);
        Extracted e = helvetica(std::string("BT /F1 12 Tf 72 700 Td ") + s.content + " ET");
        EXPECT_EQ(e.utf8(), s.text);
        EXPECT_EQ(e.boxes.size(), e.text.size());
    }
}

TEST_F(PageText, WordsSpacedByPositioning) {
    // Typesetters that place every word (TeX, Distiller, Ghostscript) write no space characters:
    // the moves between words make the spaces, the small kerns inside words make none.
    struct Case {
        const char* content;
        const char* text;
    } cases[] = {
        {"[(Numeric)-333(V)83(ector)] TJ", "Numeric Vector"},
        {"[(This)-250(pac)20(k)-30(age)-250(con)30(tains)] TJ", "This package contains"},
        {"[(Hello)(World)] TJ", "HelloWorld"},
        {"[(Hello) -2000 (World)] TJ", "Hello World"},
        // The gap runs from the glyph's width to the next glyph, whatever moved the pen there:
        // character spacing of a quarter em parts letters, a tenth does not; a TJ number with
        // negative Tc adds up with it; word spacing moves only after a space.
        {"3 Tc (ab) Tj", "a b"},
        {"1.2 Tc (ab) Tj", "ab"},
        {"-0.6 Tc [(a) -300 (b)] TJ", "a b"},
        {"-0.6 Tc [(a) -180 (b)] TJ", "ab"},
        {"5 Tw (ab) Tj", "ab"},
        // A glyph drawn back over the one before is no gap.
        {"[(a) 400 (b)] TJ", "ab"},
        {"-3 Tc (ab) Tj", "ab"},
        // Gaps count in the font size, not in its horizontally scaled width.
        {"50 Tz [(He) -200 (l)] TJ", "Hel"},
        // Word by word with moves, one line and then the next.
        {"(The) Tj 25 0 Td (basic) Tj 31 0 Td (functions) Tj -56 -14 Td (which) Tj", "The basic functions\nwhich"},
        {"1 0 0 1 100 600 Tm (left) Tj 1 0 0 1 300 600 Tm (right) Tj", "left right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Extracted e = helvetica(std::string("BT /F1 12 Tf 72 700 Td ") + c.content + " ET");
        EXPECT_EQ(e.utf8(), c.text);
        ASSERT_EQ(e.boxes.size(), e.text.size());
    }
    // The inserted space sits between the words' boxes; the pen moved as the numbers say.
    Extracted plain = helvetica("BT /F1 12 Tf 72 700 Td [(Hello)(World)] TJ ET");
    Extracted moved = helvetica("BT /F1 12 Tf 72 700 Td [(Hello) -2000 (World)] TJ ET");
    ASSERT_EQ(moved.boxes.size(), 11u);
    EXPECT_NEAR(moved.boxes[6].pos().x - plain.boxes[5].pos().x, 24, 1e-3);
    EXPECT_NEAR(moved.boxes[5].pos().x, moved.boxes[4].pos().x + moved.boxes[4].size().width, 1e-3);
    EXPECT_NEAR(moved.boxes[5].size().width, 24, 1e-3);
    // Horizontal scaling narrows the move, the advance and the boxes alike; a move of 1000 at
    // Tz 50 is still half an em, a word space.
    Extracted wide = helvetica("BT /F1 12 Tf 50 Tz 72 700 Td [(He) -1000 (l)] TJ ET");
    ASSERT_EQ(wide.utf8(), "He l");
    EXPECT_NEAR(wide.boxes[0].size().width, 0.722 * 12 * 0.5, 1e-3);
    EXPECT_NEAR(wide.boxes[1].pos().x, 72 + 0.722 * 12 * 0.5, 1e-3);
    EXPECT_NEAR(wide.boxes[3].pos().x, 72 + (0.722 + 0.556) * 6 + 6, 1e-3);
    // A page turned a quarter: the words still part, and the space's box lies between them.
    Extracted turned = helvetica("BT /F1 12 Tf 0 1 -1 0 300 100 Tm [(Hello) -500 (World)] TJ ET");
    ASSERT_EQ(turned.utf8(), "Hello World");
    EXPECT_NEAR(turned.boxes[5].pos().y, turned.boxes[4].pos().y + turned.boxes[4].size().height, 1e-3);
    EXPECT_NEAR(turned.boxes[5].size().height, 6, 1e-3);
    EXPECT_NEAR(turned.boxes[6].pos().y, turned.boxes[5].pos().y + 6, 1e-3);
}

TEST_F(PageText, SpacingOperators) {
    // Character spacing after every character; word spacing only after the space code.
    Extracted e = helvetica("BT /F1 10 Tf 2 Tc 7 Tw 100 700 Td (l l) Tj ET");
    ASSERT_EQ(e.utf8(), "l l");
    EXPECT_NEAR(e.boxes[1].pos().x, 100 + 2.22 + 2, 1e-3);
    EXPECT_NEAR(e.boxes[2].pos().x, 100 + 2.22 + 2 + 2.78 + 2 + 7, 1e-3);
    // TL, T*, ' and " move down by the leading and set the spacings.
    Extracted q = helvetica("BT /F1 10 Tf 12 TL 100 700 Td (a) Tj T* (b) Tj (c) ' 1 0 (d) \" ET");
    EXPECT_EQ(q.utf8(), "a\nb\nc\nd");
    ASSERT_EQ(q.boxes.size(), 7u);
    EXPECT_NEAR(q.boxes[6].pos().y, 700 - 36 - 2.07, 1e-3);
    // TD sets the leading as it moves.
    Extracted td = helvetica("BT /F1 10 Tf 100 700 Td (a) Tj 0 -20 TD (b) Tj T* (c) Tj ET");
    ASSERT_EQ(td.boxes.size(), 5u);
    EXPECT_NEAR(td.boxes[4].pos().y, 660 - 2.07, 1e-3);
}

TEST_F(PageText, RestoringTheGraphicsStateRestoresTheTextState) {
    // The text state belongs to the graphics state: Q gives back the spacing, scaling, leading,
    // rise and font that q saved, at every depth; the text matrix is not part of it.
    kvtest::TextPdf pdf;
    const int helv = pdf.standardFont("Helvetica"), times = pdf.standardFont("Times-Roman");
    const struct {
        const char* content;
        const char* text;
    } cases[] = {
        {"q 3.5 Tc Q BT 72 700 Td (joined) Tj ET", "joined"},
        {"q 3.5 Tc q 0 Tc Q BT 72 700 Td (ab) Tj ET Q BT 72 680 Td (cd) Tj ET", "a b\ncd"},
        {"q q 3.5 Tc Q BT 72 700 Td (ab) Tj ET Q", "ab"},
        {"3.5 Tc q 0 Tc Q BT 72 700 Td (ab) Tj ET", "a b"},
        {"q BT 3.5 Tc 72 700 Td (ab) Tj ET Q BT 72 680 Td (cd) Tj ET", "a b\ncd"},
        // q and Q inside a text object, as some producers write them.
        {"BT 72 700 Td q 3.5 Tc Q (ab) Tj ET", "ab"},
        // More Q than q changes nothing further.
        {"q 3.5 Tc Q Q Q BT 72 700 Td (ab) Tj ET", "ab"},
        {"3.5 Tc Q BT 72 700 Td (ab) Tj ET", "a b"},
    };
    for (const auto& c : cases) pdf.page(std::string("BT /F1 10 Tf ET ") + c.content, "/F1 " + std::to_string(helv) + " 0 R");
    const struct {
        const char* content;
        std::size_t box;
        double x, y, width;
    } boxes[] = {
        // Word spacing and horizontal scaling are back: "b" follows "a " by their widths.
        {"q 20 Tw 300 Tz Q BT 100 700 Td (a b) Tj ET", 2, 100 + 5.56 + 2.78, 700 - 2.07, 5.56},
        // The font and its size.
        {"q /F2 30 Tf Q BT 100 700 Td (a) Tj ET", 0, 100, 700 - 2.07, 5.56},
        // Rise, and the leading of T*; the text matrix keeps what the text object did.
        {"BT 100 700 Td 12 TL q 5 Ts 40 TL Q T* (a) Tj ET", 0, 100, 688 - 2.07, 5.56},
    };
    for (const auto& b : boxes)
        pdf.page(std::string("BT /F1 10 Tf ET ") + b.content,
                 "/F1 " + std::to_string(helv) + " 0 R /F2 " + std::to_string(times) + " 0 R");
    const std::string path = write(pdf.build());
    int page = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        PDFPage p(path, page);
        ASSERT_TRUE(p.parsePage(page, PDFPage::kParseFonts) && p.scanPageContent(page));
        EXPECT_EQ(p.textUTF8(), c.text);
        ++page;
    }
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.content);
        PDFPage p(path, page);
        ASSERT_TRUE(p.parsePage(page, PDFPage::kParseFonts) && p.scanPageContent(page));
        ASSERT_GT(p.textProperties().size(), b.box);
        const PDFTextProperty& box = p.textProperties()[b.box];
        EXPECT_NEAR(box.pos().x, b.x, 1e-3);
        EXPECT_NEAR(box.pos().y, b.y, 1e-3);
        EXPECT_NEAR(box.size().width, b.width, 1e-3);
        ++page;
    }
}

TEST_F(PageText, MatricesFollowThePdfOrder) {
    // Scale, then translate: the translation is scaled too ([1 0 0 1 10 20] x [2 0 0 2 0 0]).
    Extracted e = helvetica("2 0 0 2 0 0 cm 1 0 0 1 10 20 cm BT /F1 10 Tf 0 0 Td (H) Tj ET");
    ASSERT_EQ(e.boxes.size(), 1u);
    EXPECT_NEAR(e.boxes[0].pos().x, 20, 1e-3);
    EXPECT_NEAR(e.boxes[0].pos().y, 40 - 2 * 2.07, 1e-3);
    EXPECT_NEAR(e.boxes[0].size().width, 2 * 7.22, 1e-3);
    // q/Q save and restore the CTM; a Q without q changes nothing.
    Extracted qq = helvetica("Q q 3 0 0 3 0 0 cm Q Q BT /F1 10 Tf 1 0 0 1 50 60 Tm (H) Tj ET");
    ASSERT_EQ(qq.boxes.size(), 1u);
    EXPECT_NEAR(qq.boxes[0].pos().x, 50, 1e-3);
    // Rise lifts the box; a text matrix with rotation gives the bounding box.
    Extracted rise = helvetica("BT /F1 10 Tf 5 Ts 50 60 Td (H) Tj ET");
    EXPECT_NEAR(rise.boxes[0].pos().y, 65 - 2.07, 1e-3);
    Extracted rot = helvetica("BT /F1 10 Tf 0 1 -1 0 300 300 Tm (H) Tj ET");
    ASSERT_EQ(rot.boxes.size(), 1u);
    EXPECT_NEAR(rot.boxes[0].pos().x, 300 - 7.18, 1e-3);
    EXPECT_NEAR(rot.boxes[0].size().height, 7.22, 1e-3);
}

TEST_F(PageText, StringsWithoutFontsAndBadOperands) {
    // No Tf yet, or a font name the page lacks: no text and no boxes.
    Extracted e = helvetica("BT (lost) Tj /F9 12 Tf (lost) Tj /F1 12 Tf 10 10 Td (ok) Tj ET");
    EXPECT_EQ(e.utf8(), "ok");
    EXPECT_EQ(e.boxes.size(), 2u);
    // Operands of the wrong type or missing skip the operator; the rest goes on.
    Extracted bad = helvetica(
        "BT /F1 12 Tf (x) Td 1 2 3 cm /Name Tc [(a) /b 5 (b)] TJ 12 Tj TJ (c) 1 Tj 100 Tz (d) Tj ET");
    EXPECT_EQ(bad.utf8(), "abd");
    EXPECT_EQ(bad.boxes.size(), 3u);
}

TEST_F(PageText, EncodingsAndDifferences) {
    kvtest::TextPdf pdf;
    int win = pdf.standardFont("Times-Roman", "/WinAnsiEncoding");
    int mac = pdf.standardFont("Times-Roman", "/MacRomanEncoding");
    int diff = pdf.standardFont("Helvetica", "<< /BaseEncoding /WinAnsiEncoding /Differences [65 /Euro /fi 200 /uni263A] >>");
    int plain = pdf.standardFont("Courier", "");
    pdf.page("BT /F1 10 Tf 10 700 Td (\\351\\200) Tj /F2 10 Tf (\\216) Tj /F3 10 Tf (ABC\\310) Tj /F4 10 Tf (x) Tj ET",
             "/F1 " + std::to_string(win) + " 0 R /F2 " + std::to_string(mac) + " 0 R /F3 " + std::to_string(diff) +
                 " 0 R /F4 " + std::to_string(plain) + " 0 R");
    Extracted e = extract(pdf.build());
    // The ligature comes out as its letters, which share its box.
    EXPECT_EQ(e.utf8(), "\u00e9\u20ac\u00e9\u20acfiC\u263ax");
    ASSERT_EQ(e.boxes.size(), e.text.size());
    // Widths by glyph: WinAnsi's eacute (444 in Times-Roman) though the metrics list it as code -1.
    EXPECT_NEAR(e.boxes[0].size().width, 4.44, 1e-3);
    EXPECT_NEAR(e.boxes[4].size().width, e.boxes[5].size().width, 1e-6);
    EXPECT_NEAR(e.boxes[8].size().width, 6.0, 1e-3);  // Courier
}

TEST_F(PageText, ToUnicodeLigaturesShareTheirBox) {
    kvtest::TextPdf pdf;
    int tu = pdf.stream("", kvtest::toUnicodeCMap("<00> <FF>", {"<01> <00660069>", "<02> <0041>", "<03> <>"}));
    int f = pdf.font("/Subtype /Type1 /BaseFont /Custom /FirstChar 1 /LastChar 3 /Widths [600 500 400] "
                     "/FontDescriptor << /Ascent 800 /Descent -200 >> /ToUnicode " +
                     std::to_string(tu) + " 0 R");
    pdf.page("BT /F1 10 Tf 100 500 Td (\\001\\002\\003\\002) Tj ET", "/F1 " + std::to_string(f) + " 0 R");
    Extracted e = extract(pdf.build());
    EXPECT_EQ(e.utf8(), "fiAA");
    ASSERT_EQ(e.boxes.size(), 4u);
    EXPECT_NEAR(e.boxes[0].pos().x, 100, 1e-3);
    EXPECT_NEAR(e.boxes[0].size().width, 3, 1e-3);
    EXPECT_NEAR(e.boxes[1].pos().x, 103, 1e-3);
    EXPECT_NEAR(e.boxes[2].pos().x, 106, 1e-3);
    // A code without text (the empty mapping) takes no box, yet moves the pen.
    EXPECT_NEAR(e.boxes[3].pos().x, 115, 1e-3);
    EXPECT_NEAR(e.boxes[0].pos().y, 498, 1e-3);
    EXPECT_NEAR(e.boxes[0].size().height, 10, 1e-3);
}

// An ActualText span gives the text of all the glyphs it holds (cairo's clusters, ligatures,
// hyphens that are no part of the word): the glyph after it is measured from the span's last
// glyph, and the span's characters share the boxes of all its glyphs on its line.
TEST_F(PageText, ActualTextSpansStandForAllTheirGlyphs) {
    const struct {
        const char* name;
        const char* content;
        const char* text;
    } cases[] = {
        {"ligature", "(We ) Tj /Span << /ActualText (fi) >> BDC (fi) Tj EMC (nd it) Tj", "We find it"},
        // As cairo writes them: UTF-16 text, the glyphs kerned in TJ arrays of their own.
        {"kerned TJ", "/Span << /ActualText <FEFF004B006F0072> >> BDC [()-24(K)30(o)-20(r)] TJ EMC [()12(vane)] TJ",
         "Korvane"},
        // The second glyph drawn back ends short of the first: the span ends where its glyphs
        // reach, and the next glyph starts there.
        {"glyph drawn back", "/Span << /ActualText (ni) >> BDC [(n) 500 (i)] TJ EMC [-278 (ce)] TJ", "nice"},
        {"nested spans",
         "(Kor) Tj /Span << /ActualText (vane) >> BDC (v) Tj /Span << /ActualText (XX) >> BDC (an) Tj "
         "EMC (e) Tj EMC (s) Tj",
         "Korvanes"},
        {"marked content inside", "/Span << /ActualText (fi) >> BDC /P << /MCID 3 >> BDC (f) Tj EMC (i) Tj EMC (nd) Tj",
         "find"},
        {"closed too often", "EMC (We ) Tj /Span << /ActualText (fi) >> BDC (fi) Tj EMC EMC EMC (nd) Tj EMC",
         "We find"},
        {"empty span over a hyphen", "(Kor) Tj /Span << /ActualText () >> BDC (-) Tj EMC (vane) Tj", "Korvane"},
        {"hyphen at the line's end", "(Kor) Tj /Span << /ActualText () >> BDC (-) Tj EMC 0 -14 Td (vane) Tj",
         "Kor\nvane"},
        // A glyph of no text the pen was moved for stands apart from the word before: the gap it
        // stands in parts the words, as pdfTeX draws accsupp's glyphs set after a word space or
        // hung into it (\llap), a narrow one too.
        {"empty span after a word space", "[(see) -333] TJ /Span << /ActualText () >> BDC (-) Tj EMC (Settings) Tj",
         "see Settings"},
        {"empty span hung into a word space",
         "[(gap:) -278 333] TJ /Span << /ActualText () >> BDC (-) Tj EMC (first) Tj", "gap: first"},
        {"narrow empty span hung into it", "[(gap:) -333 278] TJ /Span << /ActualText () >> BDC (.) Tj EMC (first) Tj",
         "gap: first"},
        // The text stands where the span starts; its glyphs on the next line leave that line as
        // it was.
        {"crossing a line",
         "(The word ) Tj /Span << /ActualText (Korvane) >> BDC (Kor-) Tj 0 -14 Td (vane) Tj EMC "
         "( is whole.) Tj",
         "The word Korvane\nis whole."},
        // What is drawn on from the span's end on the next line goes with its text up to the
        // first gap, where that line starts.
        {"punctuation after a span crossing a line",
         "(The word ) Tj /Span << /ActualText (Korvane) >> BDC (Kor-) Tj 0 -14 Td (vane) Tj EMC (.) Tj",
         "The word Korvane."},
        {"words on after it",
         "/Span << /ActualText (Korvane) >> BDC (Kor-) Tj 0 -14 Td (vane) Tj EMC [(,) -278 (it goes)] TJ",
         "Korvane,\nit goes"},
        {"the next line after it",
         "/Span << /ActualText (Korvane) >> BDC (Kor-) Tj 0 -14 Td (vane) Tj EMC (.) Tj 0 -14 Td (Next.) Tj",
         "Korvane.\nNext."},
        // A fraction's denominator stands below the line too, yet ends no line.
        {"a fraction",
         "(Half ) Tj /Span << /ActualText (1/2) >> BDC 24.672 5 Td (1) Tj 0 -10 Td (2) Tj EMC "
         "10.672 5 Td (where) Tj",
         "Half 1/2 where"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Extracted e = helvetica(std::string("BT /F1 12 Tf 72 700 Td ") + c.content + " ET");
        EXPECT_EQ(e.utf8(), c.text);
        EXPECT_EQ(e.boxes.size(), e.text.size());
    }
    // "fi" shares the boxes of f and i (Helvetica 278 and 222), "nd" follows at once.
    kvtest::TextPdf pdf;
    int f = pdf.standardFont("Helvetica");
    pdf.page("BT /F1 12 Tf 72 700 Td (We ) Tj /Span << /ActualText (fi) >> BDC (fi) Tj EMC (nd) Tj ET",
             "/F1 " + std::to_string(f) + " 0 R");
    const std::string bytes = pdf.build();
    Extracted e = extract(bytes);
    ASSERT_EQ(e.boxes.size(), 7u);
    const double we = (944 + 556 + 278) * 12 / 1000.0;
    EXPECT_NEAR(e.boxes[3].pos().x, 72 + we, 1e-3);
    EXPECT_NEAR(e.boxes[3].size().width, 3, 1e-3);
    EXPECT_NEAR(e.boxes[4].pos().x, 72 + we + 3, 1e-3);
    EXPECT_NEAR(e.boxes[4].size().width, 3, 1e-3);
    EXPECT_NEAR(e.boxes[5].pos().x, 72 + we + 6, 1e-3);
    const std::string path = docs("find.pdf");
    kvtest::writeFile(path, bytes);
    EXPECT_EQ(PDFPage::search(path, 0, "find").size(), 1u);
}

// Marked content opened in a form ends with the form: a span left open there neither takes the
// page's later text nor is a stray EMC in the form an end of the page's span.
TEST_F(PageText, MarkedContentEndsWithItsForm) {
    kvtest::TextPdf pdf;
    int f = pdf.standardFont("Helvetica");
    const std::string font = "/Font << /F1 " + std::to_string(f) + " 0 R >>";
    // Tagged as a word processor tags a form's text, the span never closed.
    int open = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << " + font + " >>",
                          "/P << /MCID 1 >> BDC BT /F1 12 Tf 72 600 Td (In the ) Tj /Span << /ActualText (form) >> BDC "
                          "(form) Tj ET");
    // "Kor" (18.672 wide) on the page, "van" (19.344) in the form after two EMCs of its own.
    int stray = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << " + font + " >>",
                           "EMC EMC BT /F1 12 Tf 90.672 500 Td (van) Tj ET");
    pdf.page(
        "BT /F1 12 Tf 72 700 Td (Before the form.) Tj ET /Fo Do "
        "BT /F1 12 Tf 72 650 Td (After the form, this must stay.) Tj ET "
        "/Span << /ActualText (Korvane) >> BDC BT /F1 12 Tf 72 500 Td (Kor) Tj ET /Fs Do "
        "BT /F1 12 Tf 110.016 500 Td (e) Tj ET EMC BT /F1 12 Tf 116.688 500 Td (s) Tj ET",
        "/F1 " + std::to_string(f) + " 0 R",
        "/XObject << /Fo " + std::to_string(open) + " 0 R /Fs " + std::to_string(stray) + " 0 R >>");
    Extracted e = extract(pdf.build());
    EXPECT_EQ(e.utf8(), "Before the form.\nIn the form\nAfter the form, this must stay.\nKorvanes");
    EXPECT_EQ(e.boxes.size(), e.text.size());
}

TEST_F(PageText, Type3GlyphNamesFallBackToTheBaseEncoding) {
    // Type 3 fonts name their glyphs as they like (/BT, /D2 ...): a name that means no character
    // reads as the code's letter in the base encoding; a name that does mean one wins, and a code
    // the base encoding leaves empty (a control code) stays unknown. Without a BaseEncoding the
    // base is StandardEncoding, for the names and for the codes Differences leaves out.
    kvtest::TextPdf pdf;
    const int glyph = pdf.stream("", "600 0 0 0 500 700 d1 0 0 500 700 re f"), blank = pdf.stream("", "300 0 d0");
    auto type3 = [&](const std::string& encoding, const std::string& names = "/BT /D2 /C0 /X7 /Q1 /Z9 /K4 /A /odd") {
        std::string widths, procs;
        for (int c = 32; c <= 255; ++c) widths += c == 32 ? "300 " : "600 ";
        for (std::size_t at = 0; at < names.size();) {
            const std::size_t end = std::min(names.find(' ', at), names.size());
            procs += names.substr(at, end - at) + " " + std::to_string(glyph) + " 0 R ";
            at = end + 1;
        }
        return pdf.font("/Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << " +
                        procs + "/space " + std::to_string(blank) + " 0 R >> /Encoding " + encoding +
                        " /FirstChar 32 /LastChar 255 /Widths [" + widths + "] /Resources << >>");
    };
    const int win = type3("<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [72 /BT 101 /D2 108 /C0 "
                          "111 /X7 87 /Q1 114 /Z9 100 /K4 66 /A 31 /odd 233 /odd] >>");
    const int mac = type3("<< /Type /Encoding /BaseEncoding /MacRomanEncoding /Differences [142 /odd] >>");
    // As bitmap-font producers write them: glyphs named by code, "d" and the space not listed.
    const int bare = type3("<< /Type /Encoding /Differences [72 /g72 101 /g101 108 /g108 /g109 /g110 /g111 "
                           "114 /Q48 119 /Q49] >>", "/g72 /g101 /g108 /g109 /g110 /g111 /Q48 /Q49");
    pdf.page("BT /W 20 Tf 72 700 Td (Hello World) Tj 0 -30 Td (B\\037\\351) Tj ET "
             "BT /M 20 Tf 72 600 Td (\\216) Tj ET BT /S 20 Tf 72 500 Td (Hello world) Tj ET",
             "/W " + std::to_string(win) + " 0 R /M " + std::to_string(mac) + " 0 R /S " + std::to_string(bare) + " 0 R");
    Extracted e = extract(pdf.build());
    EXPECT_EQ(e.utf8(), "Hello World\nA\uFFFD\u00E9\n\u00E9\nHello world");
    EXPECT_EQ(e.boxes.size(), e.text.size());
}

TEST_F(PageText, RightToLeftRunsComeInReadingOrder) {
    // Producers draw Hebrew and Arabic glyphs left to right as they stand on the page: the page
    // text puts each right-to-left run into reading order, line by line, and every character
    // keeps the box of its own glyph. A glyph with several characters (lam-alef) keeps their
    // order. Left-to-right text and Thai stay as they are. The same holds on a page whose
    // content the matrix turns a quarter, where left to right is up the page.
    const struct {
        const char16_t* drawn;  // left to right on the page
        const char16_t* text;
    } cases[] = {
        {u"\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
        // A right-to-left line with a number and a Latin word in it.
        {u"\u05D1\u05D5\u05D8 PDF 123 \u05E8\u05E4\u05E1", u"\u05E1\u05E4\u05E8 123 PDF \u05D8\u05D5\u05D1"},
        // A Hebrew word inside a Latin line.
        {u"The word \u05DD\u05D5\u05DC\u05E9 here", u"The word \u05E9\u05DC\u05D5\u05DD here"},
        {u"\u0645\u0643\u064A\u0644\u0639 \u0645\uFEFB\u0633\u0644\u0627",
         u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645"},
        {u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 plain text", u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 plain text"},
    };
    kvtest::TextPdf pdf;
    const int font = pdf.scriptsFont();
    std::string content = "BT /F1 16 Tf 20 TL 72 700 Td ";
    std::u16string expected;
    for (const auto& c : cases) {
        content += kvtest::scriptsString(c.drawn) + " Tj T* ";
        expected += std::u16string(expected.empty() ? u"" : u"\n") + c.text;
    }
    pdf.page(content + "ET", "/F1 " + std::to_string(font) + " 0 R");
    pdf.page("q 0 1 -1 0 792 0 cm " + content + "ET Q", "/F1 " + std::to_string(font) + " 0 R");
    const std::string bytes = pdf.build();
    Extracted turned = extract(bytes, 1);
    EXPECT_EQ(turned.utf8(), fnd::utf16ToUtf8(expected));
    EXPECT_EQ(turned.boxes.size(), turned.text.size());
    Extracted e = extract(bytes);
    EXPECT_EQ(e.utf8(), fnd::utf16ToUtf8(expected));
    ASSERT_EQ(e.boxes.size(), e.text.size());
    // The first line reads from its right end to its left: the boxes of its characters, the
    // space between the words among them, run leftwards to the glyph drawn first.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_GT(e.boxes[i].pos().x, e.boxes[i + 1].pos().x) << i;
    EXPECT_NEAR(e.boxes[8].pos().x, 72, 1e-3);
}

TEST_F(PageText, RightToLeftTableUnderALineOfASpaceAlone) {
    // A right-to-left table whose page text starts with a separator (a line that draws a space
    // and nothing else): the first cell of a row has no space before it to take back. The rows
    // read from their right cell.
    kvtest::TextPdf pdf;
    const int font = pdf.scriptsFont();
    const std::string right = kvtest::scriptsString(u"\u05D2\u05D3"), left = kvtest::scriptsString(u"\u05D0\u05D1");
    const std::string row = left + " Tj 200 0 Td " + right + " Tj ";
    pdf.page("BT /F1 11 Tf 72 750 Td ( ) Tj 0 -50 Td " + row + "-200 -20 Td " + row + "ET",
             "/F1 " + std::to_string(font) + " 0 R");
    Extracted e = extract(pdf.build());
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.utf8(), "\n\u05D3\u05D2 \u05D1\u05D0\n\u05D3\u05D2 \u05D1\u05D0");
    EXPECT_EQ(e.boxes.size(), e.text.size());
}

TEST_F(PageText, RightToLeftDrawnGlyphByGlyphLeftwards) {
    // cairo and Ghostscript draw right-to-left runs in reading order, every glyph left of the
    // one before: that is the run's flow, not a gap, so words stay whole; the runs of a line
    // (numbers and Latin among them) come in reading order, and each line stays a line. The
    // same holds on a page whose content is turned by the matrix.
    const struct {
        const char16_t* text;
        bool drawSpaces;
    } lines[] = {
        // "shalom olam, zehu mivchan."
        {u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, \u05D6\u05D4\u05D5 \u05DE\u05D1\u05D7\u05DF.", true},
        // "kovetz PDF begirsa 1.7 niftach heitev"
        {u"\u05E7\u05D5\u05D1\u05E5 PDF \u05D1\u05D2\u05E8\u05E1\u05D4 1.7 \u05E0\u05E4\u05EA\u05D7 \u05D4\u05D9\u05D8\u05D1", true},
        // "marhaban bil-alam, hadha ikhtibar."
        {u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\u060C \u0647\u0630\u0627 "
         u"\u0627\u062E\u062A\u0628\u0627\u0631.", true},
        // "as-salamu alaykum 2024", with the lam-alef glyph.
        {u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 2024", true},
        // "sefer tov meod" with no space glyphs: the moves alone part the words.
        {u"\u05E1\u05E4\u05E8 \u05D8\u05D5\u05D1 \u05DE\u05D0\u05D5\u05D3", false},
        // "shalom olam" with its points, each over the middle of its letter.
        {u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD", true},
    };
    const struct {
        const char* name;
        const char* matrix;
    } turns[] = {{"upright", ""}, {"turned a quarter", "0 1 -1 0 612 0 cm "}, {"turned half", "-1 0 0 -1 612 792 cm "}};
    kvtest::TextPdf pdf;
    kvtest::GlyphByGlyphText drawn;
    std::vector<std::string> contents;
    std::u16string expected;
    for (const auto& turn : turns) {
        std::string content = std::string("q ") + turn.matrix;
        double y = 560;
        for (const auto& line : lines) {
            content += drawn.line(line.text, 540, y, 14, {.drawSpaces = line.drawSpaces});
            y -= 24;
        }
        contents.push_back(content + "Q");
    }
    for (const auto& line : lines) expected += (expected.empty() ? u"" : u"\n") + std::u16string(line.text);
    const int font = drawn.font(pdf);
    for (const std::string& content : contents) pdf.page(content, "/G " + std::to_string(font) + " 0 R");
    const std::string path = write(pdf.build());
    for (std::size_t t = 0; t < std::size(turns); ++t) {
        SCOPED_TRACE(turns[t].name);
        const int n = static_cast<int>(t);
        PDFPage page(path, n);
        ASSERT_TRUE(page.parsePage(n, PDFPage::kParseFonts) && page.scanPageContent(n));
        EXPECT_EQ(page.textUTF8(), fnd::utf16ToUtf8(expected));
        ASSERT_EQ(page.textProperties().size(), page.text().size());
        if (t == 0) {
            // Each character keeps its glyph's box: "shalom" reads from its right end leftwards,
            // and the space after it lies between it and the next word.
            const auto& boxes = page.textProperties();
            for (std::size_t i = 0; i < 3; ++i) EXPECT_GT(boxes[i].pos().x, boxes[i + 1].pos().x) << i;
            EXPECT_NEAR(boxes[0].pos().x + boxes[0].size().width, 540, 0.1);
            EXPECT_LE(boxes[4].pos().x + boxes[4].size().width, boxes[3].pos().x + 1e-3);
            EXPECT_GT(boxes[4].pos().x, boxes[5].pos().x);
        }
    }
}

TEST_F(PageText, RightToLeftMarksAndOverlapsKeepWordsWhole) {
    // Fonts put marks off their letter's middle, outside its advance, raised or lowered, and
    // cursive letters over part of each other; cairo draws a right-to-left run leftwards in
    // reading order, others rightwards in visual order with each mark before its letter, and
    // neither may draw the space beside a Latin word. Whichever way, the lines come out as
    // written, each word whole.
    const char16_t* const lines[] = {
        // "shalom olam, ma shlomkha hayom?" pointed, and a letter of its own with its marks.
        u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD, \u05DE\u05B7\u05D4 "
        u"\u05E9\u05B0\u05BC\u05C1\u05DC\u05D5\u05B9\u05DE\u05B0\u05DA\u05B8 "
        u"\u05D4\u05B7\u05D9\u05BC\u05D5\u05B9\u05DD? "
        u"\u05D5\u05BC",
        // "bereshit bara elohim" with cantillation.
        u"\u05D1\u05B0\u05BC\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u0596\u05D9\u05EA "
        u"\u05D1\u05B8\u05BC\u05E8\u05B8\u05A3\u05D0 "
        u"\u05D0\u05B1\u05DC\u05B9\u05D4\u05B4\u0591\u05D9\u05DD",
        // "bismi allahi ar-rahmani ar-rahim" vocalised.
        u"\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650 "
        u"\u0627\u0644\u0631\u0651\u064E\u062D\u0652\u0645\u064E\u0670\u0646\u0650 "
        u"\u0627\u0644\u0631\u0651\u064E\u062D\u0650\u064A\u0645\u0650",
        // "sefer Python begirsa chadasha." and "yastakhdim Linux kull yawm".
        u"\u05E1\u05E4\u05E8 Python \u05D1\u05D2\u05E8\u05E1\u05D4 \u05D7\u05D3\u05E9\u05D4.",
        u"\u064A\u0633\u062A\u062E\u062F\u0645 Linux \u0643\u0644 \u064A\u0648\u0645",
    };
    const struct {
        const char* name;
        kvtest::GlyphStyle style;
    } styles[] = {
        {"leftwards, marks as fonts put them", {.fontMarks = true}},
        {"leftwards, letters overlapping", {.fontMarks = true, .overlap = 0.3}},
        {"leftwards, no spaces drawn", {.drawSpaces = false, .fontMarks = true, .overlap = 0.3}},
        {"visual order, marks as fonts put them", {.visualOrder = true, .fontMarks = true}},
        {"visual order, letters overlapping", {.visualOrder = true, .fontMarks = true, .overlap = 0.3}},
        {"visual order, no spaces drawn",
         {.drawSpaces = false, .visualOrder = true, .fontMarks = true, .overlap = 0.3}},
    };
    kvtest::TextPdf pdf;
    kvtest::GlyphByGlyphText drawn;
    std::vector<std::string> contents;
    for (const auto& s : styles) {
        std::string content;
        double y = 700;
        for (const char16_t* line : lines) {
            content += drawn.line(line, 540, y, 16, s.style);
            y -= 30;
        }
        contents.push_back(content);
    }
    const int font = drawn.font(pdf);
    for (const std::string& content : contents) pdf.page(content, "/G " + std::to_string(font) + " 0 R");
    std::u16string expected;
    for (const char16_t* line : lines) expected += (expected.empty() ? u"" : u"\n") + std::u16string(line);
    const std::string path = write(pdf.build());
    for (std::size_t i = 0; i < std::size(styles); ++i) {
        SCOPED_TRACE(styles[i].name);
        const int n = static_cast<int>(i);
        PDFPage page(path, n);
        ASSERT_TRUE(page.parsePage(n, PDFPage::kParseFonts) && page.scanPageContent(n));
        EXPECT_EQ(page.textUTF8(), fnd::utf16ToUtf8(expected));
        EXPECT_EQ(page.textProperties().size(), page.text().size());
    }
}

TEST_F(PageText, CidFontsHorizontalAndVertical) {
    kvtest::TextPdf pdf;
    std::string w = "/W [843 [500 600] 1000 1010 700] /DW 900 /FontDescriptor << /Ascent 880 /Descent -120 >>";
    int h = pdf.cidFont("Ryumin-Light", "/Identity-H", w);
    int v = pdf.cidFont("Ryumin-Light", "/Identity-V", w + " /DW2 [880 -1100]");
    int rksj = pdf.cidFont("Ryumin-Light", "/90ms-RKSJ-H", "");
    int utf16 = pdf.cidFont("Ryumin-Light", "/UniJIS-UTF16-H", "");
    int tu = pdf.stream("", kvtest::toUnicodeCMap("<0000> <FFFF>", {"<034B> <3042>"}));
    int withTu = pdf.cidFont("Ryumin-Light", "/Identity-H", "", "/ToUnicode " + std::to_string(tu) + " 0 R");
    int noInfo = pdf.font("/Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
                          "/Subtype /CIDFontType2 /BaseFont /X >>]");
    pdf.page("BT /H 10 Tf 100 700 Td <034B034C03F2> Tj ET "
             "BT /V 10 Tf 300 700 Td <034B034C> Tj [<034B> 500 <034C>] TJ ET "
             "BT /R 10 Tf 100 600 Td (\\202\\240A) Tj ET "
             "BT /U 10 Tf 100 550 Td <30423044> Tj ET "
             "BT /T 10 Tf 100 500 Td <034B> Tj ET "
             "BT /N 10 Tf 100 450 Td <034B034C> Tj ET",
             "/H " + std::to_string(h) + " 0 R /V " + std::to_string(v) + " 0 R /R " + std::to_string(rksj) +
                 " 0 R /U " + std::to_string(utf16) + " 0 R /T " + std::to_string(withTu) + " 0 R /N " +
                 std::to_string(noInfo) + " 0 R");
    Extracted e = extract(pdf.build());
    EXPECT_EQ(e.utf8(), "\u3042\u3043\u30f6\u3042\u3043\u3042\u3043\n\u3042A\n\u3042\u3044\n\u3042");
    ASSERT_EQ(e.boxes.size(), e.text.size());
    // Horizontal: widths from W (843 -> 500, 844 -> 600), boxes from descent to ascent.
    EXPECT_NEAR(e.boxes[0].pos().x, 100, 1e-3);
    EXPECT_NEAR(e.boxes[0].size().width, 5, 1e-3);
    EXPECT_NEAR(e.boxes[1].pos().x, 105, 1e-3);
    EXPECT_NEAR(e.boxes[1].size().width, 6, 1e-3);
    EXPECT_NEAR(e.boxes[2].pos().x, 111, 1e-3);  // CID 1010 lies in the 1000-1010 range: 700
    EXPECT_NEAR(e.boxes[2].size().width, 7, 1e-3);
    EXPECT_NEAR(e.boxes[0].pos().y, 698.8, 1e-3);
    EXPECT_NEAR(e.boxes[0].size().height, 10, 1e-3);
    // Vertical: no separators, boxes centred on the pen and extending down by the advance.
    for (int i = 3; i <= 6; ++i) EXPECT_TRUE(e.boxes[static_cast<std::size_t>(i)].vertical()) << i;
    EXPECT_NEAR(e.boxes[3].pos().x, 300 - 2.5, 1e-3);
    EXPECT_NEAR(e.boxes[3].pos().y, 700 - 11, 1e-3);
    EXPECT_NEAR(e.boxes[3].size().height, 11, 1e-3);
    EXPECT_NEAR(e.boxes[4].pos().y, 700 - 22, 1e-3);
    EXPECT_NEAR(e.boxes[5].pos().y, 700 - 33, 1e-3);
    EXPECT_NEAR(e.boxes[6].pos().y, 700 - 33 - 5 - 11, 1e-3);  // the array number moves down by 5
    // The Shift-JIS map gives text through the platform encoding and CIDs for widths (DW).
    EXPECT_NEAR(e.boxes[8].size().width, 10, 1e-3);
    EXPECT_NEAR(e.boxes[9].pos().x, 110, 1e-3);
    // A font without a collection or ToUnicode: boxes-free empty text; nothing at all.
    EXPECT_EQ(e.text.back(), u'\u3042');
}

TEST_F(PageText, FormXObjectsDrawTheirText) {
    kvtest::TextPdf pdf;
    int f = pdf.standardFont("Helvetica");
    int g = pdf.standardFont("Courier");
    int inner = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 " +
                               std::to_string(g) + " 0 R >> >>",
                           "BT /F1 10 Tf 0 0 Td (In) Tj ET");
    int form = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 500 500] /Matrix [2 0 0 2 10 10] /Resources "
                          "<< /XObject << /Fx " + std::to_string(inner) + " 0 R >> >>",
                          "q 1 0 0 1 50 0 cm /Fx Do Q BT /F1 10 Tf 0 30 Td (Parent) Tj ET");
    int loop = pdf.builder().reserve();
    pdf.builder().setStream(loop, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /L " +
                                      std::to_string(loop) + " 0 R >> >>",
                            "BT /F1 10 Tf 1 0 Td (L) Tj ET /L Do");
    pdf.page("BT /F1 10 Tf 10 700 Td (Top) Tj ET /Fm Do BT /F1 10 Tf 10 650 Td (Tail) Tj ET",
             "/F1 " + std::to_string(f) + " 0 R", "/XObject << /Fm " + std::to_string(form) + " 0 R >>");
    // A form that draws itself ends at the nesting limit.
    pdf.page("/L Do", "/F1 " + std::to_string(f) + " 0 R", "/XObject << /L " + std::to_string(loop) + " 0 R >>");
    std::string bytes = pdf.build();
    Extracted e = extract(bytes);
    ASSERT_EQ(e.boxes.size(), e.text.size());
    // The inner form's own /F1 is Courier; the outer form finds the page's Helvetica. Each
    // string after "In" stands a line or more above the one before.
    EXPECT_EQ(e.utf8(), "Top\nIn\nParent\nTail");
    EXPECT_NEAR(e.boxes[4].pos().x, 10 + 2 * 50, 1e-3);
    EXPECT_NEAR(e.boxes[4].pos().y, 10 - 2 * 1.57, 1e-3);
    EXPECT_NEAR(e.boxes[4].size().width, 2 * 6, 1e-3);
    EXPECT_NEAR(e.boxes[7].pos().x, 10, 1e-3);
    EXPECT_NEAR(e.boxes[7].pos().y, 10 + 60 - 2 * 2.07, 1e-3);
    Extracted looped = extract(bytes, 1);
    EXPECT_TRUE(looped.ok);
    EXPECT_GT(looped.text.size(), 0u);
    EXPECT_LE(looped.text.size(), 40u);
}

// Boxes against the drawing: the pen positions and advances of an independent extractor
// (MuPDF's text device), and the ink of the rendered page.
TEST_F(PageText, BoxesLandOnTheGlyphs) {
    if (!kvtest::haveTool("mutool")) GTEST_SKIP() << "mutool missing";
    kvtest::TextPdf pdf;
    int helv = pdf.standardFont("Helvetica");
    int times = pdf.standardFont("Times-Bold");
    int file = pdf.fontFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += "602 ";
    std::string descriptor = "/FontDescriptor << /Type /FontDescriptor /FontName /DejaVuSansMono /Flags 32 "
                             "/Ascent 928 /Descent -236 /FontBBox [-558 -375 718 1042] /ItalicAngle 0 /StemV 80 "
                             "/FontFile2 " + std::to_string(file) + " 0 R >>";
    int mono = pdf.font("/Subtype /TrueType /BaseFont /DejaVuSansMono /Encoding /WinAnsiEncoding /FirstChar 32 "
                        "/LastChar 126 /Widths [" + widths + "] " + descriptor);
    // The same program as a CID font: codes are glyph numbers, ToUnicode gives their text.
    int tu = pdf.stream("", kvtest::toUnicodeCMap("<0000> <FFFF>", {"<0024> <0041>", "<0025> <0042>", "<0026> <0043>"}));
    auto cid = [&](const char* encoding) {
        int d = pdf.object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSansMono /CIDSystemInfo "
                           "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 602 /CIDToGIDMap /Identity " +
                           descriptor + " >>");
        return pdf.font(std::string("/Subtype /Type0 /BaseFont /DejaVuSansMono /Encoding ") + encoding +
                        " /DescendantFonts [" + std::to_string(d) + " 0 R] /ToUnicode " + std::to_string(tu) + " 0 R");
    };
    int h = cid("/Identity-H");
    int v = cid("/Identity-V");
    pdf.page("BT /F1 14 Tf 72 700 Td (Halo, Welt!) Tj /F2 11 Tf 0 -30 Td [(Kerning) -300 (Test)] TJ ET "
             "q 1.5 0 0 1.5 20 0 cm BT /F3 9 Tf 40 400 Td (mono [text]) Tj ET Q "
             "BT /F4 12 Tf 72 300 Td <002400250026> Tj ET "
             "BT /F5 16 Tf 400 600 Td <002400250026> Tj ET",
             "/F1 " + std::to_string(helv) + " 0 R /F2 " + std::to_string(times) + " 0 R /F3 " + std::to_string(mono) +
                 " 0 R /F4 " + std::to_string(h) + " 0 R /F5 " + std::to_string(v) + " 0 R");
    std::string path = write(pdf.build(), "boxes.pdf");
    PDFPage page(path, 0);
    ASSERT_TRUE(page.parsePage(0, PDFPage::kParseFonts));
    ASSERT_TRUE(page.scanPageContent(0));
    // Vertical text takes no separator.
    EXPECT_EQ(page.textUTF8(), "Halo, Welt!\nKerning Test\nmono [text]\nABCABC");

    // Ours: the characters without the separators we insert.
    std::vector<std::pair<char16_t, PDFTextProperty>> ours;
    for (std::size_t i = 0; i < page.text().size(); ++i)
        if (page.text()[i] != u' ' && page.text()[i] != u'\n') ours.emplace_back(page.text()[i], page.textProperties()[i]);

    // Horizontal pen positions and advances as MuPDF's text device reports them.
    std::vector<kvtest::ReferenceChar> theirs;
    for (const auto& c : kvtest::referenceChars(path, 1))
        if (c.c != U" ") theirs.push_back(c);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const auto& [ch, box] = ours[i];
        const kvtest::ReferenceChar& r = theirs[i];
        SCOPED_TRACE(testing::Message() << "character " << i << " " << box.description());
        EXPECT_EQ(std::u32string(1, ch), r.c);
        if (box.vertical()) {
            // Its quads are an em wide in vertical text; the glyph starts half a width left of the pen.
            EXPECT_NEAR(box.pos().x, r.x0, 1.0);
        } else {
            EXPECT_NEAR(box.pos().x, r.originX, 1.0);
            EXPECT_NEAR(box.pos().x + box.size().width, r.x1, 1.0);
            EXPECT_LE(box.pos().y, r.originY);
            EXPECT_GE(box.pos().y + box.size().height, r.originY);
        }
    }

    // The ink: every drawn pixel lies within a point of some box, and every box holds ink.
    auto document = pdf::Document::open(path);
    ASSERT_TRUE(document);
    auto pdfPage = document->page(1);
    ASSERT_TRUE(pdfPage);
    constexpr int kScale = 4;
    const int width = 612 * kScale, height = 792 * kScale;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 0xFF);
    ASSERT_TRUE(pdf::renderPage(*pdfPage, gfx::AffineTransform::makeScale(kScale, kScale), pixels.data(), width,
                                height, static_cast<std::size_t>(width) * 4, 0));
    auto dark = [&](int x, int yUp) {
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(height - 1 - yUp) * width + x) * 4];
        return p[0] + p[1] + p[2] < 3 * 128;
    };
    std::vector<int> inkInBox(ours.size(), 0);
    int stray = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!dark(x, y)) continue;
            gfx::Point p((x + 0.5) / kScale, (y + 0.5) / kScale);
            bool covered = false;
            for (std::size_t i = 0; i < ours.size(); ++i) {
                gfx::Rect r = ours[i].second.rect();
                if (r.insetBy(-1, -1).contains(p)) covered = true;
                if (r.contains(p)) ++inkInBox[i];
            }
            if (!covered && ++stray <= 5) ADD_FAILURE() << "ink outside every box at " << p.x << ", " << p.y;
        }
    }
    EXPECT_EQ(stray, 0);
    for (std::size_t i = 0; i < ours.size(); ++i)
        EXPECT_GT(inkInBox[i], 0) << "no ink in the box of character " << i << " " << ours[i].second.description();
}

const char* kType1Program = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char* kOpenTypeProgram = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// The Type 1 program with its standard encoding replaced by one of its own, as TeX's fonts carry:
// codes 1 to 6 are d, e, the fi ligature, n, s and a right quote; every other code is unused.
std::string type1WithOwnEncoding() {
    std::string program = kvtest::readFile(kType1Program);
    const std::string standard = "/Encoding StandardEncoding def";
    std::size_t at = program.find(standard);
    if (at == std::string::npos) return {};
    program.replace(at, standard.size(),
                    "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 1 /d put\ndup 2 /e put\n"
                    "dup 3 /fi put\ndup 4 /n put\ndup 5 /s put\ndup 6 /quoteright put\nreadonly def");
    return program;
}

// The bare CFF program inside an OpenType font (its "CFF " table).
std::string cffTable(const std::string& otf) {
    auto u16 = [&](std::size_t at) { return (static_cast<unsigned char>(otf[at]) << 8) | static_cast<unsigned char>(otf[at + 1]); };
    auto u32 = [&](std::size_t at) { return (static_cast<std::uint32_t>(u16(at)) << 16) | static_cast<std::uint32_t>(u16(at + 2)); };
    if (otf.size() < 12) return {};
    int tables = u16(4);
    for (int i = 0; i < tables; ++i) {
        std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
        if (record + 16 > otf.size()) break;
        if (otf.compare(record, 4, "CFF ") == 0) return otf.substr(u32(record + 8), u32(record + 12));
    }
    return {};
}

// Fonts whose embedded program carries the encoding: without an Encoding entry, or with
// Differences and no base encoding, the program's own glyph names give the text.
TEST_F(PageText, BuiltInEncodingsOfEmbeddedPrograms) {
    if (!std::filesystem::exists(kType1Program) || !std::filesystem::exists(kOpenTypeProgram))
        GTEST_SKIP() << "fonts-urw-base35 is not installed";
    kvtest::TextPdf pdf;
    std::string type1 = type1WithOwnEncoding();
    ASSERT_FALSE(type1.empty());
    std::size_t clear = type1.find("eexec") + 6;
    int t1 = pdf.builder().addFlateStream("/Length1 " + std::to_string(clear) + " /Length2 " +
                                              std::to_string(type1.size() - clear) + " /Length3 0",
                                          type1);
    std::string cff = cffTable(kvtest::readFile(kOpenTypeProgram));
    ASSERT_FALSE(cff.empty());
    int c = pdf.builder().addFlateStream("/Subtype /Type1C", cff);
    auto descriptor = [](const std::string& file) {
        return "/FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+NimbusSans-Regular /Flags 4 /Ascent 729 "
               "/Descent -218 /FontBBox [-210 -299 1032 1075] /ItalicAngle 0 /StemV 80 " + file + " >>";
    };
    int own = pdf.font("/Subtype /Type1 /BaseFont /ABCDEF+NimbusSans-Regular " +
                       descriptor("/FontFile " + std::to_string(t1) + " 0 R"));
    int differences = pdf.font("/Subtype /Type1 /BaseFont /ABCDEF+NimbusSans-Regular /Encoding << /Differences [7 /T] >> " +
                               descriptor("/FontFile " + std::to_string(t1) + " 0 R"));
    int compact = pdf.font("/Subtype /Type1 /BaseFont /ABCDEF+NimbusSans-Regular " +
                           descriptor("/FontFile3 " + std::to_string(c) + " 0 R"));
    pdf.page("BT /A 12 Tf 72 700 Td (\\001\\002\\003\\004\\002\\005\\006\\010) Tj ET "
             "BT /B 12 Tf 72 680 Td (\\007\\001) Tj ET "
             "BT /C 12 Tf 72 660 Td (\\256nd \\047x\\140 \\240) Tj ET",
             "/A " + std::to_string(own) + " 0 R /B " + std::to_string(differences) + " 0 R /C " +
                 std::to_string(compact) + " 0 R");
    Extracted e = extract(pdf.build());
    ASSERT_TRUE(e.ok);
    // The ligature comes out as its two letters; the unused code 8 as the replacement character.
    EXPECT_EQ(e.utf8(), "defines\u2019\ufffd\nTd\nfind \u2019x\u2018 \ufffd");
    EXPECT_EQ(e.boxes.size(), e.text.size());
    // The page search finds the word across the ligature.
    std::string path = docs("ligature.pdf");
    kvtest::writeFile(path, pdf.build());
    EXPECT_EQ(PDFPage::search(path, 0, "DEFINES").size(), 1u);
}

// A code that maps to no Unicode character is U+FFFD, never its byte read as ASCII.
TEST_F(PageText, CodesWithoutText) {
    kvtest::TextPdf pdf;
    int named = pdf.standardFont("Helvetica", "<< /BaseEncoding /WinAnsiEncoding /Differences "
                                              "[65 /g31 /foo.bar /uni00410042 /f_i /a.sc] >>");
    // No encoding, no program, no standard metrics: the standard encoding's names.
    int bare = pdf.font("/Subtype /Type1 /BaseFont /Unknown /FirstChar 1 /LastChar 200 /DW 500");
    int tu = pdf.stream("", kvtest::toUnicodeCMap("<0000> <FFFF>", {"<0001> <0041>"}));
    // A CID font whose ToUnicode leaves out one of its codes.
    int cid = pdf.font("/Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
                       "/Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                       "/Supplement 0 >> >>] /ToUnicode " + std::to_string(tu) + " 0 R");
    pdf.page("BT /N 10 Tf 72 700 Td (ABCDE) Tj ET BT /U 10 Tf 72 680 Td (A\\047\\001\\140) Tj ET "
             "BT /C 10 Tf 72 660 Td <00010002> Tj ET",
             "/N " + std::to_string(named) + " 0 R /U " + std::to_string(bare) + " 0 R /C " + std::to_string(cid) +
                 " 0 R");
    Extracted e = extract(pdf.build());
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.utf8(), "\ufffd\ufffdABfia\nA\u2019\ufffd\u2018\nA\ufffd");
    EXPECT_EQ(e.boxes.size(), e.text.size());
}

// Bytes that no code space range holds are one code as long as the range their first byte
// starts: one unknown character, not one per byte.
TEST_F(PageText, BytesOutsideTheCodeSpace) {
    kvtest::TextPdf pdf;
    const std::string encoding =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Test-H def\n"
        "2 begincodespacerange\n<00> <80>\n<8140> <9FFC>\nendcodespacerange\n"
        "1 begincidrange\n<00> <80> 1\nendcidrange\n1 begincidrange\n<8140> <9FFC> 200\nendcidrange\n"
        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    int cmap = pdf.stream("/Type /CMap /CMapName /Test-H", encoding);
    int tu = pdf.stream("", kvtest::toUnicodeCMap("<00> <FF>", {"<41> <0041>", "<42> <0042>"}));
    int font = pdf.font("/Subtype /Type0 /BaseFont /X /Encoding " + std::to_string(cmap) +
                        " 0 R /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo "
                        "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] /ToUnicode " +
                        std::to_string(tu) + " 0 R");
    // 81 3F: a lead byte of the two-byte range with a second byte outside it.
    pdf.page("BT /C 10 Tf 72 700 Td <41813F42> Tj ET", "/C " + std::to_string(font) + " 0 R");
    Extracted e = extract(pdf.build());
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.utf8(), "A\ufffdB");
    EXPECT_EQ(e.boxes.size(), e.text.size());
}

}  // namespace
