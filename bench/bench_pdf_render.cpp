// Page rendering through our PDF layer against MuPDF called directly (same page, size,
// antialias and pixel format) and against poppler's pdftoppm, on documentation PDFs that Debian
// ships and on a made comic-like PDF (one large JPEG per page).
//
// Every page is drawn fitted to 1536 pixels of height. "warm" runs keep the document open and
// cycle through its pages; "cold" runs open the document for every page, as a pdftoppm call does.
// "ours_over_pdftoppm" times a cold page of ours and a pdftoppm call in turn and reports the
// speedup over pdftoppm (aim for the comic: 2 or more; its pages draw through the JPEG decoder
// at the size shown).
#include <benchmark/benchmark.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "gfx/Context.h"
#include "gfx/Image.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "pdf/Render.h"

namespace fs = std::filesystem;

namespace {

// Every renderer draws to this pixel height, and the width follows the page's shape: fittedWidth,
// Direct::render and pdftoppm's "-scale-to-x -1" each derive it from the aspect ratio.
constexpr int kHeight = 1536;
// Each benchmark cycles through min(pageCount, kPagesPerDoc) pages, so a three-page document
// cycles through all three.
constexpr int kPagesPerDoc = 8;  // pages cycled through

// Removed with its files when the program ends.
fs::path scratchDir() {
    // A function-local static makes the directory once per process, on the first call. The process
    // id in the name keeps concurrent runs in separate folders.
    static const fs::path* dir = [] {
        auto* d = new fs::path(fs::temp_directory_path() / ("kv-bench-pdf-" + std::to_string(getpid())));
        fs::create_directories(*d);
        // The handler captures nothing. It reads `dir`, which is set by the time the program
        // exits. The error_code overload keeps a failed removal from throwing during exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(*dir, ec);
        });
        return d;
    }();
    return *dir;
}

// A comic-like page: flat panels, gradients, lines and grain, 2000 x 3000, as JPEG.
fnd::Data comicJPEG(unsigned seed) {
    // The picture has two columns split at x = 1000 and four bands of 750 rows, giving eight
    // panels numbered row-major; for example, x = 1500 and y = 1600 fall in panel 2 * 2 + 1 = 5.
    const int w = 2000, h = 3000;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    // Seeded with the page index, so each page differs from the others but every run builds the
    // same bytes.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int panel = (y / 750) * 2 + (x > 1000 ? 1 : 0);
            // Gutters are the first 20 rows of each band, 10 columns on either side of x = 1000,
            // and 20-pixel side borders. Their colour channels are forced to 0 below.
            bool gutter = (y % 750) < 20 || std::abs(x - 1000) < 10 || x < 20 || x >= w - 20;
            // Worked example: in panel 5 at x = 1500, r = 60 + (185 + 93) % 180 = 158. Green
            // varies with y every 20 rows, and blue is flat per panel.
            int r = 60 + (panel * 37 + x / 16) % 180, g = 80 + (panel * 53 + y / 20) % 150, b = 100 + (panel * 91) % 140;
            // Diagonal dark strokes: a pixel is inked wherever x / 7 + y / 5 is a multiple of 97.
            if ((x / 7 + y / 5) % 97 == 0) r = g = b = 20;  // ink lines
            // One grain value per pixel is added to all three channels, so it shifts brightness
            // rather than hue. The clamp keeps each channel within 0..255.
            int n = grain(rng);
            std::uint8_t* q = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            auto c = [&](int v) { return static_cast<std::uint8_t>(gutter ? 0 : std::clamp(v + n, 0, 255)); };
            // Bytes are written blue, green, red, then alpha, with alpha always opaque.
            q[0] = c(b);
            q[1] = c(g);
            q[2] = c(r);
            q[3] = 255;
        }
    }
    auto image = gfx::Image::fromARGB32(w, h, std::move(px), static_cast<std::size_t>(w) * 4, 1, false);
    // If the image can't be made, the data is empty and the page's image stream gets /Length 0.
    return image ? image->encodeJPEG(0.85) : fnd::Data();
}

// A PDF of `pages` pages, each showing one JPEG over the whole 1000 x 1500 page.
std::string comicPdf(int pages) {
    // Objects are numbered by call order: the catalog is 1 and the page tree is 2. Page i is 3 +
    // 3i, its image is 4 + 3i and its content stream is 5 + 3i, so four pages give objects 1 to
    // 14.
    std::string out = "%PDF-1.7\n";
    std::vector<long> offsets;
    auto object = [&](const std::string& body) {
        // The offset is taken before the "N 0 obj" header is appended, so each xref entry points
        // at that header.
        offsets.push_back(static_cast<long>(out.size()));
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // Must match the numbering that the loop below produces, or /Kids would name the wrong
    // objects.
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i * 3) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
        int page = 3 + i * 3;
        fnd::Data jpeg = comicJPEG(static_cast<unsigned>(i));
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1500] /Resources << /XObject << /Im0 " +
               std::to_string(page + 1) + " 0 R >> >> /Contents " + std::to_string(page + 2) + " 0 R >>");
        object("<< /Type /XObject /Subtype /Image /Width 2000 /Height 3000 /ColorSpace /DeviceRGB "
               "/BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) + " >>\nstream\n" +
               std::string(jpeg.begin(), jpeg.end()) + "\nendstream");
        // The cm operator stretches the image's unit square over the whole 1000 x 1500 MediaBox.
        // At 1536 pixels of height, the 3000-row image is thus reduced to about half its size.
        std::string content = "q 1000 0 0 1500 0 0 cm /Im0 Do Q";
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    // Entry 0 is the head of the free list. Each following line is exactly 20 bytes, as the xref
    // table format requires, and /Size counts that entry too.
    long xref = static_cast<long>(out.size());
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (long off : offsets) {
        char line[32];
        // The 32-byte buffer holds the 20 characters and the terminator for any ten-digit offset.
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// `name` becomes the suffix of each registered benchmark name; `path` is the file that is opened
// or handed to pdftoppm.
struct Input {
    std::string name;
    fs::path path;
};

// Two Debian documentation PDFs (when present) and the comic.
const std::vector<Input>& inputs() {
    // Built once. Registration keeps pointers to these elements, so the vector is never changed
    // after this.
    static std::vector<Input> list = [] {
        std::vector<Input> v;
        for (const char* p : {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                              "/usr/share/doc/libtasn1-doc/libtasn1.pdf"}) {
            if (fs::exists(p)) v.push_back({fs::path(p).stem().string(), p});
        }
        fs::path comic = scratchDir() / "comic.pdf";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before any benchmark opens it.
        std::ofstream(comic, std::ios::binary) << comicPdf(4);
        v.push_back({"comic", comic});
        return v;
    }();
    return list;
}

// ---- our layer ----

int fittedWidth(const pdf::Page& page) {
    gfx::Rect crop = page.boxRect(pdf::Box::Crop);
    // A rotation of 90 or 270 degrees swaps width and height. An unrotated 612 x 792 crop gives
    // lround(1536 * 612 / 792) = 1187, and the comic's 1000 x 1500 page gives 1024.
    bool sideways = page.rotationAngle() % 180 != 0;
    double w = sideways ? crop.size.height : crop.size.width, h = sideways ? crop.size.width : crop.size.height;
    return static_cast<int>(std::lround(kHeight * w / h));
}

bool renderOurs(const pdf::Page& page, std::vector<std::uint8_t>& pixels) {
    int w = fittedWidth(page);
    // Filling the buffer with 0xFF starts the page on opaque white, with 4 bytes per pixel and a
    // stride of w * 4.
    pixels.assign(static_cast<std::size_t>(w) * kHeight * 4, 0xFF);
    // drawingTransform never scales up: fit at page size, then scale to the target height.
    gfx::Rect crop = page.boxRect(pdf::Box::Crop);
    bool sideways = page.rotationAngle() % 180 != 0;
    // `s` is pixels per point. The page is fitted into a rect of w / s by kHeight / s points, and
    // then every matrix entry, translation included, is multiplied by s. For the comic, s = 1.024
    // and the rect is 1000 x 1500.
    double s = kHeight / (sideways ? crop.size.width : crop.size.height);
    auto fitted = page.drawingTransform(pdf::Box::Crop, gfx::Rect(0, 0, w / s, kHeight / s), 0, true);
    auto t = gfx::AffineTransform(fitted.a * s, fitted.b * s, fitted.c * s, fitted.d * s, fitted.tx * s, fitted.ty * s);
    return pdf::renderPage(page, t, pixels.data(), w, kHeight, static_cast<std::size_t>(w) * 4, 8);
}

void BM_Ours(benchmark::State& state, const Input* in) {
    auto doc = pdf::Document::open(in->path.string());
    if (!doc) {
        state.SkipWithError("cannot open");
        return;
    }
    // Our layer numbers pages from 1, hence `+ 1` below. MuPDF's indices start at 0.
    int pages = std::min(doc->pageCount(), kPagesPerDoc);
    std::vector<std::uint8_t> pixels;
    int n = 0;
    for (auto _ : state) {
        auto page = doc->page(n % pages + 1);
        if (!page || !renderOurs(*page, pixels)) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(pixels.data());
        ++n;
    }
}

// The document is opened and dropped in every iteration, so opening cost is in each measurement.
// Only the pixel buffer is reused.
void BM_OursCold(benchmark::State& state, const Input* in) {
    std::vector<std::uint8_t> pixels;
    int n = 0;
    for (auto _ : state) {
        auto doc = pdf::Document::open(in->path.string());
        auto page = doc ? doc->page(n % std::min(doc->pageCount(), kPagesPerDoc) + 1) : nullptr;
        if (!page || !renderOurs(*page, pixels)) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(pixels.data());
        ++n;
    }
}

// Cold, through a gfx context whose interpolation quality is Low: images are reduced with the
// engine's plain filter instead of its Mitchell filter.
void BM_OursColdLowQuality(benchmark::State& state, const Input* in) {
    int n = 0;
    for (auto _ : state) {
        auto doc = pdf::Document::open(in->path.string());
        auto page = doc ? doc->page(n % std::min(doc->pageCount(), kPagesPerDoc) + 1) : nullptr;
        // Unlike the other loops, this one stops at the first failure instead of going on.
        if (!page) {
            state.SkipWithError("cannot open");
            break;
        }
        int w = fittedWidth(*page);
        auto ctx = gfx::Context::createBitmap(w, kHeight, 1, true);
        ctx->setFillColor(gfx::Color(1, 1, 1, 1));
        // White fill, matching the 0xFF buffer that renderOurs starts from.
        ctx->fillRect(gfx::Rect(0, 0, w, kHeight));
        gfx::Rect crop = page->boxRect(pdf::Box::Crop);
        bool sideways = page->rotationAngle() % 180 != 0;
        double s = kHeight / (sideways ? crop.size.width : crop.size.height);
        // Scaling first and then concatenating the fitted transform gives the same product that
        // renderOurs builds by hand.
        ctx->scaleCTM(s, s);
        ctx->concatCTM(page->drawingTransform(pdf::Box::Crop, gfx::Rect(0, 0, w / s, kHeight / s), 0, true));
        ctx->setInterpolationQuality(gfx::InterpolationQuality::Low);
        if (!pdf::drawPage(*ctx, *page, 8)) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(ctx->data());
        ++n;
    }
}

// ---- MuPDF directly ----

struct Direct {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
    explicit Direct(const fs::path& path) {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        // Silences MuPDF's warning and error messages so they don't mix with the benchmark output.
        fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
        fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
        fz_register_document_handlers(ctx);
        fz_set_aa_level(ctx, 8);
        // A failed open leaves `doc` null. The benchmarks check it before rendering.
        fz_try(ctx) doc = fz_open_document(ctx, path.c_str());
        fz_catch(ctx) doc = nullptr;
    }
    ~Direct() {
        fz_drop_document(ctx, doc);
        fz_drop_context(ctx);
    }
    // The page fitted to kHeight into a BGRA pixmap cleared to white, as our layer draws it.
    bool render(int index, std::vector<std::uint8_t>& pixels) {
        bool ok = true;
        fz_page* page = nullptr;
        fz_pixmap* pix = nullptr;
        fz_device* dev = nullptr;
        // fz_var keeps these pointers valid across the jump out of fz_try, so fz_always drops
        // whatever was actually created.
        fz_var(page);
        fz_var(pix);
        fz_var(dev);
        fz_try(ctx) {
            page = fz_load_page(ctx, doc, index);
            fz_rect bounds = fz_bound_page(ctx, page);
            // The scale comes from the page bounds, and the width is rounded as fittedWidth rounds
            // it.
            float s = kHeight / (bounds.y1 - bounds.y0);
            int w = static_cast<int>(std::lround((bounds.x1 - bounds.x0) * s));
            pixels.assign(static_cast<std::size_t>(w) * kHeight * 4, 0xFF);
            // The pixmap wraps the vector's bytes as BGR with alpha and a stride of w * 4.
            // Dropping it below leaves the rendered pixels in `pixels`.
            pix = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), w, kHeight, nullptr, 1, w * 4, pixels.data());
            // The identity transform is used here because the scale is passed to fz_run_page
            // instead.
            dev = fz_new_draw_device(ctx, fz_identity, pix);
            fz_run_page(ctx, page, dev, fz_scale(s, s), nullptr);
            fz_close_device(ctx, dev);
        }
        fz_always(ctx) {
            fz_drop_device(ctx, dev);
            fz_drop_pixmap(ctx, pix);
            fz_drop_page(ctx, page);
        }
        // A throw anywhere in the try block gives false, after fz_always has released what was
        // made.
        fz_catch(ctx) ok = false;
        return ok;
    }
};

void BM_MuPDF(benchmark::State& state, const Input* in) {
    Direct d(in->path);
    if (!d.doc) {
        state.SkipWithError("cannot open");
        return;
    }
    int pages = std::min(fz_count_pages(d.ctx, d.doc), kPagesPerDoc);
    std::vector<std::uint8_t> pixels;
    int n = 0;
    for (auto _ : state) {
        if (!d.render(n % pages, pixels)) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(pixels.data());
        ++n;
    }
}

// Ours and MuPDF's own call in turn on the same page, so that load from other processes hits
// both alike; the counter "ratio" is our time over MuPDF's.
void BM_OursOverMuPDF(benchmark::State& state, const Input* in) {
    auto doc = pdf::Document::open(in->path.string());
    Direct d(in->path);
    if (!doc || !d.doc) {
        state.SkipWithError("cannot open");
        return;
    }
    int pages = std::min(doc->pageCount(), kPagesPerDoc);
    std::vector<std::uint8_t> pixels;
    double ours = 0, theirs = 0;
    int n = 0;
    using Clock = std::chrono::steady_clock;
    // Both lambdas draw into the same buffer. Each timing includes loading the page as well as
    // drawing it.
    auto timeOurs = [&](int index) {
        auto t0 = Clock::now();
        auto page = doc->page(index + 1);
        if (!page || !renderOurs(*page, pixels)) state.SkipWithError("render failed");
        ours += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    auto timeTheirs = [&](int index) {
        auto t0 = Clock::now();
        if (!d.render(index, pixels)) state.SkipWithError("render failed");
        theirs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        // Whoever goes second finds the page's data warm in the caches: take turns.
        if (n % 2 == 0) {
            timeOurs(n / 2 % pages);
            timeTheirs(n / 2 % pages);
        } else {
            timeTheirs(n / 2 % pages);
            timeOurs(n / 2 % pages);
        }
        ++n;
    }
    // Each iteration runs each renderer once, so dividing by n gives the time per page.
    if (n > 0) {
        state.counters["ours_ms"] = ours / n;
        state.counters["mupdf_ms"] = theirs / n;
        state.counters["ratio"] = ours / theirs;
    }
}

// ---- poppler ----

// Ours cold (open the document, draw one page) and a pdftoppm call for the same page in turn;
// the counter "speedup" is pdftoppm's time over ours (aim for comic pages: at least 2).
void BM_OursOverPdftoppm(benchmark::State& state, const Input* in) {
    // A nonzero status means the shell could not run pdftoppm or pdftoppm failed.
    if (std::system("pdftoppm -v >/dev/null 2>&1") != 0) {
        state.SkipWithError("pdftoppm is not installed");
        return;
    }
    // The document is opened only to count its pages, and is released before timing, so each timed
    // turn of ours opens it afresh.
    auto probe = pdf::Document::open(in->path.string());
    const int pages = probe ? std::min(probe->pageCount(), kPagesPerDoc) : 0;
    probe.reset();
    if (pages < 1) {
        state.SkipWithError("cannot open");
        return;
    }
    // Prefix for pdftoppm's output images. They go into the scratch folder, which is removed at
    // exit.
    const std::string out = (scratchDir() / "poppler-pair").string();
    std::vector<std::uint8_t> pixels;
    double ours = 0, theirs = 0;
    int n = 0;
    using Clock = std::chrono::steady_clock;
    // `page` is 1-based here, as both our layer and pdftoppm's -f and -l expect.
    auto timeOurs = [&](int page) {
        auto t0 = Clock::now();
        auto doc = pdf::Document::open(in->path.string());
        auto p = doc ? doc->page(page) : nullptr;
        if (!p || !renderOurs(*p, pixels)) state.SkipWithError("render failed");
        ours += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    auto timeTheirs = [&](int page) {
        std::string cmd = "pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) + " -scale-to-y " +
                          std::to_string(kHeight) + " -scale-to-x -1 -aa yes -aaVector yes '" + in->path.string() +
                          "' '" + out + "' 2>/dev/null";
        auto t0 = Clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("pdftoppm failed");
        theirs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        const int page = n / 2 % pages + 1;
        if (n % 2 == 0) {
            timeOurs(page);
            timeTheirs(page);
        } else {
            timeTheirs(page);
            timeOurs(page);
        }
        ++n;
    }
    if (n > 0) {
        state.counters["ours_ms"] = ours / n;
        state.counters["pdftoppm_ms"] = theirs / n;
        // Guarded so that a zero total for ours reports 0 instead of dividing by zero.
        state.counters["speedup"] = ours > 0 ? theirs / ours : 0;
    }
}

void BM_Pdftoppm(benchmark::State& state, const Input* in) {
    if (std::system("pdftoppm -v >/dev/null 2>&1") != 0) {
        state.SkipWithError("pdftoppm is not installed");
        return;
    }
    auto doc = pdf::Document::open(in->path.string());
    int pages = doc ? std::min(doc->pageCount(), kPagesPerDoc) : 0;
    if (pages < 1) {
        state.SkipWithError("cannot open");
        return;
    }
    std::string out = (scratchDir() / "poppler").string();
    int n = 0;
    for (auto _ : state) {
        // The modulus cycles through the pages, and the + 1 turns the result into pdftoppm's
        // 1-based page numbers.
        int page = n % pages + 1;
        std::string cmd = "pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) +
                          " -scale-to-y " + std::to_string(kHeight) + " -scale-to-x -1 -aa yes -aaVector yes '" +
                          in->path.string() + "' '" + out + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("pdftoppm failed");
        ++n;
    }
}

// Registration runs during static initialisation and gives names such as "ours_warm/comic". Each
// benchmark gets a pointer into the static list from inputs(), which outlives every run.
const int registered = [] {
    for (const Input& in : inputs()) {
        benchmark::RegisterBenchmark(("ours_over_mupdf/" + in.name).c_str(), BM_OursOverMuPDF, &in)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours_warm/" + in.name).c_str(), BM_Ours, &in)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("mupdf_warm/" + in.name).c_str(), BM_MuPDF, &in)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours_cold/" + in.name).c_str(), BM_OursCold, &in)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours_cold_low_quality/" + in.name).c_str(), BM_OursColdLowQuality, &in)
            ->Unit(benchmark::kMillisecond);
        // Real time is used because pdftoppm's work happens in a child process, which this
        // process's CPU time does not count.
        benchmark::RegisterBenchmark(("pdftoppm_cold/" + in.name).c_str(), BM_Pdftoppm, &in)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("ours_over_pdftoppm/" + in.name).c_str(), BM_OursOverPdftoppm, &in)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    }
    return 0;
}();

}  // namespace
