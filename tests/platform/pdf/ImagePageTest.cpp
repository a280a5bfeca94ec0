// Pages that are one JPEG (scans, comics) are drawn by decoding the JPEG at the size shown: the
// result must be the page the engine draws, and only such pages may take that way.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "fnd/Value.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "pdf/Render.h"
#include "pdf/internal/ImagePage.h"
#include "platform/pdf/PdfBuilder.h"
#include "platform/pdf/PdfTestUtil.h"
#include "support/TestSupport.h"

using kvtest::Bitmap;

namespace {

// A JPEG of w x h with detail everywhere: gradients, stripes and a few hard edges.
std::string photoJPEG(int w, int h, bool gray) {
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
            const bool panel = (x / 97 + y / 131) % 2 == 0;
            p[0] = static_cast<unsigned char>(panel ? 40 + x * 180 / w : 230);
            p[1] = static_cast<unsigned char>((y * 255 / h + (x % 23) * 3) & 0xFF);
            p[2] = static_cast<unsigned char>(panel ? 200 - y * 150 / h : 20 + (x * y) % 60);
        }
    tjhandle c = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<unsigned char> g;
    const unsigned char* source = px.data();
    int format = TJPF_RGB, pitch = w * 3;
    if (gray) {
        g.resize(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<unsigned char>((px[i * 3] + px[i * 3 + 1] * 2 + px[i * 3 + 2]) / 4);
        source = g.data(), format = TJPF_GRAY, pitch = w;
    }
    tjCompress2(c, source, w, pitch, h, format, &out, &size, gray ? TJSAMP_GRAY : TJSAMP_420, 90, 0);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(c);
    return jpeg;
}

struct PageSpec {
    const char* name;
    std::string content;     // drawing the image /Im0
    std::string pageExtra;   // more page entries
    std::string imageExtra;  // more image entries
    bool gray = false;
    bool single = true;      // whether the page counts as one JPEG
};

std::string pdfOf(const PageSpec& s, const std::string& jpeg, int w, int h) {
    kvtest::PdfBuilder b;
    int catalog = b.reserve(), pages = b.reserve();
    int image = b.addStream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                std::to_string(h) + (s.gray ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB") +
                                " /BitsPerComponent 8 " +
                                (s.imageExtra.find("/Filter") == std::string::npos ? "/Filter /DCTDecode " : "") +
                                s.imageExtra,
                            jpeg);
    int content = b.addFlateStream("", s.content);
    int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 400 600] /Resources " +
                     "<< /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> /Contents " +
                     std::to_string(content) + " 0 R " + s.pageExtra + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    return b.build(catalog);
}

// Mean and largest difference of two bitmaps, over the colour channels.
std::pair<double, int> difference(const Bitmap& a, const Bitmap& b) {
    double sum = 0;
    int most = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        sum += d;
        most = std::max(most, d);
    }
    return {sum / static_cast<double>(a.pixels.size()), most};
}

const PageSpec kPages[] = {
    {"whole page", "q 400 0 0 600 0 0 cm /Im0 Do Q", "", ""},
    {"no q", "400 0 0 600 0 0 cm\n/Im0 Do", "", ""},
    {"gray", "q 400 0 0 600 0 0 cm /Im0 Do Q", "", "", true},
    {"part of the page", "q 250 0 0 300 100 150 cm /Im0 Do Q", "", ""},
    {"crop box", "q 400 0 0 600 0 0 cm /Im0 Do Q", "/CropBox [50 100 350 500]", ""},
    {"link", "q 400 0 0 600 0 0 cm /Im0 Do Q", "/Annots [<< /Subtype /Link /Rect [0 0 10 10] >>]", ""},
    // Not one image: the engine draws these, and the results must match all the same.
    {"turned page", "q 400 0 0 600 0 0 cm /Im0 Do Q", "/Rotate 90", "", false, true},
    {"flipped image", "q 400 0 0 -600 0 600 cm /Im0 Do Q", "", "", false, true},
    {"more content", "q 400 0 0 600 0 0 cm /Im0 Do Q 0 0 1 rg 10 10 20 20 re f", "", "", false, false},
    {"decode array", "q 400 0 0 600 0 0 cm /Im0 Do Q", "", "/Decode [1 0 1 0 1 0]", false, false},
    {"widget", "q 400 0 0 600 0 0 cm /Im0 Do Q",
     "/Annots [<< /Subtype /Square /Rect [0 0 100 100] /AP << /N 9 0 R >> >>]", "", false, false},
};

}  // namespace

TEST(ImagePage, OneJpegPagesDrawAsTheEngineDoes) {
    const int w = 800, h = 1200;
    for (const PageSpec& s : kPages) {
        SCOPED_TRACE(s.name);
        std::string jpeg = photoJPEG(w, h, s.gray);
        auto doc = kvtest::openPdf(pdfOf(s, jpeg, w, h));
        ASSERT_TRUE(doc);
        auto page = doc->page(1);
        ASSERT_TRUE(page);
        // The same page with one more operator that draws nothing: always the engine's way.
        PageSpec plain = s;
        plain.content += " 0 g";
        auto reference = kvtest::openPdf(pdfOf(plain, jpeg, w, h));
        ASSERT_TRUE(reference);
        auto referencePage = reference->page(1);
        ASSERT_TRUE(referencePage);

        // Reduced (as pages are shown), about the image's size, and enlarged.
        for (double scale : {0.45, 1.0, 2.5}) {
            SCOPED_TRACE(scale);
            gfx::Rect crop = page->boxRect(pdf::Box::Crop);
            const bool sideways = page->rotationAngle() % 180 != 0;
            const int bw = static_cast<int>((sideways ? crop.height() : crop.width()) * scale);
            const int bh = static_cast<int>((sideways ? crop.width() : crop.height()) * scale);
            gfx::AffineTransform t = page->drawingTransform(pdf::Box::Crop, gfx::Rect(0, 0, bw / scale, bh / scale), 0, true);
            t = gfx::AffineTransform(t.a * scale, t.b * scale, t.c * scale, t.d * scale, t.tx * scale, t.ty * scale);
            Bitmap ours(bw, bh), theirs(bw, bh);
            ASSERT_TRUE(pdf::renderPage(*page, t, ours.pixels.data(), bw, bh, ours.stride, 8));
            ASSERT_TRUE(pdf::renderPage(*referencePage, t, theirs.pixels.data(), bw, bh, theirs.stride, 8));
            auto [mean, most] = difference(ours, theirs);
            // Resampling filters differ a little (about 1% on this busy image); a pixel's shift in
            // placement, a swapped colour or a turned image would differ many times more.
            EXPECT_LT(mean, 3.0);
            EXPECT_LT(most, 96);
        }
        if (s.single) continue;
        EXPECT_FALSE(pdf::detail::singleImageOf(*page)) << "the page draws more than its image";
    }
}

TEST(ImagePage, OnlyContentOfOneImageCounts) {
    struct Case {
        const char* content;
        bool single;
    } cases[] = {
        {"q 400 0 0 600 0 0 cm /Im0 Do Q", true},
        {"q q 4e2 0 0 600.0 -0 .5 cm /Im0 Do Q Q", true},
        {"q 400 0 0 600 0 0 cm /Im1 Do Q", false},    // no such image
        {"q 400 0 0 cm /Im0 Do Q", false},            // too few numbers
        {"q 400 0 0 600 0 x cm /Im0 Do Q", false},
        {"q 400 0 0 600 0 0 cm /Im0 Do Q q", false},
        {"/GS0 gs q 400 0 0 600 0 0 cm /Im0 Do Q", false},
        {"q 400 0 0 600 0 0 cm /Im#30 Do Q", false},  // an escaped name is left to the engine
        {"% a comment\nq 400 0 0 600 0 0 cm /Im0 Do Q", false},
        {"", false},
    };
    std::string jpeg = photoJPEG(64, 96, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        auto doc = kvtest::openPdf(pdfOf(PageSpec{"", c.content, "", ""}, jpeg, 64, 96));
        ASSERT_TRUE(doc);
        auto page = doc->page(1);
        ASSERT_TRUE(page);
        auto image = pdf::detail::singleImageOf(*page);
        EXPECT_EQ(image.has_value(), c.single);
        if (image) {
            EXPECT_EQ(image->jpeg, fnd::Data(jpeg.begin(), jpeg.end()));
            EXPECT_EQ(image->width, 64);
        }
    }
    // In an encrypted file the image comes out decrypted.
    if (kvtest::runCommand("qpdf --version >/dev/null 2>&1") == 0) {
        kvtest::TempDir dir;
        kvtest::writeFile(dir / "plain.pdf", pdfOf(PageSpec{"", "q 400 0 0 600 0 0 cm /Im0 Do Q", "", ""}, jpeg, 64, 96));
        ASSERT_EQ(kvtest::runCommand("qpdf --encrypt '' owner 256 -- '" + (dir / "plain.pdf").string() + "' '" +
                                     (dir / "aes.pdf").string() + "' 2>&1"),
                  0);
        auto doc = pdf::Document::open((dir / "aes.pdf").string());
        ASSERT_TRUE(doc && doc->isEncrypted());
        auto image = pdf::detail::singleImageOf(*doc->page(1));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->jpeg, fnd::Data(jpeg.begin(), jpeg.end()));
    }
    // Images whose samples mean something else are left to the engine.
    for (const char* extra : {"/SMask 5 0 R", "/ImageMask true", "/DecodeParms << /ColorTransform 0 >>",
                              "/Filter [/FlateDecode /DCTDecode]"}) {
        SCOPED_TRACE(extra);
        auto doc = kvtest::openPdf(pdfOf(PageSpec{"", "q 400 0 0 600 0 0 cm /Im0 Do Q", "", extra}, jpeg, 64, 96));
        ASSERT_TRUE(doc);
        EXPECT_FALSE(pdf::detail::singleImageOf(*doc->page(1)));
    }
}

TEST(ImagePage, DamagedJpegsNeverBreakTheDrawing) {
    std::string jpeg = photoJPEG(320, 480, false);
    const std::string cases[] = {jpeg.substr(0, jpeg.size() / 2), jpeg.substr(0, 200), std::string(3000, '\xFF'),
                                 "not a jpeg"};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        auto doc = kvtest::openPdf(pdfOf(PageSpec{"", "q 400 0 0 600 0 0 cm /Im0 Do Q", "", ""}, bytes, 320, 480));
        ASSERT_TRUE(doc);
        Bitmap bm(200, 300);
        pdf::renderPage(*doc->page(1), gfx::AffineTransform(0.5, 0, 0, 0.5, 0, 0), bm.pixels.data(), 200, 300,
                        bm.stride, 8);
    }
    // A JPEG of another size than its dictionary says is left to the engine.
    auto doc = kvtest::openPdf(pdfOf(PageSpec{"", "q 400 0 0 600 0 0 cm /Im0 Do Q", "", ""}, jpeg, 321, 480));
    ASSERT_TRUE(doc);
    Bitmap bm(200, 300);
    EXPECT_TRUE(pdf::renderPage(*doc->page(1), gfx::AffineTransform(0.5, 0, 0, 0.5, 0, 0), bm.pixels.data(), 200, 300,
                                bm.stride, 8));
}
