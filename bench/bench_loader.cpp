// The page image loader making every page of a book: the full-page image and its thumbnail (and
// page 0's small cover), JPEG-encoded into the cache files, one page after the other as the
// cache generator does, crash marker included. Compared in the same run with the same outputs
// made by the usual tools:
// - CBZ: 100 pages of 2000 x 3000 JPEG (stored entries), against ImageMagick's convert (full
//   decode, resize, JPEG at quality 80, thumbnail resize, JPEG at quality 70; one process per
//   page) and vipsthumbnail (shrink-on-load; one process for all pages, then one for the
//   thumbnails). The references read the pages as plain files. Ours and vips also take turns in
//   one benchmark that reports the ratio.
// - PDF: 100 text pages, and 100 scanned pages (one 2000 x 3000 JPEG each), against mutool draw
//   rendering the full pages and the thumbnails (PNM, so no encoding; one process per size).
// Devices: phone (page image 480 x 720, thumbnail 116 wide; PDF pages drawn at twice the size
// and halved for smoother edges) and tablet (768 x 1024, thumbnail 186 wide), screen scale 1.
// The tools run single-threaded ("1 thread") and with their default threads, for reference:
// our loader makes one page at a time by design.
//
// Our loader runs with the program's allocation settings (applyHostMallocSettings).
//
// Also: a page already in the cache, read from its cache file without touching the document
// (the document is unreadable by then), and from the resource cache's memory; and the cost of
// the crash marker alone (written before a page and emptied after it); and the peak memory of a
// page that is one huge image.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "engine/ImageLoader.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "gfx/Image.h"
#include "support/JpegWriter.h"

#include "BenchSupport.h"
#include "HostOptions.h"

namespace fs = std::filesystem;
using korvane::ImageLoader;

namespace {

constexpr int kPages = 100;
constexpr int kDistinctPages = 10;  // the JPEGs repeat; every page is its own entry or object
constexpr int kPageWidth = 2000, kPageHeight = 3000;

struct Device {
    bool tablet;
    int pageWidth, pageHeight, thumbWidth, thumbHeight;
};
const Device kPhone{false, 480, 720, 116, 174};
const Device kTablet{true, 768, 1024, 186, 248};

void useDevice(const Device& d, double scale = 1.0) {
    fnd::DeviceFacts facts;
    facts.idiom = d.tablet ? fnd::DeviceFacts::Idiom::Pad : fnd::DeviceFacts::Idiom::Phone;
    facts.screenScale = scale;
    fnd::setDeviceFacts(facts);
    korvane::Preferences::reloadDefaultValues();
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A comic-like page: flat colour panels with soft shading, ink lines, and grain.
std::string comicPage(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kPageWidth) * kPageHeight * 4);
    struct Panel {
        int x0, y0, x1, y1;
        int r, g, b;
    };
    std::vector<Panel> panels;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col)
            panels.push_back({60 + col * 960, 60 + row * 980, 60 + col * 960 + 920, 60 + row * 980 + 940,
                              static_cast<int>(rng() % 200 + 40), static_cast<int>(rng() % 200 + 40),
                              static_cast<int>(rng() % 200 + 40)});
    std::uniform_int_distribution<int> grain(-10, 10);
    for (int y = 0; y < kPageHeight; ++y) {
        for (int x = 0; x < kPageWidth; ++x) {
            int r = 250, g = 250, b = 245;
            for (const Panel& p : panels) {
                if (x < p.x0 || x >= p.x1 || y < p.y0 || y >= p.y1) continue;
                const bool border = x - p.x0 < 6 || p.x1 - x <= 6 || y - p.y0 < 6 || p.y1 - y <= 6;
                const bool hatch = ((x + y + static_cast<int>(seed) * 7) % 97) < 3;
                const int shade = (x - p.x0 + y - p.y0) / 12;
                r = border || hatch ? 20 : std::min(255, p.r + shade / 4);
                g = border || hatch ? 20 : std::min(255, p.g + shade / 5);
                b = border || hatch ? 20 : std::min(255, p.b + shade / 6);
            }
            const int n = grain(rng);
            const std::uint32_t v = 0xFF000000u | std::uint32_t(std::clamp(r + n, 0, 255)) << 16 |
                                    std::uint32_t(std::clamp(g + n, 0, 255)) << 8 | std::uint32_t(std::clamp(b + n, 0, 255));
            std::memcpy(&px[(static_cast<std::size_t>(y) * kPageWidth + x) * 4], &v, 4);
        }
    }
    auto image = gfx::Image::fromARGB32(kPageWidth, kPageHeight, std::move(px), static_cast<std::size_t>(kPageWidth) * 4);
    fnd::Data jpeg = image->encodeJPEG(0.85);
    return std::string(jpeg.begin(), jpeg.end());
}

// PDF objects numbered from 1, with the cross-reference table worked out on writing.
class PdfWriter {
public:
    int reserve() {
        objects_.emplace_back();
        return static_cast<int>(objects_.size());
    }
    void set(int n, std::string body) { objects_[static_cast<std::size_t>(n) - 1] = std::move(body); }
    int add(std::string body) {
        const int n = reserve();
        set(n, std::move(body));
        return n;
    }
    void write(const std::string& path, int root) const {
        std::ofstream out(path, std::ios::binary);
        std::size_t at = 0;
        auto put = [&](const std::string& s) {
            out << s;
            at += s.size();
        };
        put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            offsets.push_back(at);
            put(std::to_string(i + 1) + " 0 obj\n");
            put(objects_[i]);
            put("\nendobj\n");
        }
        const std::size_t xref = at;
        put("xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n");
        char line[32];
        for (std::size_t off : offsets) {
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            put(line);
        }
        put("trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + std::to_string(root) +
            " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    }

private:
    std::vector<std::string> objects_;
};

std::string stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// 100 A4 pages of set text (two fonts) with a rule and a framed figure each.
void writeTextPdf(const std::string& path) {
    PdfWriter w;
    const int catalog = w.reserve(), pages = w.reserve();
    const int f1 = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    const int f2 = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    const std::string words[] = {"the", "reader", "turns", "a", "page", "and", "light", "falls", "across",
                                 "margins", "where", "notes", "gather", "quietly", "between", "lines"};
    std::mt19937 rng(5);
    std::string kids;
    for (int p = 0; p < kPages; ++p) {
        std::string c = "BT /F2 16 Tf 72 780 Td (Chapter " + std::to_string(p + 1) + ") Tj ET\n";
        c += "0.5 w 72 770 m 523 770 l S\n";
        c += "BT /F1 10.5 Tf 13 TL 72 750 Td\n";
        for (int line = 0; line < 40; ++line) {
            std::string text;
            while (text.size() < 88) text += words[rng() % 16] + std::string(" ");
            c += "(" + text + ") '\n";
        }
        c += "ET\n0.2 0.3 0.7 RG 2 w 300 60 200 150 re S 0.9 0.9 0.7 rg 310 70 180 130 re f\n";
        const int content = w.add(stream("", c));
        kids += std::to_string(w.add("<< /Type /Page /Parent " + std::to_string(pages) +
                                     " 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " + std::to_string(f1) +
                                     " 0 R /F2 " + std::to_string(f2) + " 0 R >> >> /Contents " +
                                     std::to_string(content) + " 0 R >>")) +
                " 0 R ";
    }
    w.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.write(path, catalog);
}

// 100 scanned pages: one 2000 x 3000 JPEG image object per page, drawn over the page.
void writeScanPdf(const std::string& path, const std::vector<std::string>& jpegs) {
    PdfWriter w;
    const int catalog = w.reserve(), pages = w.reserve();
    std::string kids;
    for (int p = 0; p < kPages; ++p) {
        const int image = w.add(stream("/Type /XObject /Subtype /Image /Width " + std::to_string(kPageWidth) +
                                           " /Height " + std::to_string(kPageHeight) +
                                           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                       jpegs[static_cast<std::size_t>(p % kDistinctPages)]));
        const int content = w.add(stream("", "q 600 0 0 900 0 0 cm /Im0 Do Q"));
        kids += std::to_string(w.add("<< /Type /Page /Parent " + std::to_string(pages) +
                                     " 0 R /MediaBox [0 0 600 900] /Resources << /XObject << /Im0 " +
                                     std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(content) +
                                     " 0 R >>")) +
                " 0 R ";
    }
    w.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.write(path, catalog);
}

struct Library {
    std::string home;
    std::string cbz, textPdf, scanPdf;
    std::string pagesDir;  // the CBZ's pages as plain files, for the tools
    std::string cachedBook;  // a book whose pages are cached and whose file is then unreadable
};

std::string pageFile(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%03d.jpg", i);
    return name;
}

// The made books and every file made from them go when the program ends.
struct RemovedAtExit {
    std::string path;
    ~RemovedAtExit() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

const Library& library() {
    static RemovedAtExit folder;
    static const Library lib = [] {
        applyHostMallocSettings();  // the loader as the program runs it
        Library l;
        char pattern[] = "/tmp/kvbench-loader-XXXXXX";
        l.home = ::mkdtemp(pattern);
        folder.path = l.home;
        fnd::setHomeDirectory(l.home);
        fs::create_directories(l.home + "/Documents");
        fs::create_directories(l.home + "/Library/Caches");
        korvane::initGlobalPaths();
        fnd::UserDefaults::standard().resetForTesting();
        useDevice(kPhone);

        std::vector<std::string> jpegs;
        for (int i = 0; i < kDistinctPages; ++i) jpegs.push_back(comicPage(static_cast<unsigned>(i + 1)));

        l.pagesDir = l.home + "/pages";
        fs::create_directories(l.pagesDir);
        l.cbz = l.home + "/Documents/comic.cbz";
        zipFile zf = zipOpen64(l.cbz.c_str(), APPEND_STATUS_CREATE);
        for (int i = 0; i < kPages; ++i) {
            const std::string& data = jpegs[static_cast<std::size_t>(i % kDistinctPages)];
            zip_fileinfo zi{};
            zi.tmz_date.tm_year = 2020;
            zi.tmz_date.tm_mday = 1;
            zipOpenNewFileInZip64(zf, ("comic/" + pageFile(i)).c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
            zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
            zipCloseFileInZip(zf);
            std::ofstream(l.pagesDir + "/" + pageFile(i), std::ios::binary) << data;
        }
        zipClose(zf, nullptr);

        l.textPdf = l.home + "/Documents/text.pdf";
        writeTextPdf(l.textPdf);
        l.scanPdf = l.home + "/Documents/scan.pdf";
        writeScanPdf(l.scanPdf, jpegs);

        // Ten pages cached, then the book replaced by bytes no reader accepts, dated before them.
        l.cachedBook = l.home + "/Documents/cached.cbz";
        zf = zipOpen64(l.cachedBook.c_str(), APPEND_STATUS_CREATE);
        for (int i = 0; i < kDistinctPages; ++i) {
            zip_fileinfo zi{};
            zi.tmz_date.tm_year = 2020;
            zi.tmz_date.tm_mday = 1;
            zipOpenNewFileInZip64(zf, pageFile(i).c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
            zipWriteInFileInZip(zf, jpegs[static_cast<std::size_t>(i)].data(),
                                static_cast<unsigned>(jpegs[static_cast<std::size_t>(i)].size()));
            zipCloseFileInZip(zf);
        }
        zipClose(zf, nullptr);
        for (int i = 0; i < kDistinctPages; ++i) ImageLoader::initWithPath(l.cachedBook, i, 1)->createImage();
        std::ofstream(l.cachedBook, std::ios::binary | std::ios::trunc) << "no longer a book";
        fnd::setModificationDate(l.cachedBook, fnd::Date::now().addingTimeInterval(-3600));
        return l;
    }();
    return lib;
}

void removeCacheOf(const std::string& book) {
    if (auto dir = korvane::getCacheDirectoryOfPath(book)) fs::remove_all(*dir);
}

// Our loader: every page of the book, full page with thumbnail, from an empty cache each time, made
// as the cache generator makes them (makeCacheFiles).
void makeAllPages(benchmark::State& state, const std::string& book, const Device& device) {
    library();
    useDevice(device);
    std::int64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeCacheOf(book);
        korvane::ResourceCacheManager::releaseAllCache();
        state.ResumeTiming();
        for (int i = 0; i < kPages; ++i) {
            auto loader = ImageLoader::initWithPath(book, i, ImageLoader::kSizeFullPage);
            if (!loader->makeCacheFiles()) {
                state.SkipWithError("a page was not made");
                return;
            }
        }
        pages += kPages;
    }
    // The files are there, with the sizes asked for.
    const std::string first = *ImageLoader::getCachePath(book, 1, ImageLoader::kSizeFullPage);
    const std::string thumb = *ImageLoader::getCachePath(book, 1, ImageLoader::kSizeThumbnail);
    auto f = gfx::Image::probeFile(first), t = gfx::Image::probeFile(thumb);
    if (!f || !t) state.SkipWithError("cache files missing");
    else state.SetLabel(std::to_string(f->width) + "x" + std::to_string(f->height) + " + " + std::to_string(t->width) +
                        "x" + std::to_string(t->height));
    state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}

void BM_LoaderCBZ_Phone(benchmark::State& s) { makeAllPages(s, library().cbz, kPhone); }
void BM_LoaderCBZ_Tablet(benchmark::State& s) { makeAllPages(s, library().cbz, kTablet); }
void BM_LoaderTextPDF_Phone(benchmark::State& s) { makeAllPages(s, library().textPdf, kPhone); }
void BM_LoaderTextPDF_Tablet(benchmark::State& s) { makeAllPages(s, library().textPdf, kTablet); }
void BM_LoaderScanPDF_Phone(benchmark::State& s) { makeAllPages(s, library().scanPdf, kPhone); }
void BM_LoaderScanPDF_Tablet(benchmark::State& s) { makeAllPages(s, library().scanPdf, kTablet); }

// A command run once per iteration over all pages; out is emptied before each run.
void runTool(benchmark::State& state, const std::string& command, const std::string& out) {
    library();
    std::int64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        if (run(command) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        pages += kPages;
    }
    state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}

std::string threads(bool single, const char* variable) { return single ? std::string(variable) + "=1 " : ""; }

void imageMagick(benchmark::State& state, const Device& d, bool single) {
    const Library& l = library();
    const std::string out = l.home + "/im";
    const std::string command =
        "cd " + l.pagesDir + " && for f in p*.jpg; do " + threads(single, "MAGICK_THREAD_LIMIT") +
        "/usr/bin/convert $f -resize " + std::to_string(d.pageWidth) + "x" + std::to_string(d.pageHeight) +
        " -quality 80 -write " + out + "/f_$f -resize " + std::to_string(d.thumbWidth) + "x" +
        std::to_string(d.thumbHeight) + " -quality 70 " + out + "/t_$f || exit 1; done";
    runTool(state, command, out);
}

void vips(benchmark::State& state, const Device& d, bool single) {
    const Library& l = library();
    // vipsthumbnail writes beside its inputs: the full pages go to a folder of their own, from
    // which the thumbnails are made.
    const std::string out = l.home + "/vips";
    const std::string env = threads(single, "VIPS_CONCURRENCY");
    const std::string command = "cd " + l.pagesDir + " && " + env + "vipsthumbnail p*.jpg -s " +
                                std::to_string(d.pageWidth) + "x" + std::to_string(d.pageHeight) + " -o '" + out +
                                "/f_%s.jpg[Q=80]' && cd " + out + " && " + env + "vipsthumbnail f_*.jpg -s " +
                                std::to_string(d.thumbWidth) + "x" + std::to_string(d.thumbHeight) +
                                " -o 't_%s.jpg[Q=70]'";
    runTool(state, command, out);
}

void mutool(benchmark::State& state, const std::string& pdf, const Device& d) {
    const Library& l = library();
    const std::string out = l.home + "/mutool";
    const std::string command = "mutool draw -q -c rgb -o " + out + "/f%d.pnm -w " + std::to_string(d.pageWidth) +
                                " -h " + std::to_string(d.pageHeight) + " " + pdf + " 2>/dev/null && mutool draw -q -c rgb -o " +
                                out + "/t%d.pnm -w " + std::to_string(d.thumbWidth) + " -h " +
                                std::to_string(d.thumbHeight) + " " + pdf + " 2>/dev/null";
    runTool(state, command, out);
}

// Ours against mutool on the text PDF in the same iteration: counter ratio = our pages a second
// over mutool's (goal: 0.8 or more).
void oursOverMutool(benchmark::State& state, const Device& d) {
    const Library& l = library();
    useDevice(d);
    const std::string out = l.home + "/mutool";
    const std::string command = "mutool draw -q -c rgb -o " + out + "/f%d.pnm -w " + std::to_string(d.pageWidth) +
                                " -h " + std::to_string(d.pageHeight) + " " + l.textPdf + " 2>/dev/null && mutool draw -q -c rgb -o " +
                                out + "/t%d.pnm -w " + std::to_string(d.thumbWidth) + " -h " +
                                std::to_string(d.thumbHeight) + " " + l.textPdf + " 2>/dev/null";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        removeCacheOf(l.textPdf);
        korvane::ResourceCacheManager::releaseAllCache();
        fs::remove_all(out);
        fs::create_directories(out);
        auto start = kvbench::Clock::now();
        for (int i = 0; i < kPages; ++i) {
            if (!ImageLoader::initWithPath(l.textPdf, i, ImageLoader::kSizeFullPage)->createImage()) {
                state.SkipWithError("a page was not made");
                return;
            }
        }
        ours += kvbench::seconds(kvbench::Clock::now() - start);
        start = kvbench::Clock::now();
        if (run(command) != 0) {
            state.SkipWithError("mutool failed");
            return;
        }
        theirs += kvbench::seconds(kvbench::Clock::now() - start);
    }
    const double n = static_cast<double>(state.iterations()) * kPages;
    state.counters["ours_pages_per_s"] = n / ours;
    state.counters["mutool_pages_per_s"] = n / theirs;
    state.counters["ratio"] = theirs / ours;
}
void BM_LoaderTextPDFOverMutool_Phone(benchmark::State& s) { oursOverMutool(s, kPhone); }
void BM_LoaderTextPDFOverMutool_Tablet(benchmark::State& s) { oursOverMutool(s, kTablet); }

// Ours against vipsthumbnail on the CBZ in the same iteration, taking turns: counter ratio =
// vips's time over ours (goal: 3 or more), ratio_cpu the same in processor time (vips's threads
// included), which other work on the machine disturbs less.
void oursOverVips(benchmark::State& state, const Device& d) {
    const Library& l = library();
    useDevice(d);
    const std::string out = l.home + "/vips";
    const std::string command = "cd " + l.pagesDir + " && vipsthumbnail p*.jpg -s " + std::to_string(d.pageWidth) +
                                "x" + std::to_string(d.pageHeight) + " -o '" + out + "/f_%s.jpg[Q=80]' && cd " + out +
                                " && vipsthumbnail f_*.jpg -s " + std::to_string(d.thumbWidth) + "x" +
                                std::to_string(d.thumbHeight) + " -o 't_%s.jpg[Q=70]'";
    double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0;
    auto timeOurs = [&] {
        removeCacheOf(l.cbz);
        korvane::ResourceCacheManager::releaseAllCache();
        const auto start = kvbench::Clock::now();
        const double cpu = kvbench::cpuSeconds();
        for (int i = 0; i < kPages; ++i)
            if (!ImageLoader::initWithPath(l.cbz, i, ImageLoader::kSizeFullPage)->makeCacheFiles()) return false;
        ours += kvbench::seconds(kvbench::Clock::now() - start);
        oursCpu += kvbench::cpuSeconds() - cpu;
        return true;
    };
    auto timeVips = [&] {
        fs::remove_all(out);
        fs::create_directories(out);
        const auto start = kvbench::Clock::now();
        const double cpu = kvbench::childCpuSeconds();
        if (run(command) != 0) return false;
        theirs += kvbench::seconds(kvbench::Clock::now() - start);
        theirsCpu += kvbench::childCpuSeconds() - cpu;
        return true;
    };
    int turn = 0;
    for (auto _ : state) {
        // Whoever goes second finds the pages warm: take turns.
        const bool ok = turn++ % 2 == 0 ? timeOurs() && timeVips() : timeVips() && timeOurs();
        if (!ok) {
            state.SkipWithError("a page was not made");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations()) * kPages;
    state.counters["ours_pages_per_s"] = n / ours;
    state.counters["vips_pages_per_s"] = n / theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["ratio_cpu"] = theirsCpu / oursCpu;
}
void BM_LoaderCBZOverVips_Phone(benchmark::State& s) { oursOverVips(s, kPhone); }
void BM_LoaderCBZOverVips_Tablet(benchmark::State& s) { oursOverVips(s, kTablet); }

void BM_ImageMagickCBZ_Phone_1thread(benchmark::State& s) { imageMagick(s, kPhone, true); }
void BM_ImageMagickCBZ_Phone(benchmark::State& s) { imageMagick(s, kPhone, false); }
void BM_ImageMagickCBZ_Tablet_1thread(benchmark::State& s) { imageMagick(s, kTablet, true); }
void BM_VipsCBZ_Phone_1thread(benchmark::State& s) { vips(s, kPhone, true); }
void BM_VipsCBZ_Phone(benchmark::State& s) { vips(s, kPhone, false); }
void BM_VipsCBZ_Tablet_1thread(benchmark::State& s) { vips(s, kTablet, true); }
void BM_VipsCBZ_Tablet(benchmark::State& s) { vips(s, kTablet, false); }
void BM_MutoolTextPDF_Phone(benchmark::State& s) { mutool(s, library().textPdf, kPhone); }
void BM_MutoolTextPDF_Tablet(benchmark::State& s) { mutool(s, library().textPdf, kTablet); }
void BM_MutoolScanPDF_Phone(benchmark::State& s) { mutool(s, library().scanPdf, kPhone); }
void BM_MutoolScanPDF_Tablet(benchmark::State& s) { mutool(s, library().scanPdf, kTablet); }

// A cached page, as a screen asks for it (loadSync: a valid cache file is read at once, on the
// calling thread) and as made inside a creation (createImage, so with the crash marker written
// and cleared). Read from the cache file (the decoded-image cache emptied
// first) or from that cache's memory. The document itself no longer opens, so any page that
// arrives came from its cache file.
class Catcher : public korvane::ImageLoaderDelegate {
public:
    void imageLoaderDidLoadImage(const gfx::ImagePtr& image) override { this->image = image; }
    gfx::ImagePtr image;
};

void cachedPage(benchmark::State& state, bool loadSync, bool fromMemory) {
    const Library& l = library();
    useDevice(kPhone);
    int i = 0;
    for (auto _ : state) {
        if (!fromMemory) {
            state.PauseTiming();
            korvane::ResourceCacheManager::releaseAllCache();
            state.ResumeTiming();
        }
        auto loader = ImageLoader::initWithPath(l.cachedBook, i++ % kDistinctPages, ImageLoader::kSizeFullPage);
        gfx::ImagePtr image;
        if (loadSync) {
            Catcher catcher;
            loader->setDelegate(&catcher);
            loader->loadSync();
            image = catcher.image;
        } else {
            image = loader->createImage();
        }
        if (!image || loader->numberOfPages() != 0) {
            state.SkipWithError("not served from the cache file");
            return;
        }
        benchmark::DoNotOptimize(image);
    }
    state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_CachedPage_LoadSync_FromFile(benchmark::State& s) { cachedPage(s, true, false); }
void BM_CachedPage_LoadSync_FromMemory(benchmark::State& s) { cachedPage(s, true, true); }
void BM_CachedPage_CreateImage_FromFile(benchmark::State& s) { cachedPage(s, false, false); }

// A PDF page that is one image of 22500 x 33300 pixels (a scanned poster), made by the loader as
// the cache generator would: a baseline JPEG is decoded at the size shown; a progressive one
// would hold every coefficient (4.4 GB) and leaves the page to its placeholder. The same
// baseline JPEG as a CBZ page is the reference. Counter peak_MB: the peak resident memory while
// the page is made; base_MB: resident before.
void hugeImagePage(benchmark::State& state, bool pdf, bool progressive) {
    const Library& l = library();
    useDevice(kPhone);
    const std::string jpeg = kvtest::flatGreyJpeg(22500, 33300, progressive);
    const std::string book = l.home + "/Documents/huge" + (progressive ? "-progressive" : "") + (pdf ? ".pdf" : ".cbz");
    if (pdf) {
        PdfWriter w;
        const int catalog = w.reserve(), pages = w.reserve();
        const int image = w.add(stream("/Type /XObject /Subtype /Image /Width 22500 /Height 33300 /ColorSpace "
                                       "/DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                       jpeg));
        const int content = w.add(stream("", "q 600 0 0 888 0 0 cm /Im0 Do Q"));
        const int page = w.add("<< /Type /Page /Parent " + std::to_string(pages) +
                               " 0 R /MediaBox [0 0 600 888] /Resources << /XObject << /Im0 " + std::to_string(image) +
                               " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
        w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
        w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
        w.write(book, catalog);
    } else {
        zipFile zf = zipOpen64(book.c_str(), APPEND_STATUS_CREATE);
        zip_fileinfo zi{};
        zipOpenNewFileInZip64(zf, "poster.jpg", &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
        zipWriteInFileInZip(zf, jpeg.data(), static_cast<unsigned>(jpeg.size()));
        zipCloseFileInZip(zf);
        zipClose(zf, nullptr);
    }
    double base = 0, peak = 0;
    bool made = false;
    for (auto _ : state) {
        state.PauseTiming();
        removeCacheOf(book);
        korvane::ResourceCacheManager::releaseAllCache();
        base = kvbench::statusMB("VmRSS:");
        kvbench::resetPeak();
        state.ResumeTiming();
        made = ImageLoader::initWithPath(book, 0, ImageLoader::kSizeFullPage)->createImage() != nullptr;
        state.PauseTiming();
        peak = std::max(peak, kvbench::statusMB("VmHWM:"));
        state.ResumeTiming();
    }
    state.counters["base_MB"] = base;
    state.counters["peak_MB"] = peak;
    state.SetLabel(made ? "page made" : "placeholder (refused)");
}
void BM_HugeImage_PDF_Baseline(benchmark::State& s) { hugeImagePage(s, true, false); }
void BM_HugeImage_PDF_Progressive(benchmark::State& s) { hugeImagePage(s, true, true); }
void BM_HugeImage_CBZ_Baseline(benchmark::State& s) { hugeImagePage(s, false, false); }

// A first launch over a library of comics: every book's first page made into its three cache
// files (full page, thumbnail, small cover) as the cache generator makes them (makeCacheFiles),
// on a phone at screen scale 2. Half the books open on a 1024 x 768 spread, half on a 1600 x
// 2400 page. Against vips making the same three files at the same sizes from the same pages (as
// plain files): one vipsthumbnail call per file. Counter ratio = vips's time over ours (goal: 1.5 or more). Most of
// those calls' time is vips starting, so ratio_one_pass compares with the strongest form too: one
// vipsthumbnail call per kind of file and size, over all the pages that share it. The rounds take
// turns at going first; ratio_worst_round and ratio_one_pass_worst_round are the lowest round's.
constexpr int kCoverBooks = 60;

struct CoverLibrary {
    std::vector<std::string> books, pages;  // the books, and their first pages as plain files
};

const CoverLibrary& coverLibrary() {
    static const CoverLibrary lib = [] {
        const Library& l = library();
        CoverLibrary c;
        fs::create_directories(l.home + "/Documents/covers");
        fs::create_directories(l.home + "/coverpages");
        const std::string spread = comicPage(41), tall = comicPage(42);
        // The spread: the comic page's JPEG decoded and made 1024 x 768.
        auto decoded = gfx::Image::decode(fnd::Data(spread.begin(), spread.end()));
        const fnd::Data small = decoded->scaled(1024, 768, gfx::InterpolationQuality::Medium)->encodeJPEG(0.85);
        auto tallImage = gfx::Image::decode(fnd::Data(tall.begin(), tall.end()));
        const fnd::Data big = tallImage->scaled(1600, 2400, gfx::InterpolationQuality::Medium)->encodeJPEG(0.85);
        for (int i = 0; i < kCoverBooks; ++i) {
            const fnd::Data& page = i % 2 ? big : small;
            const std::string name = "book" + std::to_string(i);
            const std::string book = l.home + "/Documents/covers/" + name + ".cbz";
            zipFile zf = zipOpen64(book.c_str(), APPEND_STATUS_CREATE);
            zip_fileinfo zi{};
            zipOpenNewFileInZip64(zf, "p000.jpg", &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
            zipWriteInFileInZip(zf, page.data(), static_cast<unsigned>(page.size()));
            zipCloseFileInZip(zf);
            zipClose(zf, nullptr);
            const std::string plain = l.home + "/coverpages/" + name + ".jpg";
            std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(page.data()),
                                                         static_cast<std::streamsize>(page.size()));
            c.books.push_back(book);
            c.pages.push_back(plain);
        }
        return c;
    }();
    return lib;
}

void BM_FirstLaunchCoversOverVips(benchmark::State& state) {
    const CoverLibrary& c = coverLibrary();
    const Library& l = library();
    useDevice(kPhone, 2.0);
    const std::string out = l.home + "/vipscovers";
    // Every book's three files from an empty cache; false when one was not made.
    auto makeCovers = [&] {
        for (const std::string& book : c.books) removeCacheOf(book);
        korvane::ResourceCacheManager::releaseAllCache();
        for (const std::string& book : c.books)
            if (!ImageLoader::initWithPath(book, 0, ImageLoader::kSizeFullPage)->makeCacheFiles()) return false;
        return true;
    };
    // Once untimed: vips is asked for the sizes our files came out at.
    if (!makeCovers()) {
        state.SkipWithError("a cover was not made");
        return;
    }
    std::string script = "set -e; cd " + out + "; ";
    std::map<std::string, std::string> passes;  // a vipsthumbnail call's options -> its pages
    for (std::size_t i = 0; i < c.books.size(); ++i) {
        auto f = gfx::Image::probeFile(*ImageLoader::getCachePath(c.books[i], 0, ImageLoader::kSizeFullPage));
        auto t = gfx::Image::probeFile(*ImageLoader::getCachePath(c.books[i], 0, ImageLoader::kSizeThumbnail));
        auto s = gfx::Image::probeFile(*ImageLoader::getCachePath(c.books[i], 0, ImageLoader::kSizeSmallCover));
        if (!f || !t || !s) {
            state.SkipWithError("cover files missing");
            return;
        }
        const std::string n = std::to_string(i), in = c.pages[i];
        script += "vipsthumbnail " + in + " -s " + std::to_string(f->width) + "x" + std::to_string(f->height) +
                  " -o " + out + "/f" + n + ".jpg[Q=80]; vipsthumbnail " + in + " -s " + std::to_string(t->width) +
                  "x" + std::to_string(t->height) + " -o " + out + "/t" + n + ".jpg[Q=70]; vipsthumbnail " + in +
                  " -s " + std::to_string(s->width) + "x" + std::to_string(s->height) + "! -o " + out + "/ts" + n +
                  ".jpg[Q=70]; ";
        const std::string f_ = std::to_string(f->width) + "x" + std::to_string(f->height);
        const std::string t_ = std::to_string(t->width) + "x" + std::to_string(t->height);
        const std::string s_ = std::to_string(s->width) + "x" + std::to_string(s->height);
        passes[" -s " + f_ + " -o " + out + "/f_" + f_ + "_%s.jpg[Q=80]"] += " " + in;
        passes[" -s " + t_ + " -o " + out + "/t_" + t_ + "_%s.jpg[Q=70]"] += " " + in;
        passes[" -s " + s_ + "! -o " + out + "/ts_" + s_ + "_%s.jpg[Q=70]"] += " " + in;
    }
    std::string batched = "set -e; ";
    for (const auto& [options, pages] : passes) batched += "vipsthumbnail" + pages + options + "; ";

    // Each adds its time to `seconds`; false when it failed. vips writes into an empty folder.
    auto timeOurs = [&](double& seconds) {
        const auto began = kvbench::Clock::now();
        if (!makeCovers()) return false;
        seconds = kvbench::seconds(kvbench::Clock::now() - began);
        return true;
    };
    auto timeVips = [&](const std::string& commands, double& seconds) {
        fs::remove_all(out);
        fs::create_directories(out);
        const auto began = kvbench::Clock::now();
        if (run(commands) != 0) return false;
        seconds = kvbench::seconds(kvbench::Clock::now() - began);
        return true;
    };
    double ours = 0, theirs = 0, onePass = 0;
    double worst = std::numeric_limits<double>::infinity(), worstOnePass = worst;
    int round = 0;
    for (auto _ : state) {
        double o = 0, t = 0, p = 0;
        // Whoever goes first may find the pages colder: take turns.
        const bool oursFirst = round++ % 2 == 0;
        bool ok = !oursFirst || timeOurs(o);
        ok = ok && timeVips(script, t) && timeVips(batched, p);
        ok = ok && (oursFirst || timeOurs(o));
        if (!ok) {
            state.SkipWithError("a cover was not made, or vipsthumbnail failed");
            return;
        }
        ours += o, theirs += t, onePass += p;
        worst = std::min(worst, t / o);
        worstOnePass = std::min(worstOnePass, p / o);
    }
    const double n = static_cast<double>(state.iterations()) * kCoverBooks;
    state.counters["ours_books_per_s"] = n / ours;
    state.counters["vips_books_per_s"] = n / theirs;
    state.counters["vips_one_pass_books_per_s"] = n / onePass;
    state.counters["ratio"] = theirs / ours;
    state.counters["ratio_one_pass"] = onePass / ours;
    state.counters["ratio_worst_round"] = worst;
    state.counters["ratio_one_pass_worst_round"] = worstOnePass;
    useDevice(kPhone);
}

// The crash marker alone: written to disk before a page and cleared after it.
void BM_CrashMarker(benchmark::State& state) {
    const Library& l = library();
    for (auto _ : state) {
        ImageLoader::beginCreatingImage(l.cbz, 1);
        ImageLoader::endCreatingImage();
    }
}

}  // namespace

BENCHMARK(BM_LoaderCBZ_Phone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImageMagickCBZ_Phone_1thread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ImageMagickCBZ_Phone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_VipsCBZ_Phone_1thread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VipsCBZ_Phone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoaderCBZ_Tablet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImageMagickCBZ_Tablet_1thread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_VipsCBZ_Tablet_1thread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VipsCBZ_Tablet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoaderCBZOverVips_Phone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_LoaderCBZOverVips_Tablet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_LoaderTextPDF_Phone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MutoolTextPDF_Phone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoaderTextPDF_Tablet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MutoolTextPDF_Tablet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoaderTextPDFOverMutool_Phone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoaderTextPDFOverMutool_Tablet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoaderScanPDF_Phone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MutoolScanPDF_Phone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoaderScanPDF_Tablet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MutoolScanPDF_Tablet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CachedPage_LoadSync_FromFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CachedPage_LoadSync_FromMemory)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CachedPage_CreateImage_FromFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CrashMarker)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FirstLaunchCoversOverVips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HugeImage_PDF_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HugeImage_PDF_Progressive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HugeImage_CBZ_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

