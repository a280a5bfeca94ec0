// Page reads through the archive page sources against the command-line tools on the same files.
// - CBZ: open a 1,000-page book and read page 900, against `unzip -p book.cbz NAME` (the ratio is
//   reported as a counter) and against minizip finding and reading the one entry by name.
// - CBR: time per page of a 200-page RAR 4 book, stored and compressed, read in order and at
//   random, against `bsdtar -xOf book.cbr NAME`. The compressed book is 200 JPEG pages of a comic
//   page's size (kvtest::flatGreyJpeg), each a little different, compressed by our test writer.
#include <benchmark/benchmark.h>
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "core/PathUtils.h"
#include "engine/ArchivePageNames.h"
#include "engine/RarPageArchive.h"
#include "engine/ZipPageArchive.h"
#include "fnd/Files.h"
#include "support/JpegWriter.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Page 900 is zero-based and named "book/0900.jpg". Each CBZ page is 60 KiB (61,440 bytes), and
// every CBZ benchmark checks the bytes it reads against this size.
constexpr int kCbzPages = 1000;
constexpr int kCbzPage = 900;
constexpr std::size_t kCbzPageSize = 60 * 1024;
constexpr int kRarPages = 200;

// Seeding with a fixed value makes the bytes the same on every run for a given seed. Each char
// keeps only the low 8 bits of a 32-bit generator output.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// The function-local statics make the temporary folder and the setup run once, on the first call.
// The home directory is set before initGlobalPaths runs, and the folder lives to the end of the
// program.
const fs::path& workDir() {
    static kvtest::TempDir dir;
    static bool ready = [] {
        fnd::setHomeDirectory(dir.str());
        korvane::initGlobalPaths();  // the image extensions
        return true;
    }();
    (void)ready;
    return dir.path();
}

// Four-digit zero padding keeps the names the same length up to 9999, e.g. 7 gives
// "book/0007.jpg". That name needs 14 bytes, which fits the 32-byte buffer.
std::string pageName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "book/%04d.jpg", i);
    return name;
}

// 1,000 pages of incompressible data (like JPEG), deflated, written in a shuffled order so the
// page order is not the archive order.
const std::string& cbzPath() {
    // The book is built once, on first use, so benchmarks that call cbzPath() before their loop
    // don't time the writing. Seed 3 fixes the shuffle, so the archive order is the same on every
    // run.
    static const std::string path = [] {
        std::string p = (workDir() / "book.cbz").string();
        std::vector<int> order(kCbzPages);
        for (int i = 0; i < kCbzPages; ++i) order[static_cast<std::size_t>(i)] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(3));
        zipFile zf = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
        for (int i : order) {
            zip_fileinfo zi{};
            zi.tmz_date.tm_year = 2020;
            zi.tmz_date.tm_mday = 1;
            // The seed is the page number, not the position in the archive, so a page's content
            // doesn't depend on the shuffle.
            std::string data = randomBytes(kCbzPageSize, static_cast<unsigned>(i));
            zipOpenNewFileInZip64(zf, pageName(i).c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0);
            zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
            zipCloseFileInZip(zf);
        }
        zipClose(zf, nullptr);
        return p;
    }();
    return path;
}

// The archive is built anew on every call, so the time covers opening and listing the book as well
// as reading the page. A missing page returns 0, which fails the caller's size check.
std::size_t ourCbzPage() {
    korvane::ZipPageArchive zip(cbzPath());
    auto page = zip.ZipFileWithIndex(kCbzPage);
    return page ? page->size() : 0;
}

// Where the cost of a page goes: opening and listing the book, and sorting its names.
void BM_CbzOpenAndList(benchmark::State& state) {
    // Builds the book before timing starts.
    cbzPath();
    for (auto _ : state) {
        korvane::ZipPageArchive zip(cbzPath());
        if (zip.ZipGetNumImages() != kCbzPages) state.SkipWithError("book not listed");
    }
}

// Calls workDir only for its one-time setup; the names themselves need no files.
void BM_SortThousandNames(benchmark::State& state) {
    workDir();
    std::vector<std::string> names;
    for (int i = 0; i < kCbzPages; ++i) names.push_back(pageName(i));
    std::shuffle(names.begin(), names.end(), std::mt19937(1));
    for (auto _ : state) {
        // Sorts a fresh copy each iteration so every sort starts from the same shuffled input. The
        // copy is part of the measured time.
        auto sorted = names;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return korvane::compareArchivePageNames(a, b) < 0; });
        benchmark::DoNotOptimize(sorted.data());
    }
}

// The one entry through minizip directly: find it by name, read it.
std::size_t minizipEntry() {
    unzFile uf = unzOpen64(cbzPath().c_str());
    std::size_t got = 0;
    // The && short-circuits, so the entry is opened only when the archive opened and the name was
    // found.
    if (uf && unzLocateFile(uf, pageName(kCbzPage).c_str(), 0) == UNZ_OK && unzOpenCurrentFile(uf) == UNZ_OK) {
        std::vector<char> buf(kCbzPageSize);
        int n;
        while ((n = unzReadCurrentFile(uf, buf.data(), static_cast<unsigned>(buf.size()))) > 0) got += static_cast<std::size_t>(n);
        unzCloseCurrentFile(uf);
    }
    if (uf) unzClose(uf);
    return got;
}

// A command's standard output, counted.
std::size_t commandBytes(const std::string& command) {
    // popen runs the string through the shell, so callers quote the file path themselves.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    std::vector<char> buf(1 << 16);
    std::size_t got = 0, n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) got += n;
    // A non-zero exit status reports 0 bytes, so a failed command shows up as a size mismatch.
    return pclose(pipe) == 0 ? got : 0;
}

// The shell builtin `command -v` exits with 0 only when the tool is found on PATH.
bool haveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

void BM_CbzPage900(benchmark::State& state) {
    cbzPath();
    // Each iteration goes through ourCbzPage, so the book is reopened every time.
    for (auto _ : state)
        if (ourCbzPage() != kCbzPageSize) state.SkipWithError("page not read");
}

void BM_CbzMinizipOneEntry(benchmark::State& state) {
    cbzPath();
    for (auto _ : state)
        if (minizipEntry() != kCbzPageSize) state.SkipWithError("entry not read");
}

void BM_CbzUnzipCommand(benchmark::State& state) {
    if (!haveTool("unzip")) return state.SkipWithError("unzip is not installed");
    // Only the path is single-quoted; page names contain no spaces or shell characters.
    const std::string command = "unzip -p '" + cbzPath() + "' " + pageName(kCbzPage);
    for (auto _ : state)
        if (commandBytes(command) != kCbzPageSize) state.SkipWithError("unzip did not give the entry");
}

// Both in the same run, alternating, with the ratio ours / unzip as a counter.
void BM_CbzPage900VersusUnzip(benchmark::State& state) {
    if (!haveTool("unzip")) return state.SkipWithError("unzip is not installed");
    const std::string command = "unzip -p '" + cbzPath() + "' " + pageName(kCbzPage);
    using Clock = std::chrono::steady_clock;
    // Each iteration times our read and the unzip process back to back, so both see the same
    // machine state. The two times accumulate across iterations.
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::size_t a = ourCbzPage();
        auto t1 = Clock::now();
        std::size_t b = commandBytes(command);
        auto t2 = Clock::now();
        if (a != kCbzPageSize || b != kCbzPageSize) state.SkipWithError("page not read");
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    // Averages per iteration. For example, 20 iterations totalling 40 ms for ours give ours_ms =
    // 2. The ratio divides the totals, so 40 ms against 160 ms gives 0.25: ours took a quarter of
    // unzip's time.
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
    state.counters["unzip_ms"] = std::chrono::duration<double, std::milli>(theirs).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(theirs).count();
}

// The enum values index both kRarNames and the path cache, and they arrive as state.range(0).
enum RarBook { Stored = 0, Compressed = 1 };
const char* kRarNames[] = {"rar4-stored", "rar4-compressed"};

// Each book is written once, on its first request; an empty cached path means it isn't built yet.
const std::string& rarPath(RarBook which) {
    static std::string paths[2];
    if (paths[which].empty()) {
        std::vector<kvtest::RarEntry> entries;
        for (int i = 0; i < kRarPages; ++i) {
            kvtest::RarEntry e;
            e.name = pageName(i);
            if (which == Stored) {
                e.data = randomBytes(150 * 1024, static_cast<unsigned>(i));
            } else {
                // The width steps by 8 through 16 sizes, e.g. page 17 is 1608 x 2400, so
                // neighbouring pages differ.
                e.data = kvtest::flatGreyJpeg(1600 + 8 * (i % 16), 2400);
                e.compressed = true;
            }
            entries.push_back(std::move(e));
        }
        // For example, the compressed book is written as "rar4-compressed.cbr" in the work folder.
        paths[which] = (workDir() / (std::string(kRarNames[which]) + ".cbr")).string();
        kvtest::writeFile(paths[which], kvtest::makeRar4(entries));
    }
    return paths[which];
}

// Seed 17 fixes the random order, so ours and bsdtar read the pages in the same sequence.
std::vector<int> readingOrder(bool random) {
    std::vector<int> order(kRarPages);
    for (int i = 0; i < kRarPages; ++i) order[static_cast<std::size_t>(i)] = i;
    if (random) std::shuffle(order.begin(), order.end(), std::mt19937(17));
    return order;
}

// Every page of the book once per iteration; the counter is the time per page.
void BM_CbrPages(benchmark::State& state) {
    const auto which = static_cast<RarBook>(state.range(0));
    const bool random = state.range(1) != 0;
    const std::string& path = rarPath(which);
    // The book is opened once, before the loop, so the per-page time excludes opening and listing,
    // unlike the CBZ benchmarks.
    korvane::RarPageArchive rar;
    if (!rar.RarOpenFile(path) || rar.RarGetNumImages() != kRarPages) return state.SkipWithError("book not listed");
    const auto order = readingOrder(random);
    for (auto _ : state)
        for (int page : order)
            if (!rar.RarFileWithIndex(page)) state.SkipWithError("page not read");
    // kIsIterationInvariantRate turns 200 pages per iteration into pages per second, and kInvert
    // flips that into seconds per page. For example, one iteration of 0.5 s gives 400 pages/s,
    // reported as 0.0025 s per page.
    state.counters["per_page"] = benchmark::Counter(kRarPages, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
    state.SetLabel(std::string(kRarNames[which]) + (random ? " random" : " in order"));
}

void BM_CbrPagesBsdtar(benchmark::State& state) {
    if (!haveTool("bsdtar")) return state.SkipWithError("bsdtar is not installed (libarchive-tools)");
    const auto which = static_cast<RarBook>(state.range(0));
    const bool random = state.range(1) != 0;
    const std::string& path = rarPath(which);
    const auto order = readingOrder(random);
    for (auto _ : state)
        for (int page : order)
            if (commandBytes("bsdtar -xOf '" + path + "' " + pageName(page)) == 0) state.SkipWithError("bsdtar failed");
    state.counters["per_page"] = benchmark::Counter(kRarPages, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
    state.SetLabel(std::string(kRarNames[which]) + (random ? " random" : " in order"));
}

// Registers the four cases (book, random): (0,0), (0,1), (1,0) and (1,1).
void rarArgs(benchmark::internal::Benchmark* b) {
    for (int which : {Stored, Compressed})
        for (int random : {0, 1}) b->Args({which, random});
}

}  // namespace

BENCHMARK(BM_CbzPage900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CbzOpenAndList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortThousandNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CbzMinizipOneEntry)->Unit(benchmark::kMillisecond);
// UseRealTime is used because child processes spend time outside this process's CPU clock.
BENCHMARK(BM_CbzUnzipCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CbzPage900VersusUnzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CbrPages)->Apply(rarArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration means 200 bsdtar processes per case.
BENCHMARK(BM_CbrPagesBsdtar)->Apply(rarArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
