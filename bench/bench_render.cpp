// The page renderer (PDFImage) drawing whole pages into page-size images, against MuPDF called
// directly and against the pdf layer alone (same pixel size, antialias and pixel format), and
// against poppler's pdftoppm, on documentation PDFs that Debian ships and on a made comic-like
// PDF (one 2000 x 3000 JPEG per page).
//
// Sizes: the tablet page image at screen scale 2 (768 x 1024 points, 1536 x 2048 pixels, no
// oversampling), and the phone page image at scale 1 (480 x 720 points, drawn at twice the size
// and halved). Pages cycle through the first kPages of each document.
//
// "warm": the document is open and the page loaded, only the drawing is timed.
// "request": one page request as the loader makes it: the document from the resource cache,
// the page loaded and drawn. "cold": the same with the cache emptied first, so the document is
// opened again, as a MuPDF or pdftoppm run that starts from the file.
// pdftoppm runs once per page (one process per request) and once per batch of kPages; our batch
// is kPages requests starting from an empty cache.
// For comparison only: MuPDF without its image prescaling, and a bare TurboJPEG decode of one
// comic page's JPEG.
#include <benchmark/benchmark.h>
#include <mupdf/fitz.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "engine/ImageUtil.h"
#include "engine/PDFImage.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/DeviceFacts.h"
#include "gfx/Image.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "pdf/Render.h"

// The process environment, handed to posix_spawnp so that pdftoppm runs with the same variables
// (PATH among them) as the bench.
extern char** environ;

namespace fs = std::filesystem;
using korvane::PDFImage;

namespace {

// Each document gives at most its first kPages pages, and the loops cycle through them by index
// modulo that count: with 8 pages, the ninth iteration draws the first page again.
constexpr int kPages = 8;

// A device to draw for. useDevice installs its idiom and screen scale, and its size in points goes
// to the renderer, to PDFImage::oversampling and, through rendererSizes, to MuPDF, the pdf layer
// and pdftoppm.
struct Target {
    const char* name;
    bool tablet;
    double scale;
    int width, height;  // points
};
// tablet2x is 768 x 1024 points at scale 2, so 1536 x 2048 pixels. phone1x is 480 x 720 points at
// scale 1.
const Target kTargets[] = {{"tablet2x", true, 2.0, 768, 1024}, {"phone1x", false, 1.0, 480, 720}};

// Starts from the current device facts and changes only idiom and screen scale, so every other
// fact keeps its value. The renderer paths call it before any oversampling is computed or any
// PDFImage is made.
void useDevice(const Target& t) {
    fnd::DeviceFacts f = fnd::deviceFacts();
    f.idiom = t.tablet ? fnd::DeviceFacts::Idiom::Pad : fnd::DeviceFacts::Idiom::Phone;
    f.screenScale = t.scale;
    fnd::setDeviceFacts(f);
}

// One scratch directory per process, named after the pid. The static initializer creates it on the
// first call only. The atexit handler rebuilds the path instead of capturing it, because only a
// lambda without captures converts to the plain function pointer atexit takes.
fs::path scratch() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kv-bench-render-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("kv-bench-render-" + std::to_string(getpid())), ec);
        });
        return d;
    }();
    return dir;
}

// A 2000 x 3000 opaque picture cut into 1000 x 1000 panels, two across and three down, giving
// panel indexes 0 to 5. Each panel has 12-pixel dark borders, dark diagonal strokes and a gradient
// fill, with seeded grain of -6 to 6 so the JPEG has detail to encode. The same seed always gives
// the same pixels.
fnd::Data comicJPEG(unsigned seed) {
    const int w = 2000, h = 3000;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grain(-6, 6);
    auto clamp = [](int v) { return std::uint32_t(std::clamp(v, 0, 255)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Example: x = 1500, y = 2100 gives panel 2 * 2 + 1 = 5, px0 = 500 and py0 = 100.
            int panel = (y / 1000) * 2 + x / 1000, px0 = x % 1000, py0 = y % 1000;
            bool ink = px0 < 12 || px0 >= 988 || py0 < 12 || py0 >= 988 || (x / 9 + y / 4) % 113 == 0;
            int n = grain(rng);
            // For that pixel (not ink), r = 80 + 150 + 8 = 238, g = 140 + 75 - 5 = 210 and b = 200
            // - 125 = 75, before grain and clamping.
            int r = ink ? 10 : 80 + panel * 30 + py0 / 12, g = ink ? 10 : 140 + panel * 15 - py0 / 20,
                b = ink ? 10 : 200 - panel * 25;
            // Packed as alpha, red, green, blue from the high byte down, with alpha always 0xFF.
            // The shifts bind tighter than the ors, and clamp keeps each channel in 0..255 after
            // the grain is added.
            p[std::size_t(y) * w + x] = 0xFF000000u | clamp(r + n) << 16 | clamp(g + n) << 8 | clamp(b + n);
        }
    // The row stride is 4 bytes per pixel, and the JPEG is encoded at quality 0.85.
    return gfx::Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4, 1, false)->encodeJPEG(0.85);
}

// Pages of 1000 x 1500 points, each one JPEG over the whole page; then empty Letter pages.
std::string comicPdf(int pages, int blankPages = 0) {
    // The PDF is built in memory as one string. offsets records the byte position of each object
    // for the xref table.
    std::string out = "%PDF-1.7\n";
    std::vector<long> offsets;
    // An object's number is offsets.size() after the push. Objects must therefore be appended in
    // exactly the order the references assume: 1 the catalog, 2 the page tree, then three per
    // page.
    auto object = [&](const std::string& body) {
        offsets.push_back(long(out.size()));
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // Page i takes objects 3 + 3i (the page), 4 + 3i (its image) and 5 + 3i (its contents). For i
    // = 1 that is page object 6, image 7 and contents 8.
    for (int i = 0; i < pages + blankPages; ++i) kids += std::to_string(3 + i * 3) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages + blankPages) + " >>");
    // Scales the image's unit square to 1000 x 1500 points, filling the MediaBox exactly.
    const std::string content = "q 1000 0 0 1500 0 0 cm /Im0 Do Q";
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + i * 3;
        fnd::Data jpeg = comicJPEG(unsigned(i));
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1500] /Resources << /XObject << /Im0 " +
               std::to_string(page + 1) + " 0 R >> >> /Contents " + std::to_string(page + 2) + " 0 R >>");
        // The JPEG bytes go in unchanged under DCTDecode. /Length is their exact byte count.
        object("<< /Type /XObject /Subtype /Image /Width 2000 /Height 3000 /ColorSpace /DeviceRGB "
               "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
               std::to_string(jpeg.size()) + " >>\nstream\n" + std::string(jpeg.begin(), jpeg.end()) + "\nendstream");
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    // Blank pages keep the three-object pattern so the Kids numbers stay right. The empty middle
    // dictionary only fills the slot the image takes on picture pages.
    for (int i = pages; i < pages + blankPages; ++i) {
        const int page = 3 + i * 3;
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 2) + " 0 R >>");
        object("<< >>");
        object("<< /Length 0 >>\nstream\n\nendstream");
    }
    const long xref = long(out.size());
    // The table starts with the free entry for object 0, so /Size is the object count plus one.
    // Each entry line is 20 bytes: a ten-digit offset, a five-digit generation, the n flag and the
    // line end.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (long off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Returns true only when gzread ended with 0 (end of data, not an error) and every write
// succeeded. On failure the caller skips that document.
bool gunzip(const fs::path& from, const fs::path& to) {
    gzFile in = gzopen(from.c_str(), "rb");
    if (!in) return false;
    std::ofstream out(to, std::ios::binary);
    char buf[1 << 16];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) out.write(buf, n);
    gzclose(in);
    return n == 0 && out.good();
}

struct Input {
    std::string name;
    fs::path path;
};

// Debian documentation PDFs that are present, and the comic.
const std::vector<Input>& inputs() {
    // Built once, on the first call: the listed documents that exist on this machine, with gzipped
    // ones unpacked into scratch, then the generated 4-page comic and the 8 blank Letter pages. A
    // document that is absent or fails to unpack is left out, and the registered benchmark then
    // skips with "not installed".
    static const std::vector<Input> list = [] {
        std::vector<Input> v;
        const std::pair<const char*, const char*> docs[] = {
            {"tasn1", "/usr/share/doc/libtasn1-doc/libtasn1.pdf"},
            {"mime-info", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"},
            {"valgrind", "/usr/share/doc/valgrind/valgrind_manual.pdf.gz"},
            {"nettle", "/usr/share/doc/nettle-dev/nettle.pdf.gz"},
        };
        for (auto [name, p] : docs) {
            fs::path path = p;
            if (!fs::exists(path)) continue;
            if (path.extension() == ".gz") {
                fs::path plain = scratch() / (std::string(name) + ".pdf");
                if (!gunzip(path, plain)) continue;
                path = plain;
            }
            v.push_back({name, path});
        }
        fs::path comic = scratch() / "comic.pdf";
        std::ofstream(comic, std::ios::binary) << comicPdf(4);
        v.push_back({"comic", comic});
        // Empty Letter pages: what is left is the fixed cost of a draw.
        fs::path blank = scratch() / "blank.pdf";
        std::ofstream(blank, std::ios::binary) << comicPdf(0, 8);
        v.push_back({"blank", blank});
        return v;
    }();
    return list;
}

// Opens the document anew on each call. Returns 0 if it cannot be opened, otherwise the smaller of
// kPages and its page count.
int pagesOf(const Input& in) {
    auto doc = pdf::Document::open(in.path);
    return doc ? std::min(kPages, doc->pageCount()) : 0;
}

// The pixel sizes the renderer draws the pages at (before any halving), so both draw the same;
// with `final`, the sizes of the images it hands out.
std::vector<std::pair<int, int>> rendererSizes(const Input& in, const Target& t, bool final = false) {
    // Draws each page once with the same oversampling the renderer uses and reads the pixel size.
    // MuPDF and the pdf layer then draw exactly what the renderer drew. With final, the size is
    // halved o.halvings times as the handed-out image is; integer halving rounds down, so 1537
    // becomes 768.
    useDevice(t);
    const auto o = PDFImage::oversampling(korvane::Preferences::getAntialiasQuality(), t.width, t.height, t.scale);
    auto doc = pdf::Document::open(in.path);
    PDFImage sizer(in.path.string(), t.width, t.height, gfx::InterpolationQuality::High);
    std::vector<std::pair<int, int>> sizes;
    for (int p = 1; p <= pagesOf(in); ++p) {
        gfx::ImagePtr probe = sizer.createImageByPDFPage(*doc->page(p), gfx::Rect::zero(), int(o.width), int(o.height));
        int w = probe->pixelWidth(), h = probe->pixelHeight();
        for (int i = 0; final && i < o.halvings; ++i) w /= 2, h /= 2;
        sizes.emplace_back(w, h);
    }
    return sizes;
}

// ---- our renderer ----

void rendererWarm(benchmark::State& state, const Input& in, const Target& t) {
    // Warm: the document and pages are loaded before the loop. Only createImageByPDFPage and the
    // halvings (each through createSuperSampleImage) are timed.
    useDevice(t);
    auto doc = pdf::Document::open(in.path);
    if (!doc) return state.SkipWithError("cannot open");
    PDFImage renderer(in.path.string(), t.width, t.height, gfx::InterpolationQuality::High);
    const int n = pagesOf(in);
    std::vector<std::shared_ptr<pdf::Page>> pages;
    for (int i = 1; i <= n; ++i) pages.push_back(doc->page(i));
    const auto o = PDFImage::oversampling(korvane::Preferences::getAntialiasQuality(), t.width, t.height, t.scale);
    std::int64_t pixels = 0;
    int i = 0;
    for (auto _ : state) {
        // pages holds page 1 at index 0, since doc->page numbers from 1.
        gfx::ImagePtr image = renderer.createImageByPDFPage(*pages[std::size_t(i++ % n)], gfx::Rect::zero(),
                                                            int(o.width), int(o.height));
        // The loop stops at the first null image, which is then reported as "no image".
        for (int h = 0; h < o.halvings && image; ++h) image = korvane::ImageUtil::createSuperSampleImage(image);
        if (!image) return state.SkipWithError("no image");
        pixels += std::int64_t(image->pixelWidth()) * image->pixelHeight();
        benchmark::DoNotOptimize(image);
    }
    // The mean pixel count of the final image per iteration.
    state.counters["px/page"] = double(pixels) / double(state.iterations());
}

// One request per iteration: a fresh PDFImage and getPageUIImage with a 0-based page index. With
// cold, the resource cache is emptied inside the timed loop, so the document is opened again each
// time.
void rendererRequest(benchmark::State& state, const Input& in, const Target& t, bool cold) {
    useDevice(t);
    const int n = pagesOf(in);
    if (!n) return state.SkipWithError("cannot open");
    int i = 0;
    for (auto _ : state) {
        if (cold) korvane::ResourceCacheManager::releaseAllCache();
        PDFImage renderer(in.path.string(), t.width, t.height, gfx::InterpolationQuality::High);
        gfx::ImagePtr image = renderer.getPageUIImage(i++ % n);
        if (!image) return state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
    }
}

// ---- the pdf layer alone, into a white buffer of the renderer's size ----

void layerWarm(benchmark::State& state, const Input& in, const Target& t) {
    // The renderer's sizes before any halving, so the layer draws the same pixel count. The buffer
    // is allocated and filled with 0xFF (opaque white) inside the loop, so that work is timed too.
    auto sizes = rendererSizes(in, t);
    auto doc = pdf::Document::open(in.path);
    if (!doc || sizes.empty()) return state.SkipWithError("cannot open");
    struct Job {
        std::shared_ptr<pdf::Page> page;
        int w, h;
        gfx::AffineTransform transform;
    };
    std::vector<Job> jobs;
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        auto page = doc->page(int(p) + 1);
        const auto [w, h] = sizes[p];
        // Maps the crop box into a rect the size of the rotated box, then scales that rect to w x
        // h pixels, in x and y independently.
        gfx::Size box = PDFImage::rotatedBoxSize(*page);
        gfx::AffineTransform fit = gfx::AffineTransform::concat(
            page->drawingTransform(pdf::Box::Crop, gfx::Rect(0, 0, box.width, box.height), 0, true),
            gfx::AffineTransform::makeScale(w / box.width, h / box.height));
        jobs.push_back({page, w, h, fit});
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const Job& j = jobs[i++ % jobs.size()];
        std::vector<std::uint8_t> px(std::size_t(j.w) * j.h * 4, 0xFF);
        if (!pdf::renderPage(*j.page, j.transform, px.data(), j.w, j.h, std::size_t(j.w) * 4, 8))
            return state.SkipWithError("render failed");
        benchmark::DoNotOptimize(px.data());
    }
}

// ---- MuPDF directly ----

struct Fitz {
    // One MuPDF context shared by every MuPDF benchmark. It uses the default store size, silences
    // warnings and errors, and sets antialias level 8.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    Fitz() {
        fz_register_document_handlers(ctx);
        fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
        fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
        fz_set_aa_level(ctx, 8);
    }
    ~Fitz() { fz_drop_context(ctx); }
};
// Function-local static: created on first use and dropped at program exit.
Fitz& fitz() {
    static Fitz f;
    return f;
}

// fz_try and fz_catch jump back with setjmp and longjmp. fz_var keeps doc's value valid across the
// jump, and any error gives null.
fz_document* fitzOpen(fz_context* ctx, const char* path) {
    fz_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx) { doc = fz_open_document(ctx, path); }
    fz_catch(ctx) { doc = nullptr; }
    return doc;
}

// MuPDF numbers pages from 0, so page k here is the renderer's page k + 1.
fz_page* fitzLoad(fz_context* ctx, fz_document* doc, int number) {
    fz_page* page = nullptr;
    fz_var(page);
    fz_try(ctx) { page = fz_load_page(ctx, doc, number); }
    fz_catch(ctx) { page = nullptr; }
    return page;
}

// The page fitted to w x h, white, premultiplied BGRA: what the renderer produces.
bool fitzDraw(fz_context* ctx, fz_page* page, int w, int h) {
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    int ok = 1;
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx) {
        fz_rect b = fz_bound_page(ctx, page);
        fz_matrix ctm = fz_scale(float(w) / (b.x1 - b.x0), float(h) / (b.y1 - b.y0));
        pix = fz_new_pixmap(ctx, fz_device_bgr(ctx), w, h, nullptr, 1);
        fz_clear_pixmap_with_value(ctx, pix, 0xFF);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, page, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

// Pages are loaded once before the loop, so only fitzDraw is timed. k indexes both pages and
// sizes.
void mupdfWarm(benchmark::State& state, const Input& in, const Target& t) {
    fz_context* ctx = fitz().ctx;
    auto sizes = rendererSizes(in, t);
    fz_document* doc = fitzOpen(ctx, in.path.c_str());
    if (!doc || sizes.empty()) return state.SkipWithError("cannot open");
    std::vector<fz_page*> pages;
    for (std::size_t p = 0; p < sizes.size(); ++p) pages.push_back(fitzLoad(ctx, doc, int(p)));
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % sizes.size();
        if (!fitzDraw(ctx, pages[k], sizes[k].first, sizes[k].second)) return state.SkipWithError("draw failed");
    }
    for (fz_page* p : pages) fz_drop_page(ctx, p);
    fz_drop_document(ctx, doc);
}

// MuPDF told not to rescale images before painting them (it then samples them while painting):
// what the pdf layer could save on image pages.
void mupdfRequestNoPrescale(benchmark::State& state, const Input& in, const Target& t) {
    fz_context* ctx = fitz().ctx;
    // A scale callback that returns 0 stops MuPDF rescaling images before it paints them. It is
    // reset after the loop because the context is shared with the other MuPDF benchmarks.
    fz_tune_image_scale(ctx, [](void*, int, int, int, int) { return 0; }, nullptr);
    auto sizes = rendererSizes(in, t);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % sizes.size();
        fz_document* doc = fitzOpen(ctx, in.path.c_str());
        fz_page* page = doc ? fitzLoad(ctx, doc, int(k)) : nullptr;
        const bool ok = page && fitzDraw(ctx, page, sizes[k].first, sizes[k].second);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
        if (!ok) return state.SkipWithError("draw failed");
    }
    fz_tune_image_scale(ctx, nullptr, nullptr);
}

// The floor under a comic page: decoding its JPEG alone with TurboJPEG.
void jpegOnly(benchmark::State& state, const Input&, const Target&) {
    // Encoded once, outside the loop, so only the decode is timed. Seed 1 is the image of the
    // comic's second page, since comicPdf seeds each page with its index.
    const fnd::Data jpeg = comicJPEG(1);
    for (auto _ : state) benchmark::DoNotOptimize(gfx::Image::decode(jpeg));
}

void mupdfRequest(benchmark::State& state, const Input& in, const Target& t) {
    fz_context* ctx = fitz().ctx;
    auto sizes = rendererSizes(in, t);
    if (sizes.empty()) return state.SkipWithError("cannot open");
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % sizes.size();
        // Open, load, draw and drop all sit in the timed loop, as for a run from the file. The
        // drops run before the check, so a failed iteration still releases what it opened.
        fz_document* doc = fitzOpen(ctx, in.path.c_str());
        fz_page* page = doc ? fitzLoad(ctx, doc, int(k)) : nullptr;
        const bool ok = page && fitzDraw(ctx, page, sizes[k].first, sizes[k].second);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
        if (!ok) return state.SkipWithError("draw failed");
    }
}

// ---- poppler ----

bool run(const std::vector<std::string>& args) {
    // argv points into the callers' strings, which outlive the spawn, and ends with the null
    // pointer execvp-style calls need. Success means the spawn worked and the child exited
    // normally with status 0. A missing pdftoppm fails the spawn.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One page per process, or all kPages in one, written as PPM (the cheapest output it has).
void poppler(benchmark::State& state, const Input& in, const Target& t, bool batch) {
    // final sizes, because pdftoppm does no halving and must produce the handed-out size. A batch
    // asks for the first page's size for every page. The output prefix is the same on every run,
    // so each run overwrites the last one's files.
    auto sizes = rendererSizes(in, t, true);
    if (sizes.empty()) return state.SkipWithError("cannot open");
    const std::string out = (scratch() / "ppm").string();
    const int n = int(sizes.size());
    int i = 0;
    for (auto _ : state) {
        // Per page, the pages 1..n are cycled with first == last. A batch draws 1..n in one
        // process.
        const int first = batch ? 1 : i++ % n + 1, last = batch ? n : first;
        if (!run({"pdftoppm", "-f", std::to_string(first), "-l", std::to_string(last), "-scale-to-x",
                  std::to_string(sizes[std::size_t(first - 1)].first), "-scale-to-y",
                  std::to_string(sizes[std::size_t(first - 1)].second), in.path.string(), out}))
            return state.SkipWithError("pdftoppm failed (poppler-utils missing?)");
    }
    if (batch) state.counters["pages"] = n;
}

// The cache is emptied once per iteration, then the n requests run one after another, each with a
// fresh PDFImage, as the header's batch describes.
void rendererBatch(benchmark::State& state, const Input& in, const Target& t) {
    useDevice(t);
    const int n = pagesOf(in);
    if (!n) return state.SkipWithError("cannot open");
    for (auto _ : state) {
        korvane::ResourceCacheManager::releaseAllCache();
        for (int p = 0; p < n; ++p) {
            PDFImage renderer(in.path.string(), t.width, t.height, gfx::InterpolationQuality::High);
            gfx::ImagePtr image = renderer.getPageUIImage(p);
            if (!image) return state.SkipWithError("no image");
            benchmark::DoNotOptimize(image);
        }
    }
    state.counters["pages"] = n;
}

// Registers every benchmark at static initialization as "what/input/target". input() looks the
// name up through inputs() only when a benchmark runs, so files are unpacked and generated inside
// the run. t is captured by reference into the static kTargets, which lives as long as the
// program.
const bool registered = [] {
    // Inputs are made on first use, inside the run, not here.
    static const char* names[] = {"tasn1", "mime-info", "valgrind", "nettle", "comic", "blank"};
    for (const char* name : names) {
        auto input = [name]() -> const Input* {
            for (const Input& in : inputs())
                if (in.name == name) return &in;
            return nullptr;
        };
        for (const Target& t : kTargets) {
            auto add = [&](const std::string& what, void (*fn)(benchmark::State&, const Input&, const Target&)) {
                benchmark::RegisterBenchmark((what + "/" + name + "/" + t.name).c_str(),
                                             [input, fn, &t](benchmark::State& s) {
                                                 const Input* in = input();
                                                 if (!in) return s.SkipWithError("not installed");
                                                 fn(s, *in, t);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            };
            add("renderer_warm", rendererWarm);
            add("mupdf_warm", mupdfWarm);
            add("layer_warm", layerWarm);
            add("renderer_request", [](benchmark::State& s, const Input& in, const Target& tt) { rendererRequest(s, in, tt, false); });
            add("renderer_cold", [](benchmark::State& s, const Input& in, const Target& tt) { rendererRequest(s, in, tt, true); });
            add("mupdf_cold", mupdfRequest);
            add("mupdf_noprescale_cold", mupdfRequestNoPrescale);
            // Added only once, for the comic on the tablet target, since the decode depends on
            // neither the input nor the device.
            if (std::string(name) == "comic" && &t == &kTargets[0]) add("tj_decode", jpegOnly);
            add("pdftoppm_cold", [](benchmark::State& s, const Input& in, const Target& tt) { poppler(s, in, tt, false); });
            add("renderer_batch", rendererBatch);
            add("pdftoppm_batch", [](benchmark::State& s, const Input& in, const Target& tt) { poppler(s, in, tt, true); });
        }
    }
    return true;
}();

}  // namespace
