// The reading screen as the user meets it, on a phone at scale 2 (640 x 960 pixels):
//   - from the open call (BookViewController::openDocument) to the first page on screen (the
//     page image in its slot and a frame of the screen drawn), at page 150 of a 300-page PDF
//     (text and drawing) and of a 300-page CBZ (1600 x 2400 JPEG scans): uncached (the book's
//     cache folder removed first, so the document is opened and the page made) and cached (the
//     page's cache file there, the decoded images dropped). The peer, measured in the same run:
//     `mutool draw` of the same page of the same file at the same pixel size (one process:
//     start, open, draw, write a PNM). Counter ratio = ours / mutool. As in use, the window is
//     the application's idling window and the open counts as a touch, so the open book's cache
//     generator waits rather than competing with the first page.
//   - resident memory after reading a 300-page CBZ of 4000 x 3000 JPEGs page by page with the
//     slide effect (each turn's frames drawn, the page pool refilled after each turn, the open
//     book's cache generator running beside): rss_MB after the last page, peak_MB over the run.
//     Goal: under 300 MB.
// The heap is set up as the program sets it (applyHostMallocSettings), before any thread starts.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/AppWindow.h"
#include "core/IdlingWindow.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "engine/ImageLoader.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/OperationQueue.h"
#include "fnd/RunLoop.h"
#include "fnd/UserDefaults.h"
#include "gfx/Image.h"
#include "host/HeadlessHost.h"
#include "reader/BookViewController.h"
#include "reader/PageTrayView.h"
#include "engine/AsyncImageView.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

#include "AppHome.h"
#include "BenchSupport.h"
#include "HostOptions.h"

namespace fs = std::filesystem;
using namespace korvane;
using kvbench::Clock;
using kvbench::resetPeak;
using kvbench::seconds;
using kvbench::statusMB;
using kvbench::writeStoredCbz;

namespace {

constexpr int kPages = 300;
constexpr int kOpenPage = 150;

// A scan-like page: panels of soft shading with hatching and grain.
std::string scanPage(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    std::uniform_int_distribution<int> grain(-8, 8);
    const int tintR = int(rng() % 120 + 100), tintG = int(rng() % 120 + 100), tintB = int(rng() % 120 + 100);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool gutter = (x % (width / 2)) < 20 || (y % (height / 3)) < 20;
            const bool ink = ((x + y) / 7) % 9 == 0;
            int r = gutter ? 250 : tintR + (x * 60) / width, g = gutter ? 250 : tintG + (y * 60) / height,
                b = gutter ? 244 : tintB;
            if (ink && !gutter) r = g = b = 30;
            const int n = grain(rng);
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = std::uint8_t(std::clamp(b + n, 0, 255));
            p[1] = std::uint8_t(std::clamp(g + n, 0, 255));
            p[2] = std::uint8_t(std::clamp(r + n, 0, 255));
            p[3] = 255;
        }
    auto image = gfx::Image::fromARGB32(width, height, std::move(px), static_cast<std::size_t>(width) * 4);
    fnd::Data jpeg = image->encodeJPEG(0.85);
    return std::string(jpeg.begin(), jpeg.end());
}

void writeCbz(const std::string& path, int width, int height, int pages) {
    std::vector<std::string> jpegs;
    for (int i = 0; i < 3; ++i) jpegs.push_back(scanPage(width, height, 40 + i));
    writeStoredCbz(path, jpegs, pages);
}

// A PDF of text pages with a framed figure each, with a correct cross-reference table.
void writePdf(const std::string& path, int pages) {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    for (int i = 0; i < pages; ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " +
               std::to_string(5 + 2 * i) + " 0 R >>");
        std::string content = "0.2 0.3 0.6 RG 2 w 72 430 468 220 re S 0.9 0.85 0.7 rg 80 438 452 204 re f\nBT /F1 11 Tf 14 TL 72 740 Td\n";
        for (int line = 0; line < 20; ++line)
            content += "(Page " + std::to_string(i + 1) + ", line " + std::to_string(line + 1) +
                       ": the quick brown fox jumps over the lazy dog while the reader turns the page.) '\n";
        content += "ET\n";
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    fnd::writeFileAtomically(path, std::string_view(out));
}

// A phone at scale 2 in a fresh app home with a controller to present the reader over.
struct Device {
    Device() : host(host::HeadlessOptions{host::DeviceKind::Phone, 2}) {
        fnd::DeviceFacts facts;
        facts.idiom = fnd::DeviceFacts::Idiom::Phone;
        facts.model = "iPhone";
        facts.screenScale = 2;
        fnd::setDeviceFacts(facts);
        home = kvbench::makeAppHome("bookview");
        kvbench::showAppWindow(window, owner);
        host.runUntilIdle();
    }
    ~Device() {
        close();
        kvbench::takeDownAppWindow(window, owner);
        host.runUntilIdle();
        ResourceCacheManager::releaseAllCache();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    std::string docs(const std::string& name) const { return getDocumentsPath() + "/" + name; }
    // Until the slots in view have their images; the clock moves a frame at a time meanwhile
    // (the presentation's own steps come on frames), which costs no real time.
    void waitForPages(BookViewController& reader) {
        while (!reader.pageTray(0) || reader.isLoadingCurrentPage()) {
            host.advanceFrames(1);
            fnd::RunLoop::main().runOnce(0.002);
        }
    }
    BookViewController& open(const std::string& book, int page) {
        window->startTimer();  // the tap that opens the book
        BookViewController::openDocument(owner.get(), book, nullptr, page);
        host.runUntilIdle();
        BookViewController& reader = *BookViewController::existing();
        waitForPages(reader);
        host.snapshot();
        return reader;
    }
    void close() {
        host.advance(1.0);  // the presentation's animation ends first
        if (auto* reader = BookViewController::existing()) reader->closeSelfView();
        host.advance(1.0);
        host.runUntilIdle();
        ImageLoader::waitForBackgroundLoads(60);
        ImageLoader::waitForRunningCreation();
        host.runUntilIdle();
    }

    host::HeadlessHost host;
    std::string home;
    std::shared_ptr<IdlingWindow> window;
    std::shared_ptr<ui::ViewController> owner;
};

// The shared device lives to the end of the program; its home (books, caches: gigabytes after
// the memory run) goes with the program.
std::string* benchHome = nullptr;
void removeBenchHome() {
    std::error_code ec;
    if (benchHome) fs::remove_all(*benchHome, ec);
}

Device& device() {
    static Device* d = [] {
        applyHostMallocSettings();
        auto* made = new Device;
        benchHome = new std::string(made->home);
        std::atexit(removeBenchHome);
        writePdf(made->docs("paper.pdf"), kPages);
        writeCbz(made->docs("scans.cbz"), 1600, 2400, kPages);
        return made;
    }();
    return *d;
}

// ---- open to first page ----

void openToFirstPage(benchmark::State& state, const char* name, bool cached) {
    Device& d = device();
    const std::string book = d.docs(name);
    if (cached) {
        d.open(book, kOpenPage);
        d.close();
    }
    double total = 0;
    int n = 0;
    gfx::Size pixels;
    for (auto _ : state) {
        state.PauseTiming();
        if (!cached) {
            if (auto folder = getCacheDirectoryOfPath(book)) {
                std::error_code ec;
                fs::remove_all(*folder, ec);
            }
        }
        ResourceCacheManager::releaseAllCache();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        BookViewController& reader = d.open(book, kOpenPage);
        total += seconds(Clock::now() - t0);
        ++n;
        state.PauseTiming();
        if (auto image = reader.pageTray(0)->contentView()->image())
            pixels = gfx::Size(image->pixelWidth(), image->pixelHeight());
        d.close();
        state.ResumeTiming();
    }
    // The peer: mutool draws the same page at the same pixel size.
    const std::string out = d.home + "/peer.pnm";
    const std::string command = "mutool draw -q -o '" + out + "' -w " + std::to_string(int(pixels.width)) + " -h " +
                                std::to_string(int(pixels.height)) + " '" + book + "' " +
                                std::to_string(kOpenPage + 1) + " 2>/dev/null";
    double peer = 0;
    const int runs = 5;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        const int status = std::system(command.c_str());
        peer += seconds(Clock::now() - t0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("mutool draw failed");
    }
    const double ours = total / n * 1000, theirs = peer / runs * 1000;
    state.counters["ours_ms"] = ours;
    state.counters["mutool_ms"] = theirs;
    state.counters["ratio"] = ours / theirs;
    state.counters["page_px"] = pixels.width * pixels.height;
}

void BM_OpenToFirstPage_PDF_Uncached(benchmark::State& s) { openToFirstPage(s, "paper.pdf", false); }
void BM_OpenToFirstPage_PDF_Cached(benchmark::State& s) { openToFirstPage(s, "paper.pdf", true); }
void BM_OpenToFirstPage_CBZ_Uncached(benchmark::State& s) { openToFirstPage(s, "scans.cbz", false); }
void BM_OpenToFirstPage_CBZ_Cached(benchmark::State& s) { openToFirstPage(s, "scans.cbz", true); }
BENCHMARK(BM_OpenToFirstPage_PDF_Uncached)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstPage_PDF_Cached)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstPage_CBZ_Uncached)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstPage_CBZ_Cached)->Iterations(10)->Unit(benchmark::kMillisecond);

// ---- memory over a whole book ----

void BM_ReadingMemory(benchmark::State& state) {
    Device& d = device();
    const std::string book = d.docs("big.cbz");
    writeCbz(book, 4000, 3000, kPages);
    Preferences::setInteger("page_turn_effect", 3);
    ResourceCacheManager::releaseAllCache();
    double base = 0, rss = 0, peak = 0;
    int pages = 0;
    for (auto _ : state) {
        BookViewController& reader = d.open(book, 0);
        base = statusMB("VmRSS:");
        resetPeak();
        while (reader.currentPage() < kPages - 1) {
            reader.nextPage();
            d.waitForPages(reader);
            for (int frame = 0; frame < 40; ++frame) {
                d.host.advanceFrames(1);
                d.host.snapshot();
            }
            // The pool is refilled 0.1 s after the turn.
            d.host.advance(0.15);
            fnd::OperationQueue::mainQueue().waitUntilAllOperationsAreFinished();
        }
        pages = reader.currentPage() + 1;
        rss = statusMB("VmRSS:");
        peak = statusMB("VmHWM:");
        d.close();
    }
    state.counters["base_MB"] = base;
    state.counters["rss_MB"] = rss;
    state.counters["peak_MB"] = peak;
    state.counters["pages"] = pages;
}
BENCHMARK(BM_ReadingMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
