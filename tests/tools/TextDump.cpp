// Prints the text of every page of a PDF as the text engine extracts it, line by line: the text a
// page's text cache holds and search reads. Each page starts with a line "\f page N" (1-based),
// so that two builds' dumps of one file compare page by page (scripts/text-corpus.sh).
//
//     kv_textdump FILE.pdf [FIRST [LAST]]
//
// With KV_TEXTDUMP_RUN=1 the pages are built as the cache generator builds them, one after
// another in one build run (a copy of the file in the tool's home): what a run keeps from page
// to page must not change a page's text.
//
// Not part of the app: a tool for comparing builds over a corpus of documents.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/PathUtils.h"
#include "engine/PDFPage.h"
#include "fnd/Files.h"
#include "pdf/Document.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.pdf [FIRST [LAST]]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    // A home of its own: the engine keeps its resources (CMaps) under it.
    const fs::path home = fs::temp_directory_path() / ("kv_textdump." + std::to_string(::getpid()));
    fs::create_directories(home / "Library" / "Caches");
    fs::create_directories(home / "Documents");
    fnd::setHomeDirectory(home.string());
    korvane::initGlobalPaths();

    int rc = 0;
    auto doc = pdf::Document::open(path);
    const int pages = doc ? doc->pageCount() : 0;
    doc.reset();
    if (pages <= 0) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        rc = 1;
    }
    const int first = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int last = argc > 3 ? std::min(pages, std::atoi(argv[3])) : pages;
    const char* runMode = std::getenv("KV_TEXTDUMP_RUN");
    std::optional<std::string> copy;
    std::optional<korvane::PDFPage::BuildRun> run;
    if (runMode && std::string(runMode) == "1") {
        copy = (home / "Documents" / "dump.pdf").string();
        std::error_code ec;
        fs::copy_file(path, *copy, ec);
        run.emplace(*copy);
    }
    for (int n = first; n <= last; ++n) {
        korvane::PDFPage page(copy ? *copy : path, n - 1);
        std::string text;
        const bool ok = copy ? page.generatePageTextCache()
                             : page.parsePage(n - 1, korvane::PDFPage::kParseFonts) && page.scanPageContent(n - 1);
        // A run's page keeps the text it scanned should its cache files fail.
        if (ok || copy) text = page.textUTF8();
        if (!ok) rc = 1;
        std::printf("\f page %d\n%s", n, text.c_str());
        if (!text.empty() && text.back() != '\n') std::printf("\n");
    }
    run.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
    return rc;
}
