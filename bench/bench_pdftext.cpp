// The PDF text engine on Debian's documentation:
//  - BuildTextCaches/<n>: the text and character-box caches of every page of a document, from
//    an empty cache folder, in one build run as the cache generator makes them, against
//    `pdftotext` extracting the same file; the two take turns in the same run, and the counter
//    "ratio" is our time over pdftotext's, "ratio_cpu" the same in processor time, which a busy
//    machine disturbs less (aim: at most 0.5 on every size, so that a small document's fixed
//    cost counts as much as a large one's pages). Documents: 16 pages (12 English and 4
//    Japanese pages of the Debian Reference, joined with qpdf), 300 pages (261 and 39), the same
//    encrypted with AES-256 (empty user password), 2,000 pages (English copies), 3 pages of
//    Japanese set in a font with a named CMap and no ToUnicode map, made here, and 30 pages of
//    vowelled Arabic set right to left by XeLaTeX (ten copies of the quran package's 3-page test,
//    a fixture of the text tests), whose lines are put into reading order, and 300 pages of
//    Hebrew and Arabic paragraphs with Latin words, numbers and signs printed by pango-view (30
//    pages made here, ten copies of each), as GTK programs print right-to-left text. pdftotext starts
//    afresh each time, so our resource cache (the CMaps) is emptied before each of our turns;
//    a document's fixed cost is then counted as it comes after a memory warning;
//  - SearchCachedDocument: one word searched in a document of about 1,000 pages whose caches
//    exist, the whole document through the search run's page loop (aim: under 50 ms), against a
//    floor in the same run: the same text cache files read and their text scanned for the word as
//    written. Counters ours_ms, floor_ms and ratio = ours / floor. 0: "kernel" in 999 English
//    pages (three copies and 216 pages of a fourth); 1: the pointed Hebrew word "שָׁלוֹם", twelve
//    times on each of 1,000 pages of pango's right-to-left pages.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/PathUtils.h"
#include "engine/PDFData.h"
#include "engine/PDFPage.h"
#include "engine/PDFSearch.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"

namespace fs = std::filesystem;
using korvane::PDFPage;

namespace {

const char* kEnglish = "/usr/share/debian-reference/debian-reference.en.pdf";
const char* kJapanese = "/usr/share/debian-reference/debian-reference.ja.pdf";

// Three pages of Japanese lines in Shift-JIS through the 90ms-RKSJ-H CMap of a font that is not
// embedded and has no ToUnicode map: the text comes from the collection's own CMap files.
void writeJapanese(const std::string& path) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-90ms-RKSJ-H /Encoding /90ms-RKSJ-H "
        "/DescendantFonts [4 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 5 0 R /DW 1000 >>",
        "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
        "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"};
    std::string kids;
    for (int p = 0; p < 3; ++p) {
        std::string c = "BT /F1 12 Tf 72 780 Td 14 TL\n";
        for (int line = 0; line < 30; ++line) c += "<82A082A282A482A682A893FA967B82A082A282A482A682A893FA967B> Tj T*\n";
        c += "ET";
        objects.push_back("<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream");
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
                          ">> /Contents " + std::to_string(objects.size()) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>";
    std::ofstream(path, std::ios::binary) << kvbench::pdfOfObjects(objects);
}

// Text for one page of right-to-left paragraphs: each starts with a line of pointed Hebrew
// (the word the search looks for, once a paragraph) and goes on with four lines of the printed
// fixtures (Hebrew and Arabic with Latin words, quoted signs, formulas, marks), a page's lines
// beginning where the last page's ended.
std::string rightToLeftPageText(const std::vector<std::string>& pool, std::size_t& next) {
    std::string text;
    for (int paragraph = 0; paragraph < 12; ++paragraph) {
        if (paragraph > 0) text += "\n\n";
        text += pool[0];
        for (int k = 0; k < 4; ++k, ++next) text += " " + pool[1 + next % (pool.size() - 1)];
    }
    return text + "\n";
}

// `distinct` pages of right-to-left paragraphs, each printed by pango-view on its own (it prints
// one page), as dir/rtlN.pdf; an error, or empty.
std::string printRightToLeftPages(const fs::path& dir, int distinct) {
    std::vector<std::string> pool;
    for (const char* name : {"cairo-hebrew-points", "cairo-latin-in-rtl", "cairo-mixed-lines", "cairo-arabic-vowels",
                             "cairo-hebrew-quoted-signs", "cairo-formulas-in-rtl", "cairo-hebrew-cantillation",
                             "cairo-signs-at-both-ends", "cairo-arabic-then-english-quote"}) {
        std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/fixtures/text/" + name + ".txt");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) pool.push_back(line);
    }
    if (pool.size() < 2) return "printed fixtures missing";
    std::size_t next = 0;
    for (int p = 0; p < distinct; ++p) {
        const fs::path text = dir / ("rtl" + std::to_string(p) + ".txt");
        std::ofstream(text) << rightToLeftPageText(pool, next);
        const std::string print = "pango-view -q --font='DejaVu Sans 11' --width=450 --output='" +
                                  (dir / ("rtl" + std::to_string(p) + ".pdf")).string() + "' '" + text.string() + "'";
        if (std::system(print.c_str()) != 0) return "pango-view failed (pango1.0-tools)";
    }
    return "";
}

// `pages` pages of the printed ones in turn, joined into `path`.
std::string joinRightToLeftPages(const fs::path& dir, int distinct, int pages, const std::string& path) {
    std::string join = "qpdf --empty --pages";
    for (int n = 0; n < pages; ++n) join += " '" + (dir / ("rtl" + std::to_string(n % distinct) + ".pdf")).string() + "'";
    join += " -- '" + path + "' 2>/dev/null";
    return std::system(join.c_str()) == 0 ? "" : "qpdf failed";
}

struct Home {
    fs::path root;
    std::string docs16, docs300, docs300aes, docs1000, docs2000, japanese3, arabic30, rtl300, rtl1000;
    std::string error;

    Home() {
        root = fs::temp_directory_path() / ("bench_pdftext." + std::to_string(::getpid()));
        fs::create_directories(root / "Documents");
        fs::create_directories(root / "Library" / "Caches");
        fnd::setHomeDirectory(root.string());
        korvane::initGlobalPaths();
        if (!fs::exists(kEnglish) || !fs::exists(kJapanese)) {
            error = "Debian Reference PDFs missing (scripts/install-deps.sh)";
            return;
        }
        docs16 = (root / "Documents" / "reference16.pdf").string();
        docs300 = (root / "Documents" / "reference300.pdf").string();
        docs300aes = (root / "Documents" / "reference300aes.pdf").string();
        docs1000 = (root / "Documents" / "reference1000.pdf").string();
        docs2000 = (root / "Documents" / "reference2000.pdf").string();
        // 12 English pages and 4 Japanese ones; 261 and 39; four English copies cut at 1,000 pages.
        std::string join16 = std::string("qpdf --empty --pages ") + kEnglish + " 1-12 " + kJapanese + " 1-4 -- '" +
                             docs16 + "' 2>/dev/null";
        std::string join300 = std::string("qpdf --empty --pages ") + kEnglish + " 1-261 " + kJapanese + " 1-39 -- '" +
                              docs300 + "' 2>/dev/null";
        std::string join1000 = std::string("qpdf --empty --pages ") + kEnglish + " " + kEnglish + " " + kEnglish + " " +
                               kEnglish + " 1-216 -- '" + docs1000 + "' 2>/dev/null";
        std::string join2000 = "qpdf --empty --pages";
        for (int i = 0; i < 7; ++i) join2000 += std::string(" ") + kEnglish;
        join2000 += std::string(" ") + kEnglish + " 1-173 -- '" + docs2000 + "' 2>/dev/null";
        std::string encrypt = "qpdf --encrypt '' owner 256 -- '" + docs300 + "' '" + docs300aes + "' 2>/dev/null";
        japanese3 = (root / "Documents" / "japanese3.pdf").string();
        writeJapanese(japanese3);
        const std::string quran = std::string(KV_SOURCE_DIR) + "/tests/fixtures/text/xdvipdfmx-2021-quran-test2.pdf";
        arabic30 = (root / "Documents" / "arabic30.pdf").string();
        std::string join30 = "qpdf --empty --pages";
        for (int i = 0; i < 10; ++i) join30 += " '" + quran + "'";
        join30 += " -- '" + arabic30 + "' 2>/dev/null";
        if (std::system(join16.c_str()) != 0 || std::system(join300.c_str()) != 0 ||
            std::system(join1000.c_str()) != 0 || std::system(join2000.c_str()) != 0 ||
            std::system(encrypt.c_str()) != 0 || std::system(join30.c_str()) != 0)
            error = "qpdf failed";
        rtl300 = (root / "Documents" / "rtl300.pdf").string();
        rtl1000 = (root / "Documents" / "rtl1000.pdf").string();
        fs::create_directories(root / "printed");
        if (error.empty()) error = printRightToLeftPages(root / "printed", 30);
        if (error.empty()) error = joinRightToLeftPages(root / "printed", 30, 300, rtl300);
        if (error.empty()) error = joinRightToLeftPages(root / "printed", 30, 1000, rtl1000);
    }
    ~Home() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Home& home() {
    static Home h;
    return h;
}

void clearCaches(const std::string& path) {
    if (auto dir = korvane::getCacheDirectoryOfPath(path)) {
        std::error_code ec;
        fs::remove_all(*dir, ec);
    }
}

const std::string& documentOf(const Home& h, int which) {
    switch (which) {
        case 1: return h.docs300aes;
        case 2: return h.docs2000;
        case 3: return h.docs16;
        case 4: return h.japanese3;
        case 5: return h.arabic30;
        case 6: return h.rtl300;
        default: return h.docs300;
    }
}

// Every page's text caches in one run, as the cache generator builds them; the pages built.
int buildAll(const std::string& path, int pages, std::size_t* characters) {
    PDFPage::BuildRun run(path);
    int built = 0;
    for (int n = 0; n < pages; ++n) {
        PDFPage page(path, n);
        if (page.generatePageTextCache()) ++built;
        *characters += page.text().size();
    }
    return built;
}

void BuildTextCaches(benchmark::State& state) {
    Home& h = home();
    if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
    const std::string& path = documentOf(h, static_cast<int>(state.range(0)));
    const int pages = korvane::PDFData::getNumPages(path);
    const std::string command = "pdftotext -q '" + path + "' '" + (h.root / "out.txt").string() + "'";
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0;
    int built = 0, runs = 0;
    std::size_t characters = 0;
    for (auto _ : state) {
        clearCaches(path);
        // Whoever goes second finds the file warm in the page cache: take turns.
        auto timeOurs = [&] {
            korvane::ResourceCacheManager::releaseAllCache();
            auto t0 = Clock::now();
            const double c0 = kvbench::cpuSeconds();
            built = buildAll(path, pages, &characters);
            ours += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            oursCpu += kvbench::cpuSeconds() - c0;
        };
        auto timeTheirs = [&] {
            auto t0 = Clock::now();
            const double c0 = kvbench::childCpuSeconds();
            if (std::system(command.c_str()) != 0) state.SkipWithError("pdftotext failed");
            theirs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            theirsCpu += kvbench::childCpuSeconds() - c0;
        };
        if (runs % 2 == 0) {
            timeOurs();
            timeTheirs();
        } else {
            timeTheirs();
            timeOurs();
        }
        ++runs;
    }
    state.counters["pages"] = built;
    state.counters["chars"] = static_cast<double>(characters / std::max(runs, 1));
    state.counters["ours_ms"] = ours / std::max(runs, 1);
    state.counters["pdftotext_ms"] = theirs / std::max(runs, 1);
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["ratio_cpu"] = theirsCpu > 0 ? oursCpu / theirsCpu : 0;
}
// 3: 16 pages, 4: 3 Japanese pages and 5: 30 Arabic pages (more turns, as each is short), 0: 300
// pages, 1: the same encrypted with AES-256, 2: 2,000 pages, 6: 300 right-to-left pages by pango.
BENCHMARK(BuildTextCaches)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BuildTextCaches)->Arg(0)->Arg(1)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// The floor of a search: every page's text cache file read whole and its text scanned for the
// word as written (UTF-16 units after a 16-byte header, the folded copy after them).
std::size_t scanCacheFiles(const std::string& path, int pages, std::u16string_view word) {
    std::size_t hits = 0;
    std::u16string units;
    for (int n = 0; n < pages; ++n) {
        auto file = PDFPage::getPageTextCachePath(path, n);
        auto bytes = file ? fnd::readFile(*file) : std::nullopt;
        if (!bytes || bytes->size() < 16) continue;
        const std::size_t length = (bytes->size() - 16) / 4;
        units.resize(length);
        std::memcpy(units.data(), bytes->data() + 16, 2 * length);
        const std::u16string_view text(units);
        for (std::size_t at = text.find(word); at != std::u16string_view::npos; at = text.find(word, at + word.size()))
            ++hits;
    }
    return hits;
}

void SearchCachedDocument(benchmark::State& state) {
    Home& h = home();
    if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
    const bool hebrew = state.range(0) == 1;
    const std::string& path = hebrew ? h.rtl1000 : h.docs1000;
    const std::string word = hebrew ? "שָׁלוֹם" : "kernel";
    const std::u16string word16 = fnd::utf8ToUtf16(word);
    // The English document has 999 pages: a page past its end would be looked for (and the
    // document opened) at every search, which no search run does.
    const int pages = korvane::PDFData::getNumPages(path);
    for (int i = 0; i < pages; ++i)
        if (!PDFPage::pageTextCacheExists(path, i)) PDFPage(path, i).generatePageTextCache();
    auto search = korvane::PDFSearch::create(path, {});
    search->setSearchString(word);
    std::size_t results = 0, floorHits = 0;
    kvbench::Clock::duration ours{}, floor{};
    int runs = 0;
    for (auto _ : state) {
        auto timeOurs = [&] {
            auto t0 = kvbench::Clock::now();
            auto found = search->searchStringFrom(0, pages);
            ours += kvbench::Clock::now() - t0;
            results = found.size();
            benchmark::DoNotOptimize(found);
        };
        auto timeFloor = [&] {
            auto t0 = kvbench::Clock::now();
            floorHits = scanCacheFiles(path, pages, word16);
            floor += kvbench::Clock::now() - t0;
        };
        // Both read the same files: take turns at going first.
        if (runs++ % 2 == 0) {
            timeOurs();
            timeFloor();
        } else {
            timeFloor();
            timeOurs();
        }
    }
    state.counters["results"] = static_cast<double>(results);
    state.counters["floor_hits"] = static_cast<double>(floorHits);
    state.counters["pages"] = pages;
    kvbench::reportAgainstFloor(state, ours, floor, std::max(runs, 1));
}
BENCHMARK(SearchCachedDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
