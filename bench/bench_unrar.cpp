// Cost of one page through the RAR functions, as a page source asks for it (open, skip to
// the entry, extract, close), against libarchive reading the same entry directly.
// Archives: 200 entries of 150 KB (incompressible, like JPEG pages), stored, RAR 4 and RAR 5,
// plain and with the solid flag.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "support/RarWriter.h"
#include "support/TestSupport.h"
#include "unrar/Unrar.h"

namespace fs = std::filesystem;

namespace {

// Times how long one page costs from RAR archives of 200 random 150 KB entries, in four variants
// (RAR 4 and RAR 5, each plain or solid). archivePath builds each archive on first use and caches
// its path. readPage goes through the unrar functions: it opens the archive, reads headers, skips
// every entry before the wanted index and extracts that one into memory. libarchivePage reaches
// the same entry through libarchive. BM_ListAll times walking every header with a skip.
constexpr int kPages = 200;
constexpr std::size_t kPageSize = 150 * 1024;

enum Variant { Rar4, Rar4Solid, Rar5, Rar5Solid };
const char* kNames[] = {"rar4", "rar4-solid", "rar5", "rar5-solid"};

// Each variant is built only on its first request and its path is cached in the static map. The
// static TempDir lives until the program exits, so the files stay on disk for every benchmark.
// std::map never moves its nodes, so the returned reference stays valid as other variants are
// added.
const std::string& archivePath(Variant v) {
    static kvtest::TempDir dir;
    static std::map<Variant, std::string> paths;
    auto it = paths.find(v);
    if (it != paths.end()) return it->second;
    std::vector<kvtest::RarEntry> entries;
    // The fixed seed gives all four variants the same bytes, and the random bytes leave the data
    // incompressible.
    std::mt19937 rng(7);
    for (int i = 0; i < kPages; ++i) {
        std::string data(kPageSize, '\0');
        for (auto& c : data) c = static_cast<char>(rng());
        char name[32];
        // Names run from book/000.jpg to book/199.jpg; the zero padding keeps them in index order.
        std::snprintf(name, sizeof name, "book/%03d.jpg", i);
        entries.push_back({name, data});
    }
    std::string bytes;
    switch (v) {
        case Rar4: bytes = kvtest::makeRar4(entries); break;
        case Rar4Solid: bytes = kvtest::makeRar4(entries, {.solid = true}); break;
        case Rar5: bytes = kvtest::makeRar5(entries); break;
        case Rar5Solid: bytes = kvtest::makeRar5(entries, {.solid = true}); break;
    }
    fs::path p = dir / (std::string(kNames[v]) + ".rar");
    kvtest::writeFile(p, bytes);
    return paths[v] = p.string();
}

// Returns the extracted size, or 0 when the open fails, the headers run out before the index, or
// extraction fails. OpenResult is checked in the loop condition, so a failed open never reads a
// header. The handle is closed on every path.
std::size_t readPage(const std::string& path, int index) {
    unrar::OpenArchiveDataEx open;
    open.ArcName = path;
    open.OpenMode = unrar::OpenModeExtract;
    unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
    std::size_t got = 0;
    unrar::HeaderDataEx header;
    for (int i = 0; open.OpenResult == unrar::Success && unrar::RARReadHeaderEx(h, &header) == unrar::Success; ++i) {
        if (i < index) {
            // Each earlier entry needs its own header read and skip call, so the cost of reaching
            // page 199 includes 199 skips.
            unrar::RARProcessFile(h, unrar::OperationSkip, nullptr, nullptr);
            continue;
        }
        std::vector<std::uint8_t> out;
        if (unrar::RARProcessFileToMemory(h, out) == unrar::Success) got = out.size();
        break;
    }
    unrar::RARCloseArchive(h);
    return got;
}

std::size_t libarchivePage(const std::string& path, int index) {
    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    std::size_t got = 0;
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) == ARCHIVE_OK) {
        archive_entry* e;
        for (int i = 0; archive_read_next_header(a, &e) == ARCHIVE_OK; ++i) {
            if (i < index) {
                archive_read_data_skip(a);
                continue;
            }
            // The buffer is sized from the size in the entry's header and filled by a single read.
            // A short read returns a count other than kPageSize, which the benchmark reports as an
            // error.
            std::vector<std::uint8_t> out(static_cast<std::size_t>(archive_entry_size(e)));
            la_ssize_t n = archive_read_data(a, out.data(), out.size());
            got = n > 0 ? static_cast<std::size_t>(n) : 0;
            break;
        }
    }
    archive_read_free(a);
    return got;
}

void BM_Page(benchmark::State& state) {
    const auto& path = archivePath(static_cast<Variant>(state.range(0)));
    const int index = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::size_t n = readPage(path, index);
        // A wrong or zero size marks the run as failed rather than timing a read that did not
        // happen.
        if (n != kPageSize) state.SkipWithError("page not read");
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel(kNames[state.range(0)]);
}

void BM_LibarchivePage(benchmark::State& state) {
    const auto& path = archivePath(static_cast<Variant>(state.range(0)));
    const int index = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::size_t n = libarchivePage(path, index);
        if (n != kPageSize) state.SkipWithError("page not read");
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel(kNames[state.range(0)]);
}

void BM_ListAll(benchmark::State& state) {
    const auto& path = archivePath(static_cast<Variant>(state.range(0)));
    for (auto _ : state) {
        unrar::OpenArchiveDataEx open;
        open.ArcName = path;
        unrar::ArchiveHandle h = unrar::RAROpenArchiveEx(&open);
        unrar::HeaderDataEx header;
        int n = 0;
        while (unrar::RARReadHeaderEx(h, &header) == unrar::Success) {
            unrar::RARProcessFile(h, unrar::OperationSkip, nullptr, nullptr);
            ++n;
        }
        unrar::RARCloseArchive(h);
        if (n != kPages) state.SkipWithError("listing incomplete");
    }
    state.SetLabel(kNames[state.range(0)]);
}

// Gives 4 variants times pages 0, 100 and 199, so 12 {variant, page} pairs.
void pageArgs(benchmark::internal::Benchmark* b) {
    for (int v = Rar4; v <= Rar5Solid; ++v)
        for (int page : {0, 100, kPages - 1}) b->Args({v, page});
}

}  // namespace

BENCHMARK(BM_Page)->Apply(pageArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibarchivePage)->Apply(pageArgs)->Unit(benchmark::kMillisecond);
// Takes only the variant (0 to 3) as its argument, because it always walks all 200 entries.
BENCHMARK(BM_ListAll)->DenseRange(Rar4, Rar5Solid)->Unit(benchmark::kMillisecond);
