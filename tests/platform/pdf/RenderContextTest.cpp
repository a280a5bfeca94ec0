/*
 * Checks drawPage and drawPageArea, which draw a page into a gfx::Context, against both the raw
 * renderPage and the context's own state. That state covers the transform and backing scale,
 * rectangular and shaped clips, alpha, and interpolation quality. Each test builds a page with
 * makePdf, draws it onto a context that whiteBitmap has filled white, and probes pixels through
 * at(). at() flips rows so that y counts up from the bottom, as page coordinates do.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/Context.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "pdf/Render.h"
#include "platform/pdf/PdfBuilder.h"
#include "platform/pdf/PdfTestUtil.h"

using namespace pdf;
using kvtest::makePdf;
using kvtest::PageDesc;

namespace {

// A 200 x 100 page: red rectangle at (10,10)-(60,40), blue one at (150,60)-(190,90), a diagonal.
const char* kContent = "1 0 0 rg 10 10 50 30 re f 0 0 1 rg 150 60 40 30 re f 0 0.5 0 RG 2 w 0 0 m 200 100 l S";

// The extra text becomes page-dictionary entries, such as "/Rotate 90". page stays null when the
// document fails to open, and the tests assert on that.
struct Doc {
    std::shared_ptr<Document> doc;
    std::shared_ptr<Page> page;
    explicit Doc(const std::string& extra = "") {
        doc = kvtest::openPdf(makePdf({PageDesc{kContent, "[0 0 200 100]", "", extra}}));
        if (doc) page = doc->page(1);
    }
};

// w and h are pixel sizes, while the fill rectangle is in the context's units, hence the division
// by scale. For example, w = 400 at scale 2 fills a 200-unit width that covers every pixel.
std::unique_ptr<gfx::Context> whiteBitmap(int w, int h, double scale = 1) {
    auto ctx = gfx::Context::createBitmap(w, h, scale);
    ctx->setFillColor(gfx::Color(1, 1, 1, 1));
    ctx->fillRect(gfx::Rect(0, 0, w / scale, h / scale));
    return ctx;
}

// Pixel at (x, y) counted from the bottom row up, as 0xAARRGGBB.
std::uint32_t at(gfx::Context& ctx, int x, int yUp) { return ctx.pixel(x, ctx.pixelHeight() - 1 - yUp); }

// Opaque colours in the 0xAARRGGBB form that at() returns.
constexpr std::uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

}  // namespace

// For backing scales 1 and 2, the context's rows must match the raw renderer's output byte for
// byte under a plain scale transform, so drawPage adds nothing beyond the context's scale. memcmp
// covers only w * 4 bytes per row because the two buffers may have different strides.
TEST(RenderContext, DrawsAtTheContextsTransformLikeTheRawRenderer) {
    Doc d;
    ASSERT_TRUE(d.page);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        int w = int(200 * scale), h = int(100 * scale);
        auto ctx = whiteBitmap(w, h, scale);
        ASSERT_TRUE(drawPage(*ctx, *d.page, 8));
        kvtest::Bitmap raw(w, h);
        ASSERT_TRUE(renderPage(*d.page, gfx::AffineTransform(scale, 0, 0, scale, 0, 0), raw.pixels.data(), w, h,
                               raw.stride, 8));
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(ctx->data() + y * ctx->bytesPerRow(), &raw.pixels[static_cast<std::size_t>(y) * raw.stride],
                                  static_cast<std::size_t>(w) * 4),
                      0)
                << "row " << y;
        // At scale 2, page point (35, 25) becomes pixel (70, 50), which lies inside the red
        // rectangle.
        EXPECT_EQ(at(*ctx, int(35 * scale), int(25 * scale)), kRed);
        EXPECT_EQ(at(*ctx, int(170 * scale), int(75 * scale)), kBlue);
    }
}

TEST(RenderContext, FollowsTheRendererSteps) {
    // Scale to a target, then the page's drawing transform: a rotated page fitted upright.
    Doc d("/Rotate 90");
    ASSERT_TRUE(d.page);
    auto ctx = whiteBitmap(50, 100);
    // The scale is applied first and the drawing transform concatenated after, so the page is
    // fitted into 100 x 200 units that the halving then turns into the 50 x 100 pixels.
    ctx->scaleCTM(0.5, 0.5);
    ctx->concatCTM(d.page->drawingTransform(Box::Crop, gfx::Rect(0, 0, 100, 200), 0, true));
    ASSERT_TRUE(drawPage(*ctx, *d.page, 8));
    // Page point (35, 25) turns to (25, 165) in the 100 x 200 rectangle, then halves.
    EXPECT_EQ(at(*ctx, 12, 82), kRed);
    // Blue point (170, 75) turns to (75, 30) and halves to (37, 15).
    EXPECT_EQ(at(*ctx, 37, 15), kBlue);
    // Mapped back, this pixel is page point (100, 80). That point is above the diagonal, which
    // passes y = 50 at x = 100, and outside both rectangles.
    EXPECT_EQ(at(*ctx, 40, 50), kWhite);
}

TEST(RenderContext, HonoursRectangularAndShapedClips) {
    Doc d;
    ASSERT_TRUE(d.page);
    auto aligned = whiteBitmap(200, 100);
    // The two rectangles leave a gap from x = 30 to 40 that crosses the red rectangle.
    aligned->clipToRects({gfx::Rect(0, 0, 30, 100), gfx::Rect(40, 0, 20, 100)});
    ASSERT_TRUE(drawPage(*aligned, *d.page, 8));
    EXPECT_EQ(at(*aligned, 20, 25), kRed);
    EXPECT_EQ(at(*aligned, 35, 25), kWhite);  // between the two clip rectangles
    EXPECT_EQ(at(*aligned, 45, 25), kRed);
    // The blue rectangle lies outside both clip rectangles.
    EXPECT_EQ(at(*aligned, 170, 75), kWhite);

    auto shaped = whiteBitmap(200, 100);
    // The ellipse is centred on (35, 25) with radii 15 and 10. Pixel centre (21.5, 16.5) gives
    // (13.5/15)² + (8.5/10)² ≈ 1.53 > 1, so that pixel falls outside it.
    shaped->addEllipseInRect(gfx::Rect(20, 15, 30, 20));
    shaped->clip();
    ASSERT_TRUE(drawPage(*shaped, *d.page, 8));
    EXPECT_EQ(at(*shaped, 35, 25), kRed);
    EXPECT_EQ(at(*shaped, 21, 16), kWhite);  // inside the red rectangle, outside the ellipse
    EXPECT_EQ(at(*shaped, 170, 75), kWhite);

    auto area = whiteBitmap(200, 100);
    // Only the page area from x = 0 to 35 is drawn, which cuts the red rectangle, spanning x 10 to
    // 60, at x = 35.
    ASSERT_TRUE(drawPageArea(*area, *d.page, gfx::Rect(0, 0, 35, 100), 8));
    EXPECT_EQ(at(*area, 30, 25), kRed);
    EXPECT_EQ(at(*area, 40, 25), kWhite);
}

TEST(RenderContext, AppliesAlphaThroughAnImage) {
    Doc d;
    ASSERT_TRUE(d.page);
    auto ctx = whiteBitmap(200, 100);
    // Half-alpha red over white gives about (255, 128, 128): red stays full, and green and blue
    // come to half of 255, so the test allows ±2.
    ctx->setAlpha(0.5);
    ASSERT_TRUE(drawPage(*ctx, *d.page, 8));
    std::uint32_t p = at(*ctx, 35, 25);
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_EQ((p >> 16) & 0xFF, 0xFFu);
    EXPECT_NEAR(double((p >> 8) & 0xFF), 128, 2);
    EXPECT_EQ(at(*ctx, 100, 5), kWhite);
}

TEST(RenderContext, SingularTransformDrawsNothing) {
    Doc d;
    ASSERT_TRUE(d.page);
    auto ctx = whiteBitmap(200, 100);
    // A zero x scale collapses every shape. drawPage still reports success and draws nothing.
    ctx->scaleCTM(0, 1);
    EXPECT_TRUE(drawPage(*ctx, *d.page, 8));
    EXPECT_EQ(at(*ctx, 35, 25), kWhite);
}

TEST(RenderContext, InterpolationQualityPicksImageResampling) {
    // A one-pixel checkerboard that asks to be interpolated, drawn into 16 x 16 pixels: from
    // 4 x 4 (enlarged) it turns grey at the cell edges only when smoothing; from 64 x 64
    // (reduced) it is averaged to grey whatever the quality.
    auto greys = [](int n, gfx::InterpolationQuality q) {
        // greys builds an n x n DeviceGray checkerboard and draws it into 16 x 16 pixels at
        // quality q. It returns how many pixels are neither near black nor near white, or -1 if
        // the document fails to open.
        std::string gray;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) gray += static_cast<char>((x + y) % 2 ? 0xFF : 0x00);
        kvtest::PdfBuilder b;
        int catalog = b.reserve(), pages = b.reserve();
        int image = b.addStream("/Type /XObject /Subtype /Image /Width " + std::to_string(n) + " /Height " +
                                    std::to_string(n) + " /Interpolate true /ColorSpace /DeviceGray /BitsPerComponent 8",
                                gray);
        // The matrix 16 0 0 16 stretches the image's unit square over the whole 16 x 16 page.
        int content = b.addStream("", "q 16 0 0 16 0 0 cm /Im0 Do Q");
        int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 16 16] "
                         "/Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> /Contents " +
                         std::to_string(content) + " 0 R >>");
        b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
        b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
        auto doc = kvtest::openPdf(b.build(catalog));
        EXPECT_TRUE(doc);
        if (!doc) return -1;
        auto ctx = whiteBitmap(16, 16);
        ctx->setInterpolationQuality(q);
        EXPECT_TRUE(drawPage(*ctx, *doc->page(1), 8));
        int count = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The green byte of 0xAARRGGBB stands for the grey level. Values strictly between
                // 40 and 215 count as grey.
                int v = (ctx->pixel(x, y) >> 8) & 0xFF;
                count += v > 40 && v < 215;
            }
        return count;
    };
    using Q = gfx::InterpolationQuality;
    // From 4 x 4, each image cell covers 4 x 4 pixels, so without smoothing every pixel is pure
    // black or white.
    EXPECT_EQ(greys(4, Q::None), 0);
    for (Q q : {Q::Low, Q::Medium, Q::High, Q::Default}) {
        EXPECT_GT(greys(4, q), 100);
        // From 64 x 64, every output pixel covers 4 x 4 cells, half black and half white, so all
        // 256 pixels land near mid grey.
        EXPECT_EQ(greys(64, q), 256);
    }
    EXPECT_EQ(greys(64, Q::None), 256);
}
