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
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "engine/PDFPage.h"
#include "engine/TextEngineTestSupport.h"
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

std::string unpacked(const kvtest::TempDir& dir, const std::string& path) {
    if (!path.ends_with(".gz")) return path;
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) return {};
    std::string bytes;
    char buf[65536];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
    gzclose(in);
    fs::path out = dir / fs::path(path).stem().string();
    kvtest::writeFile(out, bytes);
    return out.string();
}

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

}  // namespace

class PDFTextAccuracy : public kvtest::EngineTest, public ::testing::WithParamInterface<Sample> {};

TEST_P(PDFTextAccuracy, MatchesPopplerAndMuPDF) {
    const Sample& s = GetParam();
    if (!fs::exists(s.path)) GTEST_SKIP() << s.path << " is not installed (scripts/install-deps.sh)";
    if (!kvtest::haveTool("pdftotext") || !kvtest::haveTool("mutool")) GTEST_SKIP() << "pdftotext or mutool missing";
    kvtest::TempDir dir;
    std::string path = unpacked(dir, s.path);
    auto doc = pdf::Document::open(path);
    ASSERT_TRUE(doc);
    const int pages = doc->pageCount();
    ASSERT_GT(pages, 0);
    const int step = std::max(1, pages / kPagesPerFile);

    Rate poppler, mupdf, popplerWords, mupdfWords;
    std::map<std::u32string, char32_t> vocabulary;
    for (int i = 0; i < pages && i / step < kPagesPerFile; i += step) {
        std::string mine = ourPageText(path, i), pop = kvtest::pdftotextPage(path, i + 1),
                    mu = kvtest::mutoolTextPage(path, i + 1);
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
