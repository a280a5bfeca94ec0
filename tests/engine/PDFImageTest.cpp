#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/PDFImage.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/DeviceFacts.h"
#include "gfx/Image.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "platform/pdf/PdfBuilder.h"
#include "support/JpegWriter.h"
#include "support/TestSupport.h"

using korvane::PDFImage;
using kvtest::makePdf;
using kvtest::PageDesc;

namespace pdfimagetest {
namespace {

struct RGB {
    int r, g, b;
    bool operator==(const RGB&) const = default;
};
std::ostream& operator<<(std::ostream& os, const RGB& c) {
    return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

const RGB kWhite{255, 255, 255};
const RGB kRed{255, 0, 0};
const RGB kGreen{0, 255, 0};
const RGB kBlue{0, 0, 255};

// Pixel (x, y) from the top-left; the renderer's bitmaps are opaque.
RGB at(const gfx::Image& image, int x, int y) {
    std::uint32_t p = image.pixel(x, y);
    EXPECT_EQ(p >> 24, 0xFFu) << "at " << x << "," << y;
    return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
}

// A 200 x 100 page (in crop-box units): red at (10,10)-(60,40), blue at (150,60)-(190,90), a
// green bar along the whole top edge (y 95-100).
const char* kRects = "1 0 0 rg 10 10 50 30 re f 0 0 1 rg 150 60 40 30 re f 0 1 0 rg 0 95 200 5 re f";

// The device the renderer asks about: its kind and screen scale pick the oversampling.
class DeviceScope {
public:
    DeviceScope(bool tablet, double scale) : saved_(fnd::deviceFacts()) {
        fnd::DeviceFacts f = saved_;
        f.idiom = tablet ? fnd::DeviceFacts::Idiom::Pad : fnd::DeviceFacts::Idiom::Phone;
        f.screenScale = scale;
        fnd::setDeviceFacts(f);
    }
    ~DeviceScope() { fnd::setDeviceFacts(saved_); }

private:
    fnd::DeviceFacts saved_;
};

class PDFImageTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = (dir / name).string();
        kvtest::writeFile(path, bytes);
        return path;
    }
    kvtest::TempDir dir;
};

// Page point (x, y), y up inside the crop box, to bitmap pixels from the top-left, for a page of
// w x h turned clockwise by `rotate` and drawn at scale s.
static std::pair<int, int> expectedPixel(double x, double y, double w, double h, int rotate, double s) {
    double X = x, Y = y, H = h;
    switch (rotate) {
        case 90: X = y, Y = w - x, H = w; break;
        case 180: X = w - x, Y = h - y; break;
        case 270: X = h - y, Y = x, H = w; break;
        default: break;
    }
    return {int(std::floor(X * s)), int(std::floor((H - Y) * s))};
}

TEST_F(PDFImageTest, RectanglesLandWhereThePageSaysForEveryRotationAndCropBox) {
    DeviceScope device(true, 1.0);  // no oversampling
    struct Case {
        int rotate;
        std::string mediaBox, cropBox;
        double dx, dy;  // where the crop box starts in page space
    };
    const Case cases[] = {
        {0, "[0 0 200 100]", "", 0, 0},
        {90, "[0 0 200 100]", "", 0, 0},
        {180, "[0 0 200 100]", "", 0, 0},
        {270, "[0 0 200 100]", "", 0, 0},
        {0, "[0 0 400 300]", "[50 70 250 170]", 50, 70},
        {90, "[-20 -30 400 300]", "[50 70 250 170]", 50, 70},
        {270, "[0 0 400 300]", "[50 70 250 170]", 50, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rotate " + std::to_string(c.rotate) + " crop " + c.cropBox);
        std::string content = "1 0 0 1 " + std::to_string(c.dx) + " " + std::to_string(c.dy) + " cm " + kRects;
        std::string extra = "/Rotate " + std::to_string(c.rotate);
        if (!c.cropBox.empty()) extra += " /CropBox " + c.cropBox;
        std::string path = write("p.pdf", makePdf({PageDesc{content, c.mediaBox, "", extra}}));

        // Target 300 x 600: a landscape page may take twice the width, so it is drawn at 3x;
        // a portrait (turned) one fits 300 wide, also 3x.
        PDFImage renderer(path, 300, 600, gfx::InterpolationQuality::High);
        ASSERT_EQ(renderer.numPages(), 1);
        fnd::Error error;
        gfx::ImagePtr image = renderer.getPageImage(0, &error);
        ASSERT_TRUE(image) << error.localizedDescription();
        const bool sideways = c.rotate % 180 != 0;
        EXPECT_EQ(image->pixelWidth(), sideways ? 300 : 600);
        EXPECT_EQ(image->pixelHeight(), sideways ? 600 : 300);
        EXPECT_EQ(image->scale(), 1.0);

        auto probe = [&](double x, double y) {
            auto [px, py] = expectedPixel(x, y, 200, 100, c.rotate, 3.0);
            return at(*image, px, py);
        };
        EXPECT_EQ(probe(35, 25), kRed);
        EXPECT_EQ(probe(11, 11), kRed);
        EXPECT_EQ(probe(59, 39), kRed);
        EXPECT_EQ(probe(170, 75), kBlue);
        EXPECT_EQ(probe(100, 97.5), kGreen);
        EXPECT_EQ(probe(1, 99), kGreen);
        EXPECT_EQ(probe(100, 50), kWhite);
        EXPECT_EQ(probe(5, 5), kWhite);
        EXPECT_EQ(probe(65, 25), kWhite);
    }
}

TEST_F(PDFImageTest, ContentOutsideTheCropBoxIsNotDrawn) {
    DeviceScope device(true, 1.0);
    // Red everywhere on the media box; the crop box shows only its middle.
    std::string path = write("c.pdf", makePdf({PageDesc{"1 0 0 rg 0 0 400 300 re f 0 0 1 rg 100 100 10 10 re f",
                                                        "[0 0 400 300]", "", "/CropBox [100 100 300 200]"}}));
    PDFImage renderer(path, 200, 200, gfx::InterpolationQuality::Default);
    gfx::ImagePtr image = renderer.getPageImage(0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 400);  // 200 x 100 page fitted into 400 x 200
    EXPECT_EQ(image->pixelHeight(), 200);
    EXPECT_EQ(at(*image, 5, 195), kBlue);  // crop box's bottom-left corner
    EXPECT_EQ(at(*image, 30, 180), kRed);
    EXPECT_EQ(at(*image, 399, 0), kRed);
}

TEST_F(PDFImageTest, OversamplingFollowsTheDeviceAndHalvesTheResult) {
    // US Letter, and the same page turned a quarter.
    std::string letter = write("l.pdf", makePdf({PageDesc{kRects, "[0 0 612 792]"}}));
    std::string turned = write("t.pdf", makePdf({PageDesc{kRects, "[0 0 612 792]", "", "/Rotate 90"}}));
    struct Case {
        const char* name;
        bool tablet;
        double scale;
        std::string path;
        int width, height;  // target in points
        int pixelWidth, pixelHeight;
    };
    const Case cases[] = {
        // Drawn at 960 x 1242, then halved.
        {"phone 1x", false, 1.0, letter, 480, 720, 480, 621},
        // 792 x 612 into twice the width: 1864 x 1440 drawn, halved.
        {"phone 1x turned", false, 1.0, turned, 480, 720, 932, 720},
        {"phone 2x", false, 2.0, letter, 480, 720, 960, 1242},
        {"tablet 1x", true, 1.0, letter, 768, 1024, 768, 994},
        {"tablet 2x", true, 2.0, letter, 768, 1024, 1536, 1988},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceScope device(c.tablet, c.scale);
        PDFImage renderer(c.path, c.width, c.height, gfx::InterpolationQuality::High);
        gfx::ImagePtr image = renderer.getPageUIImage(0);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.pixelWidth);
        EXPECT_EQ(image->pixelHeight(), c.pixelHeight);
        EXPECT_EQ(image->scale(), c.scale);
        // The red rectangle's middle is still red after halving.
        const double s = c.pixelWidth / (c.path == turned ? 792.0 : 612.0);
        auto [px, py] = expectedPixel(35, 25, 612, 792, c.path == turned ? 90 : 0, s);
        EXPECT_EQ(at(*image, px, py), kRed);
    }
}

TEST(PDFImageOversampling, TableOfQualities) {
    struct Case {
        int quality;
        double scale;
        double width, height;
        int halvings;
    };
    const Case cases[] = {
        {2, 1.0, 150, 75, 1}, {2, 2.0, 300, 150, 1},  {4, 1.0, 200, 100, 1}, {4, 2.0, 400, 200, 1},
        {16, 1.0, 400, 200, 2}, {0, 2.0, 200, 100, 0}, {3, 1.0, 100, 50, 0},  {2, 1.0, 150, 75, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        auto o = PDFImage::oversampling(c.quality, 100, 50, c.scale);
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
        EXPECT_EQ(o.halvings, c.halvings);
    }
    // Truncated, not rounded: 1.5 x 33 = 49.5.
    EXPECT_EQ(PDFImage::oversampling(2, 33, 33, 1.0).width, 49);
}

TEST_F(PDFImageTest, TilesSideBySideEqualTheWholePage) {
    DeviceScope device(true, 1.0);
    // Text, a diagonal stroke and an ellipse-ish curve, so antialiased edges cross the tile seams.
    std::string content = std::string(kRects) +
                          " 0 0 0 RG 3 w 0 0 m 200 100 l S 1 0 1 rg 100 50 m 140 90 160 10 100 50 c f"
                          " BT /F1 18 Tf 0 0 0 rg 20 55 Td (Tiles meet) Tj ET";
    std::string path = write("tile.pdf",
                             makePdf({PageDesc{content, "[0 0 200 100]",
                                               "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"}}));
    // The whole page as one tile at 400 x 200 ...
    PDFImage whole(path, gfx::Rect(0, 0, 1, 1), 400, 200, gfx::InterpolationQuality::High);
    gfx::ImagePtr full = whole.getPageImage(0);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->pixelWidth(), 400);
    ASSERT_EQ(full->pixelHeight(), 200);
    // ... and as four quarter tiles of 200 x 100, y measured from the top of the page.
    int worst = 0;
    long differing = 0;
    for (int ty = 0; ty < 2; ++ty) {
        for (int tx = 0; tx < 2; ++tx) {
            PDFImage quarter(path, gfx::Rect(0.5 * tx, 0.5 * ty, 0.5, 0.5), 200, 100, gfx::InterpolationQuality::High);
            gfx::ImagePtr tile = quarter.getPageImage(0);
            ASSERT_TRUE(tile);
            ASSERT_EQ(tile->pixelWidth(), 200);
            ASSERT_EQ(tile->pixelHeight(), 100);
            for (int y = 0; y < 100; ++y) {
                for (int x = 0; x < 200; ++x) {
                    std::uint32_t a = tile->pixel(x, y), b = full->pixel(200 * tx + x, 100 * ty + y);
                    int d = 0;
                    for (int shift = 0; shift < 32; shift += 8)
                        d = std::max(d, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
                    worst = std::max(worst, d);
                    differing += d > 2;
                }
            }
        }
    }
    // Only antialiased edges may differ: the engine flattens a stroke that the bitmap edge cuts
    // a little differently (the same happens rendering through the pdf layer directly).
    EXPECT_LE(worst, 32);
    EXPECT_LT(differing, 400 * 200 / 200);
}

TEST_F(PDFImageTest, TileDrawsItsPartOfThePageOverTheWholeBitmap) {
    DeviceScope device(true, 1.0);
    std::string path = write("q.pdf", makePdf({PageDesc{kRects, "[0 0 200 100]"}}));
    // The top-right quarter: x 100-200, y 50-100 of the page; blue (150,60)-(190,90) in it.
    PDFImage renderer(path, gfx::Rect(0.5, 0, 0.5, 0.5), 300, 150, gfx::InterpolationQuality::High);
    gfx::ImagePtr image = renderer.getPageImage(0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 300);
    ASSERT_EQ(image->pixelHeight(), 150);
    // 3 pixels per unit; page (x, y) -> ((x - 100) * 3, (100 - y) * 3).
    EXPECT_EQ(at(*image, 170 * 3 - 300, (100 - 75) * 3), kBlue);
    EXPECT_EQ(at(*image, 0, 0), kGreen);
    EXPECT_EQ(at(*image, 299, 14), kGreen);
    EXPECT_EQ(at(*image, 5, 149), kWhite);
    EXPECT_EQ(at(*image, 299, 149), kWhite);

    // A part reaching past the page's right edge leaves that part of the bitmap white.
    PDFImage past(path, gfx::Rect(0.75, 0, 0.5, 1), 100, 100, gfx::InterpolationQuality::High);
    gfx::ImagePtr beyond = past.getPageImage(0);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(at(*beyond, 10, 1), kGreen);
    EXPECT_EQ(at(*beyond, 60, 1), kWhite);
    EXPECT_EQ(at(*beyond, 99, 1), kWhite);
}

TEST_F(PDFImageTest, ImagesOnThePageAreDrawnUprightAndFollowTheInterpolationQuality) {
    DeviceScope device(true, 1.0);
    // A comic-like page: one JPEG across the whole page, top half red, bottom half blue.
    std::vector<std::uint8_t> rgba(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = &rgba[(y * 64 + x) * 4];
            p[0] = y < 32 ? 255 : 0, p[1] = 0, p[2] = y < 32 ? 0 : 255, p[3] = 255;
        }
    fnd::Data jpeg = gfx::Image::fromRGBA(64, 64, rgba.data(), 64 * 4)->encodeJPEG(0.95);
    ASSERT_FALSE(jpeg.empty());
    kvtest::PdfBuilder b;
    int catalog = b.reserve(), pages = b.reserve();
    int image = b.addStream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8 /Filter /DCTDecode",
                            std::string(jpeg.begin(), jpeg.end()));
    // And a 2 x 1 image (black, white) stretched over a strip, to see smoothing.
    int pair = b.addStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8 /Interpolate true",
                           std::string("\x00\xFF", 2));
    int content = b.addStream("", "q 100 0 0 100 0 20 cm /Im0 Do Q q 100 0 0 20 0 0 cm /Im1 Do Q");
    int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) +
                     " 0 R /MediaBox [0 0 100 120] /Resources << /XObject << /Im0 " + std::to_string(image) +
                     " 0 R /Im1 " + std::to_string(pair) + " 0 R >> >> /Contents " + std::to_string(content) +
                     " 0 R >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    std::string path = write("comic.pdf", b.build(catalog));

    auto near = [](RGB a, RGB b) {
        return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
    };
    gfx::ImagePtr smooth, sharp;
    for (auto quality : {gfx::InterpolationQuality::High, gfx::InterpolationQuality::None}) {
        PDFImage renderer(path, 400, 480, quality);
        gfx::ImagePtr img = renderer.getPageImage(0);
        ASSERT_TRUE(img);
        ASSERT_EQ(img->pixelWidth(), 400);
        ASSERT_EQ(img->pixelHeight(), 480);
        EXPECT_TRUE(near(at(*img, 200, 20), kRed)) << at(*img, 200, 20);
        EXPECT_TRUE(near(at(*img, 200, 380), kBlue)) << at(*img, 200, 380);
        (quality == gfx::InterpolationQuality::None ? sharp : smooth) = img;
    }
    // Across the strip: without interpolation only black and white; with it, greys between.
    auto greys = [](const gfx::Image& img) {
        int n = 0;
        for (int x = 0; x < 400; ++x) {
            int v = int(img.pixel(x, 470) & 0xFF);
            n += v > 20 && v < 235;
        }
        return n;
    };
    EXPECT_LE(greys(*sharp), 2);
    EXPECT_GT(greys(*smooth), 50);
}

TEST_F(PDFImageTest, TakesTheDocumentFromTheResourceCacheForEveryDraw) {
    DeviceScope device(true, 1.0);
    std::string path = write("d.pdf", makePdf({PageDesc{"1 0 0 rg 0 0 200 100 re f"},
                                                PageDesc{"0 0 1 rg 0 0 200 100 re f"}}));
    korvane::ResourceCacheManager::releaseAllCache();
    PDFImage renderer(path, 100, 100, gfx::InterpolationQuality::Default);
    EXPECT_EQ(korvane::ResourceCacheManager::numberOfEntries(korvane::ResourceKind::PDFDocument), 1u);
    EXPECT_EQ(renderer.numPages(), 2);
    EXPECT_EQ(renderer.sourcePath(), path);
    gfx::ImagePtr first = renderer.getPageImage(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(at(*first, 50, 25), kRed);
    gfx::ImagePtr second = renderer.getPageImage(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(at(*second, 50, 25), kBlue);
    // The earlier image stays valid with its holder.
    EXPECT_EQ(at(*first, 50, 25), kRed);

    // The file is replaced: the next draw gets the new one from the cache.
    std::string replacement = (dir / "new.pdf").string();
    kvtest::writeFile(replacement, makePdf({PageDesc{"0 1 0 rg 0 0 200 100 re f"}}));
    std::filesystem::rename(replacement, path);
    gfx::ImagePtr third = renderer.getPageImage(0);
    ASSERT_TRUE(third);
    EXPECT_EQ(at(*third, 50, 25), kGreen);
}

TEST_F(PDFImageTest, BadDocumentsPagesAndSizesGiveNoImage) {
    DeviceScope device(false, 1.0);  // phone: oversampled 2x
    std::string good = write("g.pdf", makePdf({PageDesc{kRects}}));
    std::string junk = write("j.pdf", "%PDF-1.4\nthis is not a document at all\n");

    {
        SCOPED_TRACE("missing file");
        PDFImage renderer((dir / "none.pdf").string(), 100, 100, gfx::InterpolationQuality::Default);
        EXPECT_EQ(renderer.numPages(), 0);
        fnd::Error error;
        EXPECT_FALSE(renderer.getPageImage(0, &error));
        EXPECT_EQ(error.code, pdf::kErrorCannotOpen);
    }
    {
        SCOPED_TRACE("not a PDF");
        PDFImage renderer(junk, 100, 100, gfx::InterpolationQuality::Default);
        EXPECT_EQ(renderer.numPages(), 0);
        EXPECT_FALSE(renderer.getPageUIImage(0));
    }
    PDFImage renderer(good, 100, 100, gfx::InterpolationQuality::Default);
    for (int page : {-1, 1, 1000}) {
        SCOPED_TRACE(page);
        fnd::Error error;
        EXPECT_FALSE(renderer.getPageImage(page, &error));
        EXPECT_EQ(error.code, pdf::kErrorBadArgument);
    }
    struct SizeCase {
        gfx::Rect rect;
        int width, height;
        int code;
    };
    const SizeCase sizes[] = {
        {gfx::Rect::zero(), 0, 100, pdf::kErrorBadArgument},
        {gfx::Rect::zero(), -5, -5, pdf::kErrorBadArgument},
        // Twice 200000 points: far beyond any bitmap we make.
        {gfx::Rect::zero(), 200000, 200000, pdf::kErrorTooLarge},
        {gfx::Rect::zero(), 2000000000, 2000000000, pdf::kErrorTooLarge},
        {gfx::Rect(0, 0, 0.5, 0.5), 100000, 100000, pdf::kErrorTooLarge},
        {gfx::Rect(0, 0, 0.5, 0.5), 30000, 10, pdf::kErrorTooLarge},
        {gfx::Rect(0, 0, 1e-300, 1e-300), 100, 100, pdf::kErrorBadArgument},
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        fnd::Error error;
        EXPECT_FALSE(renderer.getPageImageWithSize(0, c.rect, c.width, c.height, &error));
        EXPECT_EQ(error.code, c.code) << error.localizedDescription();
    }
    // The renderer is still good for a sensible request afterwards.
    gfx::ImagePtr image = renderer.getPageImage(0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 200);
    EXPECT_EQ(image->pixelHeight(), 100);
}

// A PDF that needs a password to open cannot be read (there is no way to give one): it says so,
// rather than that its pages are missing. One whose user password is empty reads as usual.
TEST_F(PDFImageTest, PasswordLockedDocumentsReportTheLock) {
    if (kvtest::runCommand("qpdf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is not installed";
    DeviceScope device(true, 1.0);
    std::string plain = write("plain.pdf", makePdf({PageDesc{kRects}}));
    struct Case {
        const char* user;
        const char* options;
        bool locked;
    } cases[] = {{"user", "256", true}, {"user", "128 --use-aes=y", true}, {"", "256", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.options);
        std::string path = (dir / ("locked-" + std::string(c.user) + std::to_string(std::strlen(c.options)) + ".pdf")).string();
        std::string output;
        ASSERT_EQ(kvtest::runCommand("qpdf --encrypt '" + std::string(c.user) + "' owner " + c.options + " -- '" + plain +
                                         "' '" + path + "' 2>&1",
                                     &output),
                  0)
            << output;
        PDFImage renderer(path, 100, 100, gfx::InterpolationQuality::Default);
        fnd::Error error;
        gfx::ImagePtr image = renderer.getPageImage(0, &error);
        if (c.locked) {
            EXPECT_FALSE(image);
            EXPECT_EQ(renderer.numPages(), 0);
            EXPECT_EQ(error.domain, pdf::kErrorDomain);
            EXPECT_EQ(error.code, pdf::kErrorLocked);
            EXPECT_EQ(error.localizedDescription(), "This PDF document is protected by a password and cannot be opened.");
        } else {
            ASSERT_TRUE(image) << error.localizedDescription();
            EXPECT_EQ(renderer.numPages(), 1);
            EXPECT_EQ(image->pixelWidth(), 200);
        }
    }
}

TEST_F(PDFImageTest, RotatedBoxSizeTruncatesAndSwapsOnQuarterTurns) {
    std::string path = write("r.pdf", makePdf({PageDesc{"", "[0 0 595.28 841.89]"},
                                                PageDesc{"", "[0 0 595.28 841.89]", "", "/Rotate 270"},
                                                PageDesc{"", "[0 0 595.28 841.89]", "", "/Rotate 180"},
                                                PageDesc{"", "[0 0 595.28 841.89]", "", "/Rotate -90"}}));
    auto doc = pdf::Document::open(path);
    ASSERT_TRUE(doc);
    const gfx::Size expected[] = {{595, 841}, {841, 595}, {595, 841}, {841, 595}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto page = doc->page(i + 1);
        ASSERT_TRUE(page);
        EXPECT_EQ(PDFImage::rotatedBoxSize(*page), expected[i]);
    }
}

// A page that shows one image, alone or under a frame drawn over it, as a one-page PDF.
static std::string imagePagePdf(const std::string& imageDict, const std::string& data, bool alone) {
    kvtest::PdfBuilder b;
    int catalog = b.reserve(), pages = b.reserve();
    int image = b.addStream("/Type /XObject /Subtype /Image " + imageDict, data);
    int content = b.addStream("", std::string("q 600 0 0 888 0 0 cm /Im0 Do Q") + (alone ? "" : " 0 0 1 RG 4 w 20 20 560 848 re S"));
    int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) +
                     " 0 R /MediaBox [0 0 600 888] /Resources << /XObject << /Im0 " + std::to_string(image) +
                     " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    return b.build(catalog);
}

// Images far beyond what the image loader decodes (22500 x 33300, as a scanned poster): a
// baseline JPEG is decoded reduced to the size shown, in the comic path and in the engine's;
// a progressive one would need all its coefficients in memory and, like any other image whose
// decoded size passes the bound, leaves the page to its placeholder before anything is decoded.
TEST_F(PDFImageTest, HugeImagesAreDecodedAtTheSizeShownOrRefused) {
    DeviceScope device(true, 1.0);
    const std::string grey = "/Width 22500 /Height 33300 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode";
    const std::string baseline = kvtest::flatGreyJpeg(22500, 33300);
    for (bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "the page is the image" : "the page draws more");
        PDFImage renderer(write("baseline.pdf", imagePagePdf(grey, baseline, alone)), 300, 444,
                          gfx::InterpolationQuality::High);
        fnd::Error error;
        gfx::ImagePtr img = renderer.getPageImage(0, &error);
        ASSERT_TRUE(img) << error.localizedDescription();
        EXPECT_EQ(img->pixelWidth(), 300);
        const RGB middle = at(*img, 150, 222);
        EXPECT_NEAR(middle.r, 128, 3);
        EXPECT_EQ(middle.r, middle.b);
    }
    const struct {
        const char* name;
        std::string dict, data;
    } refused[] = {
        {"progressive JPEG", grey, kvtest::flatGreyJpeg(22500, 33300, true)},
        {"colour JPEG header only", "/Width 22500 /Height 33300 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
         kvtest::flatGreyJpeg(22500, 33300, true).substr(0, 40)},
        {"Flate", "/Width 22500 /Height 33300 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode", "x"},
    };
    for (const auto& r : refused) {
        for (bool alone : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (alone ? ", alone" : ", with more"));
            PDFImage renderer(write("refused.pdf", imagePagePdf(r.dict, r.data, alone)), 300, 444,
                              gfx::InterpolationQuality::High);
            fnd::Error error;
            EXPECT_FALSE(renderer.getPageImage(0, &error));
            EXPECT_EQ(error.code, pdf::kErrorTooLarge) << error.localizedDescription();
        }
    }

    // A real progressive JPEG of a sensible size is drawn, reduced as it is shown.
    const int w = 1200, h = 1776;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = y < h / 2 ? 255 : 0, p[1] = 0, p[2] = y < h / 2 ? 0 : 255;
        }
    tjhandle t = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(t, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, TJFLAG_PROGRESSIVE), 0);
    const std::string progressive(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(t);
    PDFImage renderer(write("progressive.pdf",
                            imagePagePdf("/Width 1200 /Height 1776 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                         "/Filter /DCTDecode",
                                         progressive, true)),
                      300, 444, gfx::InterpolationQuality::High);
    gfx::ImagePtr img = renderer.getPageImage(0);
    ASSERT_TRUE(img);
    auto near = [](RGB a, RGB b) {
        return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
    };
    EXPECT_TRUE(near(at(*img, 150, 100), kRed)) << at(*img, 150, 100);
    EXPECT_TRUE(near(at(*img, 150, 340), kBlue)) << at(*img, 150, 340);
}

}  // namespace

}  // namespace pdfimagetest
