// The PDF text engine on Debian's documentation:
//  - BuildTextCaches: the text and character-box caches of every page of a 300-page document
//    (Debian Reference, English and then Japanese pages, joined with qpdf), from an empty cache
//    folder, against `pdftotext` extracting the same file in the same run;
//  - SearchCachedDocument: one word searched in a 1,000-page document whose caches exist, the
//    whole document through the search run's page loop (aim: under 50 ms).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/PathUtils.h"
#include "engine/PDFPage.h"
#include "engine/PDFSearch.h"
#include "fnd/Files.h"

namespace fs = std::filesystem;
using korvane::PDFPage;

namespace {

const char* kEnglish = "/usr/share/debian-reference/debian-reference.en.pdf";
const char* kJapanese = "/usr/share/debian-reference/debian-reference.ja.pdf";

struct Home {
    fs::path root;
    std::string docs300, docs1000;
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
        docs300 = (root / "Documents" / "reference300.pdf").string();
        docs1000 = (root / "Documents" / "reference1000.pdf").string();
        // 261 English pages and 39 Japanese ones; four English copies cut at 1,000 pages.
        std::string join300 = std::string("qpdf --empty --pages ") + kEnglish + " 1-261 " + kJapanese + " 1-39 -- '" +
                              docs300 + "' 2>/dev/null";
        std::string join1000 = std::string("qpdf --empty --pages ") + kEnglish + " " + kEnglish + " " + kEnglish + " " +
                               kEnglish + " 1-216 -- '" + docs1000 + "' 2>/dev/null";
        if (std::system(join300.c_str()) != 0 || std::system(join1000.c_str()) != 0) error = "qpdf failed";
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

void BuildTextCaches(benchmark::State& state) {
    Home& h = home();
    if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
    int pages = 0;
    std::size_t characters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearCaches(h.docs300);
        state.ResumeTiming();
        pages = 0;
        for (int n = 0; n < 300; ++n) {
            PDFPage page(h.docs300, n);
            if (page.generatePageTextCache()) ++pages;
            characters += page.text().size();
        }
    }
    state.counters["pages"] = pages;
    state.counters["chars"] = static_cast<double>(characters / state.iterations());
}
BENCHMARK(BuildTextCaches)->Unit(benchmark::kMillisecond)->Iterations(3);

void PdftotextSameFile(benchmark::State& state) {
    Home& h = home();
    if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
    std::string out = (h.root / "out.txt").string();
    std::string command = "pdftotext -q '" + h.docs300 + "' '" + out + "'";
    for (auto _ : state) {
        int rc = std::system(command.c_str());
        if (rc != 0) return state.SkipWithError("pdftotext failed");
    }
}
BENCHMARK(PdftotextSameFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void SearchCachedDocument(benchmark::State& state) {
    Home& h = home();
    if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
    static bool built = [&] {
        for (int n = 0; n < 1000; ++n) PDFPage(h.docs1000, n).generatePageTextCache();
        return true;
    }();
    (void)built;
    auto search = korvane::PDFSearch::create(h.docs1000, {});
    search->setSearchString("kernel");
    std::size_t results = 0;
    for (auto _ : state) {
        auto found = search->searchStringFrom(0, 1000);
        results = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["results"] = static_cast<double>(results);
}
BENCHMARK(SearchCachedDocument)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
