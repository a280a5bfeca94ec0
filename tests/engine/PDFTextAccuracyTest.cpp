// Page text against two independent extractors (poppler's pdftotext and MuPDF's mutool) on
// real documents: Debian's documentation PDFs and Japanese TeX documentation. Texts are
// compared character by character (NFKC, white space removed) and word by word (split at white
// space) through their longest common subsequences; the figures below hold the match rates from
// falling. pdftotext runs with -raw, which keeps the content-stream order as the engine does
// (its layout mode reorders columns).
//
// Words of Latin text should match at 98% or better. Where a figure is lower the reference is
// the odd one out: pdftotext writes the raw codes of TeX's math symbols (summation signs as "X",
// primes as "0", arrows as "!") where mutool and we know the glyphs; Japanese has no spaces
// between words, and each reader breaks its lines and runs of other scripts differently.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string_view>

#include "engine/PDFFont.h"
#include "engine/PDFPage.h"
#include "engine/TextEngineTestSupport.h"
#include "engine/TextPdf.h"
#include "fnd/Strings.h"
#include "pdf/Document.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
    const char* path;   // a .gz is unpacked first
    bool japanese;
    double minPoppler;  // floors of the match rates, in percent: characters
    double minMutool;
    double minPopplerWords;  // and words
    double minMutoolWords;
};

const Sample kSamples[] = {
    {"/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz", false, 99.0, 99.5, 98.0, 98.0},
    {"/usr/share/doc/bzip2/manual.pdf.gz", false, 99.5, 99.5, 98.0, 98.0},
    {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", false, 99.5, 99.5, 98.0, 98.0},
    {"/usr/share/debian-reference/debian-reference.en.pdf", false, 99.5, 99.5, 98.0, 98.0},
    {"/usr/share/debian-reference/debian-reference.ja.pdf", true, 99.5, 99.5, 98.5, 99.0},
    {"/var/cache/korvane/texlive-ja/platex.pdf", true, 99.5, 99.5, 84.0, 99.0},
    {"/var/cache/korvane/texlive-ja/uplatex.pdf", true, 99.5, 99.5, 80.0, 99.0},
    {"/var/cache/korvane/texlive-ja/ptex-manual.pdf", true, 99.5, 99.5, 94.0, 99.0},
    {"/var/cache/korvane/texlive-ja/plextarray.pdf", true, 99.5, 99.5, 90.0, 95.0},
    {"/var/cache/korvane/texlive-ja/test-jlreq.pdf", true, 98.0, 99.5, 15.0, 35.0},
};

// At most this many pages of each file, spread over the document.
constexpr int kPagesPerFile = 12;

std::string ourPageText(const std::string& path, int index) {
    korvane::PDFPage page(path, index);
    if (!page.parsePage(index, korvane::PDFPage::kParseFonts) || !page.scanPageContent(index)) return {};
    return page.textUTF8();
}

struct Rate {
    std::size_t common = 0, total = 0;
    void add(const std::u32string& a, const std::u32string& b) {
        common += 2 * kvtest::lcsLength(a, b);
        total += a.size() + b.size();
    }
    double percent() const { return total ? 100.0 * static_cast<double>(common) / static_cast<double>(total) : 100.0; }
};

class PDFTextAccuracy : public kvtest::EngineTest, public ::testing::WithParamInterface<Sample> {};

TEST_P(PDFTextAccuracy, MatchesPopplerAndMuPDF) {
    const Sample& s = GetParam();
    if (!fs::exists(s.path)) GTEST_SKIP() << s.path << " is not installed (scripts/install-deps.sh)";
    if (!kvtest::haveTool("pdftotext") || !kvtest::haveTool("mutool")) GTEST_SKIP() << "pdftotext or mutool missing";
    kvtest::TempDir dir;
    std::string path = kvtest::unpacked(dir, s.path).string();
    auto doc = pdf::Document::open(path);
    ASSERT_TRUE(doc);
    const int pages = doc->pageCount();
    ASSERT_GT(pages, 0);
    const int step = std::max(1, pages / kPagesPerFile);

    std::vector<int> numbers;
    for (int i = 0; i < pages && i / step < kPagesPerFile; i += step) numbers.push_back(i + 1);
    const std::map<int, std::string> popPages = kvtest::pdftotextPages(path, numbers),
                                     muPages = kvtest::mutoolTextPages(path, numbers);

    Rate poppler, mupdf, popplerWords, mupdfWords;
    std::map<std::u32string, char32_t> vocabulary;
    for (int number : numbers) {
        const int i = number - 1;
        std::string mine = ourPageText(path, i), pop = popPages.at(number), mu = muPages.at(number);
        std::u32string ours = kvtest::comparableText(mine);
        poppler.add(ours, kvtest::comparableText(pop));
        mupdf.add(ours, kvtest::comparableText(mu));
        std::u32string ourWords = kvtest::comparableWords(mine, vocabulary);
        popplerWords.add(ourWords, kvtest::comparableWords(pop, vocabulary));
        mupdfWords.add(ourWords, kvtest::comparableWords(mu, vocabulary));
        // KV_TEXT_DUMP=<folder> keeps the three texts of every page for a closer look.
        if (const char* dump = std::getenv("KV_TEXT_DUMP")) {
            std::string base = std::string(dump) + "/" + fs::path(s.path).filename().string() + "." + std::to_string(i);
            kvtest::writeFile(base + ".ours.txt", mine);
            kvtest::writeFile(base + ".pdftotext.txt", pop);
            kvtest::writeFile(base + ".mutool.txt", mu);
        }
    }
    std::printf("[ accuracy ] %-30s characters: pdftotext %6.2f%%  mutool %6.2f%% (%zu)   words: pdftotext %6.2f%%  "
                "mutool %6.2f%% (%zu)\n",
                fs::path(s.path).filename().c_str(), poppler.percent(), mupdf.percent(), mupdf.total / 2,
                popplerWords.percent(), mupdfWords.percent(), mupdfWords.total / 2);
    EXPECT_GE(poppler.percent(), s.minPoppler);
    EXPECT_GE(mupdf.percent(), s.minMutool);
    EXPECT_GE(popplerWords.percent(), s.minPopplerWords);
    EXPECT_GE(mupdfWords.percent(), s.minMutoolWords);
}

INSTANTIATE_TEST_SUITE_P(RealDocuments, PDFTextAccuracy, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                             std::string name = fs::path(info.param.path).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ---- spacing the way Distiller writes it ----
//
// Pages made here whose word gaps come from the spacing operators rather than from TeX's moves:
// justified lines stretched by word spacing (Tw) with a little character spacing (Tc); TJ arrays
// with kerns inside words and the space characters kept; TJ arrays whose numbers alone part the
// words; letter-spaced lines (Tc) parted by TJ numbers; tight negative Tc; condensed type (Tz);
// kerns that draw a glyph back over the one before; and words placed one by one. The font is
// set at size 1 and scaled by the text matrix, as Distiller does, and carries its Widths.

const char* const kWords[] = {
    "a",       "notion",  "of",     "class",  "using",    "the",      "reader",    "turns",  "page",
    "and",     "light",   "falls",  "across", "margins",  "where",    "notes",     "gather", "quietly",
    "between", "lines",   "Vector", "Table",  "Water",    "AVANT",    "Toyota",    "Fjord",  "yearly",
    "WAVE",    "typeface", "ratio", "method", "returns",  "value",    "object",    "PX",     "6",
    "1998",    "Distiller", "output", "printer", "with",  "instance", "efficient", "kerning",
};

constexpr double kFontSize = 9.96;

struct Line {
    std::mt19937& rng;
    const std::vector<std::string>& words;
    const std::vector<double>& widths;  // of codes 0-255, in thousandths of an em
    double x, y;                        // where the line starts

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    int kern(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    std::string matrix(double at) const { return num(kFontSize) + " 0 0 " + num(kFontSize) + " " + num(at) + " " + num(y) + " Tm "; }
    // A word as TJ pieces with kerns between some of its letters; adds the kerns to *kerns.
    std::string kerned(const std::string& word, int lo, int hi, int* kerns = nullptr) {
        std::string out = "(";
        for (std::size_t i = 0; i < word.size(); ++i) {
            out += word[i];
            if (i + 1 < word.size() && rng() % 3 == 0) {
                int k = kern(lo, hi);
                if (kerns) *kerns += k;
                out += ")" + std::to_string(k) + "(";
            }
        }
        return out + ")";
    }
    std::string joined() const {
        std::string s;
        for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
        return s;
    }
    double width(const std::string& word) const {
        double w = 0;
        for (unsigned char c : word) w += widths[c];
        return w;
    }
    static std::string num(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.4f", v);
        return b;
    }
    // The words as one TJ array: kerns inside words in [lo, hi], and between words either a
    // space character or the number `gap` gives.
    template <class Gap>
    std::string array(int lo, int hi, bool spaces, Gap gap) {
        std::string s = "[";
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i) s += spaces ? std::to_string(kern(-40, 40)) + "( )" + std::to_string(kern(-40, 40)) : std::to_string(gap());
            s += kerned(words[i], lo, hi);
        }
        return s + "] TJ";
    }
};

struct Spacing {
    const char* name;
    std::string (*show)(Line& l);
};

const Spacing kSpacings[] = {
    {"Tw justified", [](Line& l) {
         return l.matrix(l.x) + Line::num(l.uniform(-0.02, 0.03)) + " Tc " + Line::num(l.uniform(-0.04, 0.3)) + " Tw (" +
                l.joined() + ") Tj";
     }},
    {"TJ kerns, spaces kept", [](Line& l) {
         return l.matrix(l.x) + Line::num(l.uniform(-0.01, 0.01)) + " Tc 0 Tw " + l.array(-70, 70, true, [] { return 0; });
     }},
    {"TJ numbers part the words", [](Line& l) {
         return l.matrix(l.x) + Line::num(l.uniform(-0.02, 0.02)) + " Tc " + l.array(-70, 70, false, [&l] { return l.kern(-450, -220); });
     }},
    {"Tc letter-spaced, TJ gaps", [](Line& l) {
         return l.matrix(l.x) + Line::num(l.uniform(0.03, 0.1)) + " Tc " + l.array(-20, 30, false, [&l] { return l.kern(-300, -150); });
     }},
    {"tight negative Tc", [](Line& l) {
         return l.matrix(l.x) + Line::num(l.uniform(-0.04, -0.005)) + " Tc 0 Tw (" + l.joined() + ") Tj";
     }},
    {"Tz condensed, TJ gaps", [](Line& l) {
         return l.matrix(l.x) + Line::num(l.uniform(80, 95)) + " Tz 0 Tc " +
                l.array(-50, 50, false, [&l] { return l.kern(-420, -300); }) + " 100 Tz";
     }},
    // Kerns that draw a glyph back over part of the one before (never back past its start,
    // which every reader takes for text running backwards).
    {"glyphs drawn back", [](Line& l) {
         return l.matrix(l.x) + "0 Tc " + l.array(60, 200, true, [] { return 0; });
     }},
    {"words placed one by one", [](Line& l) {
         std::string s = "0 Tc ";
         double at = l.x;
         for (const std::string& w : l.words) {
             int kerns = 0;
             std::string shown = "[" + l.kerned(w, -30, 30, &kerns) + "] TJ ";
             s += l.matrix(at) + shown;
             at += (l.width(w) - kerns) / 1000.0 * kFontSize + l.uniform(0.22, 0.4) * kFontSize;
         }
         return s;
     }},
};

class PDFTextSpacing : public kvtest::EngineTest {};

TEST_F(PDFTextSpacing, MatchesPopplerOnDistillerSpacing) {
    if (!kvtest::haveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    // The fonts carry the widths of their metrics, as Distiller writes them.
    kvtest::TextPdf pdf;
    const char* const fontNames[] = {"Times-Roman", "Helvetica"};
    std::vector<std::vector<double>> widths;
    std::vector<int> fonts;
    for (const char* name : fontNames) {
        korvane::PDFFont metrics;
        ASSERT_TRUE(metrics.loadAfm(name));
        std::vector<double> w(256, 0);
        std::string list;
        for (int c = 32; c <= 126; ++c) {
            w[static_cast<std::size_t>(c)] = metrics.getGlyphSize(static_cast<std::uint32_t>(c)).width * 1000;
            list += std::to_string(static_cast<int>(w[static_cast<std::size_t>(c)])) + " ";
        }
        widths.push_back(w);
        fonts.push_back(pdf.font(std::string("/Subtype /Type1 /BaseFont /") + name +
                                 " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" + list + "]"));
    }
    // One page a spacing, the fonts taking turns.
    std::mt19937 rng(31);
    for (std::size_t page = 0; page < std::size(kSpacings); ++page) {
        const std::size_t f = page % fonts.size();
        std::string content = "BT /F1 1 Tf\n";
        for (int row = 0; row < 40; ++row) {
            std::vector<std::string> words;
            for (int n = 0; n < 10; ++n) words.push_back(kWords[rng() % std::size(kWords)]);
            Line line{rng, words, widths[f], 54, 740.0 - row * 17};
            content += kSpacings[page].show(line) + "\n";
        }
        content += "ET\n";
        pdf.page(content, "/F1 " + std::to_string(fonts[f]) + " 0 R");
    }
    const std::string path = (home.path() / "spacing.pdf").string();
    kvtest::writeFile(path, pdf.build());

    Rate all;
    std::map<std::u32string, char32_t> vocabulary;
    // pdftotext once for the whole document: its pages end with a form feed.
    std::string whole;
    kvtest::runCommand("pdftotext -q -raw -enc UTF-8 " + kvtest::shellQuote(path) + " - 2>/dev/null", &whole);
    std::vector<std::string> theirPages(1);
    for (char c : whole) {
        if (c == '\f') theirPages.emplace_back();
        else theirPages.back() += c;
    }
    ASSERT_GE(theirPages.size(), std::size(kSpacings));
    for (std::size_t page = 0; page < std::size(kSpacings); ++page) {
        const std::string mine = ourPageText(path, static_cast<int>(page)), &theirs = theirPages[page];
        const std::u32string a = kvtest::comparableWords(mine, vocabulary), b = kvtest::comparableWords(theirs, vocabulary);
        Rate rate;
        rate.add(a, b);
        all.add(a, b);
        if (const char* dump = std::getenv("KV_TEXT_DUMP")) {
            kvtest::writeFile(std::string(dump) + "/spacing." + std::to_string(page) + ".ours.txt", mine);
            kvtest::writeFile(std::string(dump) + "/spacing." + std::to_string(page) + ".pdftotext.txt", theirs);
        }
        std::printf("[ accuracy ] %-30s words: pdftotext %6.2f%% (%zu)\n", kSpacings[page].name, rate.percent(),
                    rate.total / 2);
        EXPECT_GE(rate.percent(), 98.0) << kSpacings[page].name;
    }
    std::printf("[ accuracy ] %-30s words: pdftotext %6.2f%% (%zu)\n", "all spacings", all.percent(), all.total / 2);
}

// ---- pages made to show three faults, against both readers ----
//
// Text after a restored graphics state, a Type 3 font whose glyphs have names of their own over
// a WinAnsi base, and Hebrew and Arabic drawn left to right. mutool and pdftotext agree on the
// first two. On right-to-left text they part: mutool keeps the order the glyphs stand on the
// page, pdftotext's layout mode puts them into reading order as we do (but reads the lam-alef
// ligature backwards, "\u0627\u0644" for "\u0644\u0627").

class PDFTextMadePages : public kvtest::EngineTest {};

TEST_F(PDFTextMadePages, MatchTheReaders) {
    if (!kvtest::haveTool("pdftotext") || !kvtest::haveTool("mutool")) GTEST_SKIP() << "pdftotext or mutool missing";
    kvtest::TextPdf pdf;
    const int helv = pdf.standardFont("Helvetica");
    pdf.page("BT /F1 10 Tf ET q BT 3.5 Tc 72 700 Td (Figure 3: a caption) Tj ET Q "
             "BT 72 680 Td (The following code prints every word of the list) Tj ET "
             "q 1 0 0 1 0 0 cm BT 2 Tw 150 Tz 72 660 Td (wide words here) Tj ET q 5 Tc Q Q "
             "BT 72 640 Td (and normal text after the restore) Tj 0 -20 Td (with a second line too) Tj ET",
             "/F1 " + std::to_string(helv) + " 0 R");

    // Every letter's glyph named by a capital and a digit.
    const std::string lines[] = {"Hello World", "Type three glyphs read as letters", "from the base encoding"};
    std::string differences, procs, widths;
    std::map<char, std::string> names;
    const int glyph = pdf.stream("", "600 0 0 0 500 700 d1 0 0 500 700 re f");
    for (const std::string& line : lines)
        for (char c : line)
            if (c != ' ' && !names.count(c)) {
                const std::size_t i = names.size();
                names[c] = std::string(1, static_cast<char>('A' + i / 10)) + static_cast<char>('0' + i % 10);
                differences += std::to_string(static_cast<unsigned char>(c)) + " /" + names[c] + " ";
                procs += "/" + names[c] + " " + std::to_string(glyph) + " 0 R ";
            }
    for (int c = 32; c <= 126; ++c) widths += c == 32 ? "300 " : "600 ";
    const int space = pdf.stream("", "300 0 d0");
    const int type3 = pdf.font("/Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << " +
                               procs + "/space " + std::to_string(space) + " 0 R >> /Encoding << /Type /Encoding "
                               "/BaseEncoding /WinAnsiEncoding /Differences [" + differences + "32 /space] >> "
                               "/FirstChar 32 /LastChar 126 /Widths [" + widths + "] /Resources << >>");
    std::string content = "BT /T 14 Tf 20 TL 72 700 Td ";
    for (const std::string& line : lines) content += kvtest::pdfLiteral(line) + " Tj T* ";
    pdf.page(content + "ET", "/T " + std::to_string(type3) + " 0 R");

    const int scripts = pdf.scriptsFont();
    auto rightToLeft = [&](const std::vector<std::u16string>& drawn) {
        std::string c = "BT /F1 16 Tf 20 TL 72 700 Td ";
        for (const std::u16string& line : drawn) c += kvtest::scriptsString(line) + " Tj T* ";
        pdf.page(c + "ET", "/F1 " + std::to_string(scripts) + " 0 R");
    };
    // Each line drawn from its left end: "shalom olam", "sefer tov meod", "ha-sefer ha-gadol".
    rightToLeft({u"\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9", u"\u05D3\u05D5\u05D0\u05DE \u05D1\u05D5\u05D8 \u05E8\u05E4\u05E1",
                 u"\u05DC\u05D5\u05D3\u05D2\u05D4 \u05E8\u05E4\u05E1\u05D4"});
    // "kitab jamil", "as-salam alaykum" (with the lam-alef ligature), "madrasa kabira".
    rightToLeft({u"\u0644\u064A\u0645\u062C \u0628\u0627\u062A\u0643", u"\u0645\u0643\u064A\u0644\u0639 \u0645\uFEFB\u0633\u0644\u0627",
                 u"\u0629\u0631\u064A\u0628\u0643 \u0629\u0633\u0631\u062F\u0645"});
    const std::string path = (home.path() / "made.pdf").string();
    kvtest::writeFile(path, pdf.build());

    // pdftotext -raw for the stream order (its layout mode joins the letter-spaced caption into
    // words), the layout mode for reading order.
    const struct {
        const char* name;
        bool raw;
        double minMutool, minPdftotext;
    } pages[] = {
        {"text after Q", true, 100, 100},
        {"Type 3 glyph names", true, 100, 100},
        {"Hebrew drawn left to right", false, 0, 100},
        {"Arabic drawn left to right", false, 0, 80},
    };
    for (std::size_t i = 0; i < std::size(pages); ++i) {
        const int n = static_cast<int>(i);
        std::map<std::u32string, char32_t> vocabulary;
        const std::u32string ours = kvtest::comparableWords(ourPageText(path, n), vocabulary);
        Rate mutool, pdftotext;
        mutool.add(ours, kvtest::comparableWords(kvtest::mutoolTextPage(path, n + 1), vocabulary));
        pdftotext.add(ours, kvtest::comparableWords(kvtest::pdftotextPage(path, n + 1, pages[i].raw), vocabulary));
        std::printf("[ accuracy ] %-30s words: mutool %6.2f%%  pdftotext%s %6.2f%% (%zu)\n", pages[i].name,
                    mutool.percent(), pages[i].raw ? " -raw" : "", pdftotext.percent(), ours.size());
        EXPECT_GE(mutool.percent(), pages[i].minMutool) << pages[i].name;
        EXPECT_GE(pdftotext.percent(), pages[i].minPdftotext) << pages[i].name;
    }
}

// ---- right-to-left lines printed through cairo ----
//
// Pointed Hebrew, vocalised Arabic, Hebrew with cantillation and Latin words inside
// right-to-left lines, as pango-view prints them (tests/fixtures/text/README.md). The fonts put
// their marks where they please: off their letter's middle, outside its advance, over cursive
// letters that overlap, and cairo wraps a cluster whose glyphs are no characters one by one in
// an ActualText span. Every line of the text a page was made from comes out as it was written
// (up to the order of a letter's marks), and every word typed is found; mutool's count of whole
// words is printed beside ours.

// tests/fixtures/text/<name>.pdf and .txt
const char* const kPrinted[] = {"cairo-hebrew-points", "cairo-arabic-vowels", "cairo-hebrew-cantillation",
                                "cairo-latin-in-rtl"};

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// Marks in canonical order: fonts draw a letter's marks in an order of their own.
std::string nfc(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    if (U_SUCCESS(status)) u = n->normalize(u, status);
    std::string out;
    return u.toUTF8String(out);
}

// How many of the words stand whole among the text's words.
std::size_t wholeWords(const std::vector<std::string>& words, const std::string& text) {
    std::map<std::string, int> have;
    for (const std::string& w : splitWords(text)) ++have[nfc(w)];
    std::size_t whole = 0;
    for (const std::string& w : words)
        if (have[nfc(w)]-- > 0) ++whole;
    return whole;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out.push_back(line);
        line.clear();
    }
    return out;
}

// Without the bidirectional marks and controls pdftotext puts around right-to-left lines and runs.
std::string withoutBidiControls(const std::string& utf8) {
    std::u16string u = fnd::utf8ToUtf16(utf8);
    std::erase_if(u, [](char16_t c) {
        return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    });
    return fnd::utf16ToUtf8(u);
}

class PDFTextPrinted : public kvtest::EngineTest {
protected:
    // Every line of the text the page was made from comes out as written and every word is
    // found; the counts of whole words are printed beside pdftotext's and mutool's.
    void expectAsWritten(const std::string& name) {
        SCOPED_TRACE(name);
        const std::string source = kvtest::readFixture("text/" + name + ".txt");
        const std::string path = docs(name + ".pdf");
        kvtest::writeFile(path, kvtest::readFixture("text/" + name + ".pdf"));
        const std::vector<std::string> words = splitWords(source);
        const std::string ours = ourPageText(path, 0);
        std::size_t found = 0;
        for (const std::string& w : words) {
            if (!korvane::PDFPage::search(path, 0, w).empty()) {
                ++found;
            } else {
                ADD_FAILURE() << "not found: " << w;
            }
        }
        const std::size_t whole = wholeWords(words, ours);
        auto theirs = [&](const char* tool, std::string (*text)(const std::string&, int)) {
            return kvtest::haveTool(tool) ? std::to_string(wholeWords(words, withoutBidiControls(text(path, 1))))
                                          : std::string("-");
        };
        std::printf(
            "[ accuracy ] %-30s words whole %zu of %zu, found %zu (pdftotext: %s, mutool: %s)\n", name.c_str(), whole,
            words.size(), found,
            theirs("pdftotext", [](const std::string& p, int n) { return kvtest::pdftotextPage(p, n, false); }).c_str(),
            theirs("mutool", kvtest::mutoolTextPage).c_str());
        EXPECT_EQ(whole, words.size()) << ours;
        EXPECT_EQ(lines(nfc(ours)), lines(nfc(source)));
    }
};

TEST_F(PDFTextPrinted, RightToLeftWordsComeOutWholeAndAreFound) {
    for (const std::string name : kPrinted) expectAsWritten(name);
}

// Clusters of several glyphs: cairo wraps every Indic or Thai cluster drawn with two glyphs or
// more (a vowel sign before its consonant, a split vowel, a conjunct) in an ActualText span, and
// LibreOffice wraps a letter Amiri draws in two glyphs. The glyph after such a span carries on
// the word.
const char* const kClusters[] = {"cairo-hindi", "cairo-bengali", "cairo-tamil", "cairo-thai", "libreoffice-arabic"};

TEST_F(PDFTextPrinted, ClustersOfSeveralGlyphsKeepTheirWordsWhole) {
    for (const std::string name : kClusters) expectAsWritten(name);
}

// ---- Latin words in right-to-left lines, and marks set after their letters ----
//
// Lines as cairo and XeLaTeX print them (tests/fixtures/text/README.md): Hebrew and Arabic lines
// with one Latin word or several (cairo leaves out the space beside some of them), lines with
// more Latin letters than Hebrew ones, each line a paragraph of the direction its first strong
// letter gives, right-to-left paragraphs justified with lines of mostly Latin in them, and
// pointed Hebrew that XeTeX set left to right and turned round, each mark after its letter at
// the letter's end. Words as written and lines exactly as written (up to the order of a letter's
// marks); the words whole and the lines exact in pdftotext's and mutool's text are printed
// beside ours.


// The text without its punctuation, which stands at one end of a line or the other as the line
// is read.
std::string withoutPunctuation(const std::string& utf8) {
    std::u16string u = fnd::utf8ToUtf16(utf8);
    std::erase_if(u, [](char16_t c) { return u_ispunct(c); });
    return fnd::utf16ToUtf8(u);
}

// How many of the lines stand exactly among the text's lines.
std::size_t exactLines(const std::vector<std::string>& expected, const std::string& text) {
    std::map<std::string, int> have;
    for (const std::string& l : lines(nfc(text))) ++have[l];
    std::size_t exact = 0;
    for (const std::string& l : expected)
        if (have[l]-- > 0) ++exact;
    return exact;
}

class PDFTextPrintedLines : public kvtest::EngineTest {
protected:
    struct Fixture {
        std::string path, ours;
        std::vector<std::string> words, lines;
        int page = 0;
    };

    // The fixture in the documents folder, its source's words and lines, our text of the page
    // (the first unless given), and the figures of the three readers printed.
    Fixture load(const std::string& name, int page = 0) {
        Fixture f;
        f.page = page;
        const std::string source = kvtest::readFixture("text/" + name + ".txt");
        f.path = docs(name + ".pdf");
        kvtest::writeFile(f.path, kvtest::readFixture("text/" + name + ".pdf"));
        f.words = splitWords(source);
        f.lines = lines(nfc(source));
        f.ours = ourPageText(f.path, page);
        const bool tools = kvtest::haveTool("pdftotext") && kvtest::haveTool("mutool");
        const std::string pdftotext = tools ? withoutBidiControls(kvtest::pdftotextPage(f.path, page + 1, false)) : "";
        const std::string mutool = tools ? kvtest::mutoolTextPage(f.path, page + 1) : "";
        std::printf(
            "[ accuracy ] %-27s words whole %2zu of %2zu (pdftotext %2zu, mutool %2zu), lines exact %2zu of %2zu "
            "(pdftotext %2zu, mutool %2zu)\n",
            name.c_str(), wholeWords(f.words, f.ours), f.words.size(), wholeWords(f.words, pdftotext),
            wholeWords(f.words, mutool), exactLines(f.lines, f.ours), f.lines.size(), exactLines(f.lines, pdftotext),
            exactLines(f.lines, mutool));
        return f;
    }

    // Every word whole in our text and found by search (without punctuation: letters only).
    void expectWordsWhole(const Fixture& f, bool lettersOnly = false) {
        std::vector<std::string> words;
        for (const std::string& w : f.words)
            if (!lettersOnly) words.push_back(w);
            else if (std::string letters = withoutPunctuation(w); !letters.empty()) words.push_back(letters);
        const std::string ours = lettersOnly ? withoutPunctuation(f.ours) : f.ours;
        EXPECT_EQ(wholeWords(words, ours), words.size()) << f.ours;
        for (const std::string& w : words)
            if (korvane::PDFPage::search(f.path, f.page, w).empty()) ADD_FAILURE() << "not found: " << w;
    }
};

TEST_F(PDFTextPrintedLines, LatinWordsInRightToLeftLinesKeepTheirSpaces) {
    // cairo draws the Latin words of a right-to-left line where they stand, and its right-to-left
    // runs leftwards between them, leaving out the space beside some Latin words: the gap
    // between two words that stand apart is a space, whichever order they were drawn in.
    expectWordsWhole(load("cairo-mixed-lines"), true);
}

TEST_F(PDFTextPrintedLines, LinesReadInTheDirectionOfTheirParagraph) {
    // A line reads from the end where its paragraph's first strong letter stands, whatever most
    // of its letters are. Where both ends could start it: in a block of paragraphs of both
    // directions side by side, from the side it is aligned to (a left-to-right line ending in a
    // Hebrew word between Hebrew lines) or its justified paragraph's last line is, else as the
    // lines around it (a full line of Latin words in a Hebrew paragraph is not one of them). In a
    // block whose lines all stop short on one side, which may be set so whatever their direction
    // (Hebrew flush left, English flush right), the lines around it come before that side. Lines
    // with no right-to-left letter count in these as much as the others. A paragraph wrapped over
    // lines reads the one way in all of them: a centred Arabic one whose line of mostly English
    // words ends with an Arabic one, an English one whose line of Arabic words ends it. A
    // paragraph whose last line is nearly full does not run on into the next one of the other
    // direction, justified or centred, even where that one's first line ends with a word of the
    // direction before it. A symbol chart whose first rows hold no letter reads from its first
    // letter, a Latin one, and so does its row with one Hebrew letter (gimel) among symbols.
    for (const char* name :
         {"cairo-mixed-lines", "cairo-paragraph-directions", "cairo-hebrew-flush-left", "cairo-english-flush-right",
          "cairo-hebrew-then-english", "cairo-english-then-hebrew", "xelatex-mixed-lines", "xelatex-paragraphs", "xelatex-english-paragraphs", "xelatex-ltr-paragraph",
          "xelatex-wrapped-title", "xelatex-columns", "libreoffice-justified", "cairo-centred-arabic-title",
          "cairo-english-into-arabic", "cairo-centred-widest-then-english", "cairo-justified-hebrew-then-english",
          "cairo-centred-arabic-then-english", "cairo-centred-english-then-hebrew", "pdflatex-symbol-chart"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, ReferenceWithAnArabicTitleReadsFromItsLabel) {
    // An English bibliography set by LuaTeX with hanging indents, justified: the reference whose
    // author and title are Arabic has more Arabic letters than Latin ones, its last line hangs
    // and the full lines below are of Latin letters alone. It reads from its label at the left.
    // LuaTeX set author and title in boxes of their own, one after the other from the left; read
    // back from the page as one right-to-left run they change places, so the line is checked by
    // its ends, the page's other lines whole.
    const Fixture f = load("luatex-2018-dad-user-guide", 8);
    const std::vector<std::string> ours = lines(nfc(f.ours));
    ASSERT_EQ(ours.size(), f.lines.size()) << f.ours;
    EXPECT_TRUE(ours[0].starts_with("[2] ") && ours[0].ends_with(" http://alsabbah.")) << ours[0];
    for (std::size_t i = 1; i < ours.size(); ++i) EXPECT_EQ(ours[i], f.lines[i]);
}

TEST_F(PDFTextPrintedLines, ActualTextSpansKeepWordSpacesAndLines) {
    // Spans as accsupp has pdfTeX write them. A glyph with an empty ActualText is no text, yet
    // the word space it was set after or hung into still parts two words; a hyphen drawn on from
    // a word's letters joins its halves, as does a glyph raised or lowered against the word. A span's text stands on the line where it starts, and
    // the punctuation drawn on from its last glyph, on the next line, goes with it; a fraction's
    // denominator below the line breaks none.
    for (const char* name :
         {"pdflatex-empty-actualtext", "pdflatex-empty-actualtext-moved", "pdflatex-actualtext-across-lines"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, MarksSetAfterTheirLetterStayOnIt) {
    // XeTeX's own right-to-left setting (no font script given) draws each mark after its letter
    // where the letter left the pen; polyglossia's, through the font's Hebrew features, and
    // LibreOffice place the marks before their letter, a holam at times just where the letter
    // before it ended. All come out as written.
    for (const char* name : {"xelatex-hebrew-points", "xelatex-polyglossia-points", "libreoffice-hebrew-points"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
    // An older xdvipdfmx drew each mark before its letter and at the pen, where the letter before
    // it ended: Hebrew points of no advance, Arabic marks whose advance the pen goes back over.
    // The pointed words of the page stay whole.
    SCOPED_TRACE("xdvipdfmx-2009-fontwrap");
    expectWordsWhole(load("xdvipdfmx-2009-fontwrap", 1));
}

// The text without U+FFFD, which stands for a glyph no reader knows the text of.
std::string withoutUnknownGlyphs(const std::string& utf8) {
    std::u16string u = fnd::utf8ToUtf16(utf8);
    std::erase(u, char16_t{0xFFFD});
    return fnd::utf16ToUtf8(u);
}

TEST_F(PDFTextPrintedLines, MarksStayOnTheirLetterFromEitherSide) {
    // pdfTeX draws each of cjhebrew's marks, of no width, just before its letter and at that
    // letter's left edge, which is where the letter drawn before it, the next one read, ends:
    // the mark belongs to the letter drawn after it. xdvipdfmx draws the same words' marks after
    // their letter, at its right edge. Both read as written. cjhebrew's font ends each line with
    // a glyph of no text, which is left out here. Its qof written with | (\<q|A:>) has such a
    // glyph, of no width, between each vowel and the qof, all drawn at one pen: the vowel is the
    // qof's, not that glyph's, in an English line too (the glyph's unknown text stays inside the
    // word, where search does not see past it).
    for (const char* name : {"pdflatex-cjhebrew-points", "xelatex-bidi-points", "pdflatex-cjhebrew-qof"}) {
        SCOPED_TRACE(name);
        Fixture f = load(name);
        f.ours = withoutUnknownGlyphs(f.ours);
        if (std::string_view(name) == "pdflatex-cjhebrew-qof")
            EXPECT_EQ(wholeWords(f.words, f.ours), f.words.size()) << f.ours;
        else expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, MarksBeforeTheirLetterStayOnItPastAWordSpace) {
    // Writer/Web draws each line from its left, each mark before its letter and where the font
    // puts it, the word spaces first: a word's final vowel, drawn inside the word's last letter,
    // comes right after the word on its left. It stays on its letter in all three fonts, and
    // every vowelled word is found.
    const Fixture f = load("writer-web-arabic-vowels", 1);
    expectWordsWhole(f);
    EXPECT_EQ(lines(nfc(f.ours)), f.lines);
}

TEST_F(PDFTextPrintedLines, QuotesFromAnotherFontStayInTheirAbbreviation) {
    // pango asked for Noto Sans, as a GTK program sets it, draws a Hebrew line's letters in
    // DejaVu Sans and the ASCII " or ' of an abbreviation in Noto Sans: the quote stays inside
    // its word (ש"ח, ג'ירפה), with no space on either side, and the typed word is found.
    const Fixture f = load("cairo-abbreviations-two-fonts");
    expectWordsWhole(f);
    EXPECT_EQ(lines(nfc(f.ours)), f.lines);
}

// ---- what a glyph's text is, as the producer maps it ----
//
// wkhtmltopdf (Qt 5 WebKit) maps its space glyph to U+0009 and Typst its word spaces to U+00A0;
// both map Arabic letters to their presentation forms; Typst draws a zero-width non-joiner as a
// space glyph of no advance; Typst and ConTeXt map the glyph a bracket is mirrored to in a
// right-to-left run to the character it shows (tests/fixtures/text/README.md). The text holds
// what a writer typed, and search finds it.

TEST_F(PDFTextPrintedLines, SpaceGlyphsMappedToControlsAreWordSpaces) {
    const Fixture f = load("wkhtmltopdf-word-spaces");
    EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    // Words found one at a time would be found across a TAB too: phrases are not.
    for (const char* phrase : {"new reader", "opens every page", "הקורא new reader פותח"})
        EXPECT_FALSE(korvane::PDFPage::search(f.path, 0, phrase).empty()) << "not found: " << phrase;
}

TEST_F(PDFTextPrintedLines, ArabicPresentationFormsReadAsTypedLetters) {
    // Initial, medial, final and isolated forms and lam-alef ligatures, from both producers: each
    // Arabic and Persian word found as typed.
    for (const char* name : {"wkhtmltopdf-word-spaces", "typst-arabic-persian"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f, true);
        const std::u16string ours = fnd::utf8ToUtf16(f.ours);
        EXPECT_TRUE(std::none_of(ours.begin(), ours.end(), [](char16_t c) { return c >= 0xFB50 && c <= 0xFEFE; }))
            << f.ours;
    }
}

TEST_F(PDFTextPrintedLines, NoBreakSpacesAndSpacesOfNoAdvance) {
    // Typst's word spaces are no-break spaces: spaces in the text, so a phrase is found. A space
    // glyph of no advance between Persian letters is the zero-width non-joiner typed there
    // (می‌خوانم), not a word space.
    const Fixture f = load("typst-arabic-persian");
    EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    for (const char* phrase : {"new reader", "می\u200Cخوانم", "کتاب\u200Cهای فارسی"})
        EXPECT_FALSE(korvane::PDFPage::search(f.path, 0, phrase).empty()) << "not found: " << phrase;
    EXPECT_TRUE(korvane::PDFPage::search(f.path, 0, "می خوانم").empty());
    // wkhtmltopdf draws the non-joiner as a space glyph with an advance, and the next letter over
    // it from where it starts: no room is left, so it is the non-joiner too.
    const Fixture qt = load("wkhtmltopdf-persian-non-joiners");
    EXPECT_EQ(lines(nfc(qt.ours)), qt.lines);
    EXPECT_FALSE(korvane::PDFPage::search(qt.path, 0, "می\u200Cخوانم").empty());
    EXPECT_TRUE(korvane::PDFPage::search(qt.path, 0, "می خوانم").empty());
}

TEST_F(PDFTextPrintedLines, SpacesXeTeXDrawsBackOverInPersianWords) {
    // Two pages of xepersian's Persian-bib guide (XB Zar). XeTeX kerns a word space away before
    // the font's final yeh, a glyph of no known text, just as it draws a non-joiner: whether the
    // letters join cannot be told there, and the space stays (کارشناسی ارشد).
    const std::string path = docs("xelatex-persian-bib-pages.pdf");
    kvtest::writeFile(path, kvtest::readFixture("text/xelatex-persian-bib-pages.pdf"));
    const std::string first = nfc(ourPageText(path, 0)), second = nfc(ourPageText(path, 1));
    for (const char* typed : {"پشتیبان\uFFFD نم\uFFFD شوند"})
        EXPECT_NE(first.find(nfc(typed)), std::string::npos) << typed << "\n" << first;
    for (const char* typed : {"کارشناس\uFFFD ارشد،", "دانش\uFFFDاه صنعت\uFFFD شریف.", "هادی صف\uFFFD اقدم،"})
        EXPECT_NE(second.find(nfc(typed)), std::string::npos) << typed << "\n" << second;
}

TEST_F(PDFTextPrintedLines, BracketsMirroredInRightToLeftRunsReadAsTyped) {
    // Round and square brackets around Hebrew words, a number, a Latin word, and in Arabic; the
    // English line's brackets, not mirrored, stay as they are.
    for (const char* name : {"typst-mirrored-brackets", "context-mirrored-brackets"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
        EXPECT_FALSE(korvane::PDFPage::search(f.path, 0, "(עמוד 12)").empty());
    }
}

TEST_F(PDFTextPrintedLines, MirroredPairsAroundWordsAloneReadAsTyped) {
    // Lines of right-to-left words and signs alone, no number or Latin word: every glyph reads at
    // the paragraph's level, and the guillemets Typst mirrored, read in a right-to-left run, turn
    // round as in any other line.
    const Fixture f = load("typst-mirrored-words");
    EXPECT_EQ(lines(nfc(f.ours)), f.lines);
}

TEST_F(PDFTextPrintedLines, MirroredBracketPairsInRightToLeftRunsReadAsTyped) {
    // Hebrew and Arabic sentences with "(עמוד 12)", "ו-{3}" (a brace after a sign) and «مرحبا»,
    // "3 < 5", "5 > 3", "3 ≤ 5", a list's label "א)", and a formula set left to right
    // ("x ≤ 10"); an English line above; on a second page "אם 3 < 5" alone. A right-to-left run
    // draws each sign as its mirror image: Typst, Qt (wkhtmltopdf), XeTeX and ConTeXt map that
    // image to its own character, Chromium and Writer to the sign typed. A pair of brackets or
    // guillemets tells which, and reads as typed from all six.
    //
    // A sign alone does not: ConTeXt draws it unmirrored, the others mirrored, each glyph mapped
    // to its own character. It reads as the glyph shows, the mirror image's character where the
    // producer mirrored it (XeTeX mirrors the formula polyglossia set in the run, too).
    struct Case {
        const char* name;
        bool mirrorsSignsAlone;  // mirrors a sign alone and maps the image to its own character
        bool mirrorsFormula;
    };
    const Case cases[] = {{"typst-mirrored-signs", true, false},      {"wkhtmltopdf-mirrored-signs", true, false},
                          {"xelatex-mirrored-signs", true, true},     {"context-mirrored-signs", false, false},
                          {"chromium-mirrored-signs", false, false}, {"libreoffice-mirrored-signs", false, false}};
    const std::map<std::string, std::string> signsAlone = {
        {"אם 3 < 5 אז התנאי נכון.", "אם 3 > 5 אז התנאי נכון."},
        {"אם 5 > 3 אז התנאי נכון.", "אם 5 < 3 אז התנאי נכון."},
        {"אם 3 ≤ 5 אז התנאי נכון.", "אם 3 ≥ 5 אז התנאי נכון."},
        {"א) הפריט הראשון ברשימה.", "א( הפריט הראשון ברשימה."},
        {"إذا كان 3 < 5 فالشرط صحيح.", "إذا كان 3 > 5 فالشرط صحيح."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture f = load(c.name);
        std::vector<std::string> expected;
        for (const std::string& line : f.lines) {
            const auto alone = signsAlone.find(line);
            if (c.mirrorsSignsAlone && alone != signsAlone.end()) expected.push_back(alone->second);
            else if (c.mirrorsFormula && line == "ערך x ≤ 10 בלבד.") expected.push_back("ערך x ≥ 10 בלבד.");
            else expected.push_back(line);
        }
        EXPECT_EQ(lines(nfc(f.ours)), expected);
        for (const char* phrase : {"(עמוד 12)", "ו-{3}", "«مرحبا»"})
            EXPECT_FALSE(korvane::PDFPage::search(f.path, 0, phrase).empty()) << "not found: " << phrase;
        EXPECT_EQ(lines(nfc(ourPageText(f.path, 1))),
                  std::vector<std::string>{c.mirrorsSignsAlone ? "אם 3 > 5 אז התנאי נכון." : "אם 3 < 5 אז התנאי נכון."});
    }
}

TEST_F(PDFTextPrintedLines, RightToLeftListItemsStartingWithALatinName) {
    // LibreOffice bullet lists in Hebrew and Arabic whose items start with a Latin name: each item
    // is a right-to-left paragraph and reads from its bullet at the right, the name first.
    for (const char* name : {"libreoffice-hebrew-list", "libreoffice-arabic-list"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, NumbersSetBelowWordsStandApart) {
    // A verse's words listed as the quran package lists them under XeLaTeX (quran-doc's
    // footnotes): before each vowelled Arabic word, where it starts, its number in small type in
    // a box of no width, lowered by 0.6 of the baseline skip. Each number is a word of its own,
    // no word's last vowel goes over to a number, every word is found as typed, and the words
    // read in the order of the verse. The numbers may stand between the words, as the .txt has
    // them, or on a line of their own below.
    const Fixture f = load("xelatex-numbered-words");
    expectWordsWhole(f);
    auto arabicWords = [](const std::string& text) {
        std::vector<std::string> out;
        for (const std::string& w : splitWords(nfc(text))) {
            const std::u16string u = fnd::utf8ToUtf16(w);
            if (std::any_of(u.begin(), u.end(), [](char16_t c) { return c >= 0x0620 && c <= 0x064A; }))
                out.push_back(w);
        }
        return out;
    };
    const std::string source = kvtest::readFixture("text/xelatex-numbered-words.txt");
    EXPECT_EQ(arabicWords(f.ours), arabicWords(source)) << f.ours;
}

TEST_F(PDFTextPrintedLines, QuotationEndsReadWithTheirParagraph) {
    // A line that carries one end of a quotation in the other script reads the way of its own
    // paragraph, whatever the paragraph beside it: pango's English paragraph quoting Arabic
    // after an Arabic paragraph that ends on a full line, and its Hebrew paragraph quoting
    // English after an English one, the line opening with the quotation's end.
    for (const char* name : {"cairo-arabic-then-english-quote", "cairo-english-then-hebrew-quote"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, RightToLeftParagraphsWithMoreLatinThanHebrew) {
    // A Hebrew paragraph with more Latin letters than Hebrew ones reads right to left in every
    // line: pango's, wrapped with --align=right (which pango turns round for a right-to-left
    // paragraph: flush left), starting with Hebrew, its last line of Latin letters alone, also
    // where two of its ragged lines come near both sides and the block looks justified; and
    // LibreOffice's one line with a Latin name and a full stop at its end.
    for (const char* name : {"cairo-latin-heavy-hebrew-flush-right", "cairo-latin-heavy-hebrew-two-widest",
                             "libreoffice-latin-name-in-hebrew"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, CommaAtALineEndClosesTheWordsItFollows) {
    // pango's paragraphs whose line ends with words of the other direction and a comma, the next
    // line going on with words of that direction: the comma goes with those words, after the
    // last of them, not to the paragraph's side of them. A Hebrew paragraph with a Latin title,
    // an English one with Hebrew titles.
    for (const char* name : {"cairo-latin-heavy-hebrew-wrapped", "cairo-english-hebrew-titles-comma"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, SignsInQuotesReadOpeningMarkFirst) {
    // Persian lines naming signs as xepersian sets them: each sign in quotes and its Latin name
    // set left to right together, beside a Persian word or at the line's end before its full
    // stop. The quotation marks read opening one first, the sign before its name. Hebrew and
    // Arabic lines that pango draws in their order, leftwards, and Writer from the left in one
    // font: the marks read as typed, also where they stand as a group set left to right would
    // (a Hebrew writer's ”+“). A group the writer marked left to right Writer draws apart from
    // the letters, its opening mark first, and it reads as such. A browser and Typst draw each
    // line from its left, the marks in the Latin font their font list starts with: marks between
    // the line's own letters read as typed there too, and so they do where Writer draws them in
    // a Latin font after all the Hebrew letters, while the group a writer marked left to right,
    // which Writer draws in its turn between the words beside it, reads opening mark first, and
    // so does xepersian's \lr{``-''} between Persian words: XeTeX draws no space glyph in the
    // marks' font, as a browser does.
    for (const char* name : {"xelatex-quoted-signs", "cairo-hebrew-quoted-signs", "libreoffice-hebrew-quoted-signs",
                             "libreoffice-quoted-signs-marked-ltr", "chromium-quoted-signs", "typst-quoted-signs",
                             "libreoffice-quoted-signs-serif", "xelatex-quoted-sign-alone"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, NumberedItemEndingInALatinWordReadsFromItsLabel) {
    // pandoc through XeLaTeX: a Hebrew item numbered 3 between two Hebrew paragraphs, ending in
    // a Latin word. XeTeX sets the label "3." left to right, so the line's ends are a Latin word
    // and a full stop: the stop closes the label, not a sentence, and the item reads from its
    // label at the right, the Latin word last.
    const Fixture f = load("pandoc-numbered-item");
    const std::vector<std::string> ours = lines(nfc(f.ours));
    ASSERT_GE(ours.size(), 3u) << f.ours;
    EXPECT_EQ(ours[0], f.lines[0]);
    const std::string item = ours[1];
    EXPECT_TRUE(item.ends_with(" \u05DC\u05D7\u05E6\u05D5 \u05E2\u05DC Save")) << item;
    EXPECT_NE(item.substr(0, item.find(' ')).find('3'), std::string::npos) << item;
    EXPECT_EQ(ours[2], f.lines[2]);
}

TEST_F(PDFTextPrintedLines, NumberedItemsEndingInLatinWordsReadFromTheirLabels) {
    // Hebrew items whose Latin words outnumber their Hebrew letters, numbered by polyglossia's
    // enumerate (XeTeX sets the label "1." left to right, its stop outermost), by Writer's list
    // numbering, and typed ("4. ..." in Writer, "1. ..." in pango's lines), which the line's way
    // lays out with the number outermost. Each item reads from its label at the right.
    for (const char* name : {"xelatex-numbered-items", "libreoffice-numbered-items", "cairo-numbered-items"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, FormulasInRightToLeftLinesKeepTheSignsAtTheirEnds) {
    // Arabic sentences with formulas as sexam's exam template sets them (XeLaTeX, polyglossia):
    // XeTeX sets a formula left to right. The bars of a norm or of an absolute value at its left
    // end stand against its letter and read at its start, not after its last digit, also where
    // the formula opens the line; a number a sign parts from its letters reads where it stands
    // in it ("x = 1", "1,71 < α < 1,72"). A full stop set right after a formula is the Arabic
    // sentence's, and closes it.
    // Outside formulas a sign stays where it was typed at a Latin word's end ("=DEBUG",
    // "DEBUG=", "|Home"), whichever side the producer lays it out on: XeTeX sets it with the word,
    // Writer on the paragraph's side, drawn with that side's words. A number a sign parts from a
    // Latin word is the sentence's ("3 = Genesis"), though in a run Writer set left to right it
    // reads in the run's order ("Windows 10 ~ 3"), also where Writer sets Latin text in a font of
    // its own. pango draws each run of one direction on its own and cairo splits one face into
    // an ASCII subset and one for the rest: a number drawn on in the letters' run after a sign
    // of either subset reads in it ("x → 0", "x + 1"), one after a sign drawn in a run of the
    // sentence's way is the sentence's ("3 = Genesis", "3 > Settings"), also where the sign is in
    // the Latin words' font and the right-to-left letters in a fallback one, and a right-to-left
    // word of one letter between two formulas ("و") is not part of the one before it, nor one
    // written onto the Latin word after a formula ("x = 5 וy = 7"): cairo draws it in the stretch
    // of that word, and the sign of an ASCII subset still makes the formula.
    // The same sign at both ends of one word ("=x=", "|a|.") stays at both, where pango and Writer
    // draw one of them with the word and the other apart, and XeTeX a full stop with them; signs
    // at the ends of neighbouring words ("|a|, |b|", "|a| =x=") stay with their own words.
    for (const char* name :
         {"xelatex-formulas-in-arabic", "xelatex-signs-beside-latin", "libreoffice-signs-beside-latin",
          "libreoffice-signs-two-fonts", "cairo-formulas-in-rtl", "cairo-formulas-in-rtl-serif",
          "cairo-signs-at-both-ends", "libreoffice-signs-at-both-ends", "xelatex-signs-at-both-ends"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, NumbersSetWithALatinWordReadInItsOrder) {
    // A Latin name and its version ("PostgreSQL 16", "Python 3.12"), and formulas in the font of
    // the letters ("x = 5", "x ≤ 10", "f(x) = 2x + 1"), in Hebrew and Arabic lines: each producer
    // sets them as one left-to-right run, so they read name first. A number typed before its
    // Latin unit ("16 GB") stands the same way on the page, but in runs of its own, and reads
    // number first. A browser draws each run it shaped from an origin of its own, Typst and
    // Writer each run in a text object of its own, and pango and cairo draw a run on from the
    // pen, the right-to-left ones glyph by glyph.
    // A number typed after a right-to-left word and a sign parting it from a Latin name ("פרק 3 =
    // Genesis") stands as "x = 5" does, but the sign and its spaces are set in a run of their own;
    // where the font list takes the sign from the Latin font, as from Chromium, Typst and Writer
    // with Noto Sans first, it still reads number first.
    // A Persian time or date after a Latin word ("UTC ۱۴:۳۰") is set with it, though its digits
    // and separators are pieces of their own: Chromium takes the separator from Noto Sans, the
    // Persian digits from Noto Naskh Arabic; Writer sets each piece apart in one font.
    for (const char* name :
         {"chromium-numbers-beside-latin", "typst-numbers-beside-latin", "wkhtmltopdf-numbers-beside-latin",
          "cairo-numbers-beside-latin", "libreoffice-dates-and-versions", "chromium-number-sign-name",
          "typst-number-sign-name", "libreoffice-number-sign-name", "chromium-persian-time-latin",
          "libreoffice-persian-time-latin"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, NumbersMoveWholeAndMarksStayOnTheirLetters) {
    // A number read in the order of a Latin word goes with all its digits and the signs that
    // join them, or stays: xepersian lays a Persian decimal out right to left, piece by piece
    // ("0.1\textheight" not marked left to right), and its digits read as typed, not one by one
    // in the word's order. It draws each piece after a space glyph that the next piece is drawn
    // back over, to the point where the one before ends: no space shows, so none reads
    // ("192.168.1.1"). XeTeX draws the arrow of a vector before its letter: it reads right
    // after the letter wherever the formula's order takes the letter ("v⃗(2;0;2)", "w⃗ = 2u⃗"),
    // and numbers in brackets go with the bracket that closes them, or not at all where TeX
    // spaces them apart ("v⃗(2; 0; 2)"). A bracket that never closes groups nothing: pango sets
    // "f(2" or "Lib (2" as one run, the number read after the name. A mark stacked on another
    // ("n̥̄") stays on their letter, not on the next one.
    for (const char* name :
         {"xelatex-persian-decimals", "xelatex-persian-address", "cairo-open-bracket-numbers",
          "cairo-stacked-marks-in-rtl"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
    const Fixture vectors = load("xelatex-vectors-in-arabic");
    const std::vector<std::string> ours = lines(nfc(vectors.ours));
    ASSERT_EQ(ours.size(), 4u) << vectors.ours;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ours[i], vectors.lines[i]);
    EXPECT_NE(ours[3].find("v\u20D7"), std::string::npos) << ours[3];
    EXPECT_NE(ours[3].find("2 ;0 ;2"), std::string::npos) << ours[3];
}

TEST_F(PDFTextPrintedLines, TimesAndDatesReadAsTyped) {
    // A time and dates in Hebrew and Arabic lines from Writer (Noto Sans with Noto Sans Hebrew
    // and Noto Naskh Arabic): Writer draws the digits and the separators in different fonts, and
    // the places where one run ends and the next starts differ by a rounding. The time and the
    // date read as typed, with no space inside.
    const Fixture f = load("libreoffice-dates-and-versions");
    const std::vector<std::string> ours = lines(nfc(f.ours));
    ASSERT_GE(ours.size(), 4u) << f.ours;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ours[i], f.lines[i]);
    // ConTeXt lays each out piece by piece leftwards in the order typed, each piece's digits
    // drawn rightwards: the page shows "30:14", the drawing order "14:30".
    const Fixture context = load("context-times-and-dates");
    EXPECT_EQ(lines(nfc(context.ours)), context.lines);
}

TEST_F(PDFTextPrintedLines, NumbersOfManyPiecesReadAsTyped) {
    // ConTeXt lays out an address, an amount or a date of more pieces the same way, pieces of one
    // digit among them ("192.168.1.1", "1,234.50", "1.2.2024"): in Hebrew, Arabic and Persian
    // lines, in Persian digits, at a line's start and end, beside a Latin word and in a numbered
    // list, each reads as typed, not half turned ("192.1.1.168"); so does a version of one-digit
    // pieces on a line whose address shows how the line was drawn ("2.4.1").
    const Fixture f = load("context-number-pieces");
    EXPECT_EQ(lines(nfc(f.ours)), f.lines);
}

TEST_F(PDFTextPrintedLines, TableRowsOfTwoScriptsReadCellByCell) {
    // Right-to-left tables with a Latin column: each row reads from its first cell at the right,
    // one cell after the other, each cell's words apart. LibreOffice's, ragged and justified; and
    // a column of values, LibreOffice's and polyglossia's: a number and its unit ("5 m") or a
    // letter with a sign ("−x", "(x)") reads as typed, though each producer lays the sign out
    // on its own side (Writer draws it leftwards, in the row's way; XeTeX sets math left to right).
    // Chromium's right-to-left tables, their cells flush right: in a Hebrew page, in three font
    // lists, rows whose first and last cells are Latin under Hebrew headings; and a table with
    // no heading between Hebrew lines, whose columns tie. The same tables from wkhtmltopdf, which
    // centres the heading cells over cells set flush right.
    for (const char* name :
         {"libreoffice-table-two-scripts", "libreoffice-hebrew-values-table", "xelatex-hebrew-values-table",
          "chromium-rtl-table-latin-ends", "chromium-rtl-table-rows", "wkhtmltopdf-rtl-table-latin-ends"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, RightAlignedTablesOfALeftToRightPageReadFromTheLeft) {
    // An English page's tables with their cells set flush right, from Chromium, wkhtmltopdf and
    // Writer: a glossary of English, Hebrew and Arabic, cities with their local names and
    // populations, book prices, and a two-column term list without headings. Each row reads from
    // its first cell at the left.
    for (const char* name :
         {"chromium-ltr-right-aligned-tables", "wkhtmltopdf-ltr-right-aligned-tables", "writer-ltr-right-aligned-tables"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, TablesOfARightToLeftPageReadInTheirOwnDirection) {
    // A Hebrew page with a two-column glossary ("reader | קורא"), from Chromium and wkhtmltopdf:
    // once a table of the page's direction, its cells set flush right, once marked left to right,
    // its cells flush left, both at the page's right side under a Hebrew line. Each row reads
    // from its first cell.
    for (const char* name : {"chromium-rtl-page-rtl-glossary", "wkhtmltopdf-rtl-page-rtl-glossary",
                             "chromium-rtl-page-ltr-glossary", "wkhtmltopdf-rtl-page-ltr-glossary"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, GermanQuotesInAHebrewLineReadAsTyped) {
    // »Hallo« as a German writer quotes it, in Hebrew lines from Chromium and pango: the marks'
    // characters are the ones typed, and a pair that opens with "»" is no pair turned round.
    for (const char* name : {"chromium-hebrew-german-quotes", "cairo-hebrew-german-quotes"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, GlossaryTablesReadFromTheirHeadings) {
    // A glossary of English, Hebrew and Arabic columns under English headings in an English page,
    // from Chromium and from Writer, reads from its English column at the left, though two of
    // its three columns are right to left. Chromium's page holds it in three font lists.
    for (const char* name : {"chromium-glossary-table", "libreoffice-glossary-table"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

TEST_F(PDFTextPrintedLines, TransliterationCodesInALetterTableReadAsTyped) {
    // arabxetex's letter table: a column of codes (".d", ".s") beside columns of the Arabic
    // letters they give, which make the table read right to left. A code is a cell of Latin
    // letters and stands as typed, with one letter too, and also where the row above leaves the
    // code column empty and a code point in small type stands under the row's first letter.
    const Fixture f = load("xelatex-letter-table");
    expectWordsWhole(f);
}

TEST_F(PDFTextPrintedLines, TableRowsOfTiedColumnsReadAsTheRowsAbove) {
    // arabi's font table: rows of two Latin columns and two Arabic ones under a group of rows
    // with no Arabic name, a row across the table between them. Columns that tie say nothing of
    // the way the rows read: they read as the rows above, left to right, the font's name first,
    // though most of their letters are Arabic. Rows of another table above say nothing: an
    // English table of two Latin and two Hebrew columns right under a Hebrew table reads left to
    // right, as TeX set it.
    for (const char* name : {"xelatex-font-table", "xelatex-tied-table-under-hebrew-table"}) {
        SCOPED_TRACE(name);
        const Fixture f = load(name);
        expectWordsWhole(f);
        EXPECT_EQ(lines(nfc(f.ours)), f.lines);
    }
}

}  // namespace
