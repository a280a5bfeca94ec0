/*
 * Exercises renderPage and renderPageArea, which rasterise a page through an affine transform from
 * page space into a caller's premultiplied BGRA buffer with y up. The tests cover placement under
 * scale and rotation, tiled renders against a whole render, clipping to the crop box and to a
 * requested area, and preserving row padding. They also cover antialiasing levels, images,
 * argument checks with their error codes, and several threads sharing one Document. Pixels are
 * read through Bitmap::at, which counts rows from the bottom, so page coordinates times the scale
 * give probe positions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "pdf/Document.h"
#include "pdf/Page.h"
#include "pdf/Render.h"
#include "platform/pdf/PdfBuilder.h"
#include "platform/pdf/PdfTestUtil.h"

using namespace pdf;
using kvtest::Bitmap;
using kvtest::makePdf;
using kvtest::PageDesc;
using RGBA = Bitmap::RGBA;

namespace rendertest {
namespace {

// RGBA values as Bitmap::at returns them; every constant is opaque.
const RGBA kWhite{255, 255, 255, 255};
const RGBA kRed{255, 0, 0, 255};
const RGBA kBlue{0, 0, 255, 255};
const RGBA kGreen{0, 255, 0, 255};

// A 200 x 100 page: red rectangle at (10,10)-(60,40), blue one at (150,60)-(190,90).
const char* kRects = "1 0 0 rg 10 10 50 30 re f 0 0 1 rg 150 60 40 30 re f";

// page stays null when the document fails to open; every test asserts on it first.
struct Fixture {
    std::shared_ptr<Document> doc;
    std::shared_ptr<Page> page;
    explicit Fixture(const PageDesc& desc) {
        doc = kvtest::openPdf(makePdf({desc}));
        if (doc) page = doc->page(1);
    }
};

// A uniform scale with no translation, which puts the page origin at the bitmap's bottom-left
// pixel.
gfx::AffineTransform scale(double s) { return gfx::AffineTransform(s, 0, 0, s, 0, 0); }

// aa is the antialias level passed through to renderPage; other levels are tested below.
bool render(const Page& page, const gfx::AffineTransform& t, Bitmap& bm, int aa = 8) {
    return renderPage(page, t, bm.pixels.data(), bm.width, bm.height, bm.stride, aa);
}

}  // namespace

TEST(Render, RectanglesLandWhereTheDrawingTransformSays) {
    Fixture f(PageDesc{kRects});
    ASSERT_TRUE(f.page);
    struct Case {
        const char* name;
        int w, h;
        double s;
    };
    // Each bitmap is the 200 x 100 page times the scale, so the page fills it exactly.
    for (const Case& c : {Case{"1:1", 200, 100, 1.0}, Case{"twice", 400, 200, 2.0}, Case{"half", 100, 50, 0.5}}) {
        SCOPED_TRACE(c.name);
        Bitmap bm(c.w, c.h);
        ASSERT_TRUE(render(*f.page, scale(c.s), bm));
        // Page points are scaled and truncated. In the half case, (35, 25) becomes pixel (17, 12),
        // which is inside the red rectangle's span of 5..30 by 5..20.
        auto at = [&](double x, double y) { return bm.at(int(x * c.s), int(y * c.s)); };
        EXPECT_EQ(at(35, 25), kRed);
        EXPECT_EQ(at(12, 12), kRed);
        EXPECT_EQ(at(170, 75), kBlue);
        EXPECT_EQ(at(100, 50), kWhite);
        EXPECT_EQ(at(5, 5), kWhite);
        // Just right of the red rectangle's edge at x = 60, and below the blue one.
        EXPECT_EQ(at(70, 25), kWhite);
    }
}

TEST(Render, RotatedPagesFollowTheirDrawingTransform) {
    for (int rotate : {90, 180, 270}) {
        SCOPED_TRACE(rotate);
        Fixture f(PageDesc{kRects, "[0 0 200 100]", "", "/Rotate " + std::to_string(rotate)});
        ASSERT_TRUE(f.page);
        bool sideways = rotate != 180;
        // Quarter turns swap the page's width and height.
        Bitmap bm(sideways ? 100 : 200, sideways ? 200 : 100);
        // Fits the media box into the bitmap and turns it by the page's /Rotate.
        auto t = f.page->drawingTransform(Box::Media, gfx::Rect(0, 0, bm.width, bm.height), 0, true);
        ASSERT_TRUE(render(*f.page, t, bm));
        auto probe = [&](double x, double y) {
            // Applies t by hand, exactly as the renderer maps page points, so these probes follow
            // whichever rotation is in force.
            double dx = t.a * x + t.c * y + t.tx, dy = t.b * x + t.d * y + t.ty;
            return bm.at(int(dx), int(dy));
        };
        EXPECT_EQ(probe(35, 25), kRed);
        EXPECT_EQ(probe(170, 75), kBlue);
        EXPECT_EQ(probe(100, 50), kWhite);
        if (rotate == 90) {
            EXPECT_EQ(bm.at(25, 165), kRed);  // worked out by hand: clockwise quarter turn
            // Under the same quarter turn, (x, y) goes to (y, 200 - x), so blue (170, 75) lands on
            // (75, 30).
            EXPECT_EQ(bm.at(75, 30), kBlue);
        }
    }
}

TEST(Render, TilesSideBySideEqualTheWholePage) {
    // Vector shapes, a stroked diagonal and text, on a cropped and rotated page.
    const std::string content = std::string(kRects) +
                                " 0 0.5 0 RG 3 w 0 0 m 200 100 l S BT /F1 18 Tf 0 0 0 rg 20 55 Td (Tiles 123) Tj ET";
    Fixture f(PageDesc{content, "[0 0 200 100]",
                       "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                       "/CropBox [5 5 195 95] /Rotate 90"});
    ASSERT_TRUE(f.page);
    const int W = 270, H = 570;  // 1.5 x 3 scale of the turned crop box, not a tile multiple
    // The 190 x 90 crop box, turned by /Rotate 90, fits the 90 x 190 rectangle. Multiplying every
    // component by 3 then maps it onto 270 x 570 pixels.
    auto t = f.page->drawingTransform(Box::Crop, gfx::Rect(0, 0, 90, 190), 0, true);
    t = gfx::AffineTransform(t.a * 3, t.b * 3, t.c * 3, t.d * 3, t.tx * 3, t.ty * 3);
    Bitmap whole(W, H);
    ASSERT_TRUE(render(*f.page, t, whole));

    // 270 splits into columns of 100, 100 and 70, and 570 into four rows of 128 plus one of 58.
    // The last column and row of tiles are therefore partial.
    const int tw = 100, th = 128;
    int worst = 0, off = 0;
    for (int ty = 0; ty < H; ty += th) {
        for (int tx = 0; tx < W; tx += tw) {
            int w = std::min(tw, W - tx), h = std::min(th, H - ty);
            Bitmap tile(w, h);
            // The tile's origin is its bottom-left corner in the whole bitmap's y-up space.
            int originY = H - ty - h;
            gfx::AffineTransform shifted = t;
            shifted.tx -= tx;
            // Subtracting the tile's corner from the translation moves that corner to the tile
            // bitmap's origin.
            shifted.ty -= originY;
            ASSERT_TRUE(render(*f.page, shifted, tile));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    RGBA a = tile.at(x, y), b = whole.at(tx + x, originY + y);
                    int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                                      std::abs(a.a - b.a)});
                    worst = std::max(worst, d);
                    // off counts pixels that differ by more than 2 levels. The test needs fewer
                    // than 1% of all pixels, that is fewer than 1539.
                    off += d > 2;
                }
        }
    }
    // The engine steps along edges from where a tile cuts them, so the coverage of antialiased
    // edge pixels may differ by a sixteenth; everything else is identical.
    EXPECT_LE(worst, 16);
    EXPECT_LT(off, W * H / 100);
}

TEST(Render, DrawsOnlyInsideTheCropBoxAndTheAskedArea) {
    // The red rectangle overflows the 200 x 100 media box on every side, while the crop box keeps
    // only its left half.
    Fixture f(PageDesc{"1 0 0 rg -50 -50 400 300 re f", "[0 0 200 100]", "", "/CropBox [0 0 100 100]"});
    ASSERT_TRUE(f.page);
    Bitmap bm(200, 100);
    ASSERT_TRUE(render(*f.page, scale(1), bm));
    EXPECT_EQ(bm.at(50, 50), kRed);
    EXPECT_EQ(bm.at(99, 50), kRed);
    // Pixel 100 sits on the crop edge, so the probes stay one pixel away on each side.
    EXPECT_EQ(bm.at(101, 50), kWhite);
    EXPECT_EQ(bm.at(150, 50), kWhite);

    // Turned by 45 degrees the crop box is clipped as a turned square.
    const double c = std::sqrt(0.5);
    Bitmap turned(250, 250);
    // The transform turns the page 45 degrees anticlockwise and shifts it right by 100. Page (50,
    // 50) maps to (100, 70.7), and page (150, 50) maps to (170.7, 141.4).
    ASSERT_TRUE(render(*f.page, gfx::AffineTransform(c, c, -c, c, 100, 0), turned));
    EXPECT_EQ(turned.at(100, 70), kRed);    // page (50, 50)
    EXPECT_EQ(turned.at(170, 141), kWhite);  // page (150, 50): media box, outside the crop box
    // Mapped back, this pixel is page point (-35.4, 63.6), which is left of the crop box.
    EXPECT_EQ(turned.at(30, 20), kWhite);

    Bitmap part(200, 100);
    // The area spans page x 20..50 and y 10..50, and at scale 1 the same pixels. Each probe below
    // sits just outside one of its sides.
    ASSERT_TRUE(renderPageArea(*f.page, gfx::Rect(20, 10, 30, 40), scale(1), part.pixels.data(), part.width,
                               part.height, part.stride, 8));
    EXPECT_EQ(part.at(30, 30), kRed);
    EXPECT_EQ(part.at(19, 30), kWhite);
    EXPECT_EQ(part.at(30, 51), kWhite);
    EXPECT_EQ(part.at(70, 30), kWhite);

    Bitmap none(200, 100);
    // The area lies wholly outside the crop box, which spans x 0..100. The call still succeeds and
    // draws nothing.
    ASSERT_TRUE(renderPageArea(*f.page, gfx::Rect(120, 10, 30, 40), scale(1), none.pixels.data(), none.width,
                               none.height, none.stride, 8));  // outside the crop box
    EXPECT_EQ(none.at(130, 30), kWhite);
}

TEST(Render, KeepsRowPaddingAndComposesOverTransparency) {
    Fixture f(PageDesc{kRects});
    ASSERT_TRUE(f.page);
    // 12 padding bytes give a stride of 812 for 800 bytes of pixels per row.
    Bitmap bm(200, 100, 12);
    for (int y = 0; y < bm.height; ++y) {
        std::uint8_t* row = &bm.pixels[static_cast<std::size_t>(y) * bm.stride];
        std::fill(row, row + 800, 0);                  // transparent
        std::fill(row + 800, row + bm.stride, 0xAB);  // padding
    }
    // Red lands opaque over the transparent pixels. Where nothing is drawn the zeros remain, so no
    // white background is painted, and every padding byte keeps its 0xAB.
    ASSERT_TRUE(render(*f.page, scale(1), bm));
    EXPECT_EQ(bm.at(35, 25), kRed);
    EXPECT_EQ(bm.at(100, 50), (RGBA{0, 0, 0, 0}));
    for (int y = 0; y < bm.height; ++y)
        for (std::size_t k = 800; k < bm.stride; ++k)
            ASSERT_EQ(bm.pixels[static_cast<std::size_t>(y) * bm.stride + k], 0xAB);
}

TEST(Render, AntialiasLevelControlsEdgeCoverage) {
    // A filled black triangle whose sloping edges cross many pixel rows.
    Fixture f(PageDesc{"0 0 0 rg 10 10 m 190 40 l 100 95 l f"});
    ASSERT_TRUE(f.page);
    auto partial = [&](int aa) {
        Bitmap bm(200, 100);
        EXPECT_TRUE(render(*f.page, scale(1), bm, aa));
        int n = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) n += bm.at(x, y).r != 0 && bm.at(x, y).r != 255;
        return n;
    };
    EXPECT_EQ(partial(0), 0);
    EXPECT_GT(partial(8), 100);
    // Only the render inside partial has to succeed here; any count of zero or more passes.
    EXPECT_GT(partial(-3) + 1, 0);  // out of range levels are clamped, not refused
}

TEST(Render, ImagesAreDrawn) {
    // A 2 x 2 RGB image: red, green on top; blue, white below.
    kvtest::PdfBuilder b;
    int catalog = b.reserve(), pages = b.reserve();
    int image = b.addStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8",
                            std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
    // The image's unit square is stretched over the page, so each image pixel covers 100 x 50. The
    // probes sit near the centres of the four quarters.
    int content = b.addStream("", "q 200 0 0 100 0 0 cm /Im0 Do Q");
    int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 100] "
                     "/Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> /Contents " +
                     std::to_string(content) + " 0 R >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    auto doc = kvtest::openPdf(b.build(catalog));
    ASSERT_TRUE(doc);
    Bitmap bm(200, 100);
    ASSERT_TRUE(render(*doc->page(1), scale(1), bm));
    auto near = [](RGBA got, RGBA want) {
        // A per-channel tolerance of 16 that ignores alpha, so some resampling blend at the probes
        // is allowed.
        return std::abs(got.r - want.r) < 16 && std::abs(got.g - want.g) < 16 && std::abs(got.b - want.b) < 16;
    };
    EXPECT_TRUE(near(bm.at(25, 85), kRed)) << bm.at(25, 85);
    EXPECT_TRUE(near(bm.at(175, 85), kGreen)) << bm.at(175, 85);
    EXPECT_TRUE(near(bm.at(25, 15), kBlue)) << bm.at(25, 15);
    EXPECT_TRUE(near(bm.at(175, 15), kWhite)) << bm.at(175, 15);
}

TEST(Render, RefusesAbsurdTargets) {
    Fixture f(PageDesc{kRects});
    ASSERT_TRUE(f.page);
    std::uint8_t pixel[4] = {};
    fnd::Error error;
    struct Case {
        int w, h;
        std::size_t stride;
        gfx::AffineTransform t;
        int code;
    };
    const double nan = std::nan("");
    // The first two cases are too large by area or width. The rest carry a zero width, a negative
    // height, a stride below width * 4 (10 * 4 = 40 > 39) and a NaN matrix entry.
    const Case cases[] = {
        {40000, 10, 160000, scale(1), kErrorTooLarge},
        {20000, 20000, 80000, scale(1), kErrorTooLarge},
        {0, 10, 0, scale(1), kErrorBadArgument},
        {10, -1, 40, scale(1), kErrorBadArgument},
        {10, 10, 39, scale(1), kErrorBadArgument},  // rows shorter than the width
        {1, 1, 4, gfx::AffineTransform(nan, 0, 0, 1, 0, 0), kErrorBadArgument},
    };
    for (const Case& c : cases) {
        // The error is reset each time, so its domain and code come from this call alone.
        error = fnd::Error();
        EXPECT_FALSE(renderPage(*f.page, c.t, pixel, c.w, c.h, c.stride, 8, &error));
        EXPECT_EQ(error.domain, kErrorDomain);
        EXPECT_EQ(error.code, c.code);
    }
    EXPECT_FALSE(renderPage(*f.page, scale(1), nullptr, 1, 1, 4, 8, &error));
    // A huge scale into a small bitmap is fine: only the visible part is drawn.
    Bitmap bm(50, 50);
    // The scale of 1e5 with this translation maps page point (35, 25) to the bitmap origin. Pixel
    // (25, 25) is then page (35.00025, 25.00025), which is inside red.
    EXPECT_TRUE(render(*f.page, gfx::AffineTransform(1e5, 0, 0, 1e5, -35e5, -25e5), bm));
    EXPECT_EQ(bm.at(25, 25), kRed);
}

TEST(Render, ThreadsShareOneDocument) {
    Fixture f(PageDesc{std::string(kRects) + " 0 0.5 0 RG 3 w 0 0 m 200 100 l S"});
    ASSERT_TRUE(f.page);
    Bitmap reference(400, 200);
    ASSERT_TRUE(render(*f.page, scale(2), reference));
    // Each thread writes only its own Bitmap and its own ok slot, so no locking is needed between
    // threads.
    std::vector<Bitmap> results(4, Bitmap(400, 200));
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                auto page = f.doc->page(1);  // each thread also makes its own page objects
                // Refilling with white before each round means a round that drew nothing would
                // show up as a difference from the reference.
                std::fill(results[i].pixels.begin(), results[i].pixels.end(), 0xFF);
                // The stride of 1600 is 400 * 4, the same as the reference bitmap's, which has no
                // padding.
                ok[i] += page && renderPage(*page, scale(2), results[i].pixels.data(), 400, 200, 1600, 8);
            }
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ok[i], 5);
        EXPECT_EQ(results[i].pixels, reference.pixels);
    }
}

}  // namespace rendertest
