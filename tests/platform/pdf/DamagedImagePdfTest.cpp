// Pages whose images are cut short or damaged draw the same pixels whatever the memory held before
// (support/FilledMemory.h): the page of one JPEG, decoded at the size shown, and images the
// engine decodes itself, JPEG, compressed and raw samples.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "pdf/Document.h"
#include "pdf/Page.h"
#include "pdf/Render.h"
#include "platform/pdf/PdfBuilder.h"
#include "platform/pdf/PdfTestUtil.h"
#include "support/FilledMemory.h"

namespace damagedimagepdftest {
namespace {

constexpr int kW = 120, kH = 90;

std::string samples() {
    std::string rgb(std::size_t(kW) * kH * 3, '\0');
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            char* p = &rgb[(std::size_t(y) * kW + x) * 3];
            p[0] = char(x * 2), p[1] = char(y * 2), p[2] = char((x ^ y) & 0xFF);
        }
    return rgb;
}

std::string jpegOf(const std::string& rgb, int flags = 0) {
    tjhandle c = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(c, reinterpret_cast<const unsigned char*>(rgb.data()), kW, kW * 3, kH, TJPF_RGB, &out, &size,
                TJSAMP_420, 90, flags);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(c);
    return jpeg;
}

std::string deflated(const std::string& data) {
    uLongf len = compressBound(data.size());
    std::string out(len, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(len);
    return out;
}

// A page of the image alone, or with a line drawn over it (which the engine draws whole).
std::string pdfOf(const std::string& filter, const std::string& data, bool alone) {
    kvtest::PdfBuilder b;
    const int catalog = b.reserve(), pages = b.reserve();
    const int image = b.addStream("/Type /XObject /Subtype /Image /Width " + std::to_string(kW) + " /Height " +
                                      std::to_string(kH) + " /ColorSpace /DeviceRGB /BitsPerComponent 8" + filter,
                                  data);
    const int content =
        b.addStream("", std::string("q 400 0 0 300 0 0 cm /Im0 Do Q") + (alone ? "" : " 0 0 1 RG 0 0 m 400 300 l S"));
    const int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 400 300] " +
                           "/Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> /Contents " +
                           std::to_string(content) + " 0 R >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    return b.build(catalog);
}

std::size_t scanStart(const std::string& jpeg) {
    const std::size_t at = jpeg.find("\xFF\xDA");
    return at == std::string::npos ? jpeg.size() : at;
}

std::string scribbled(std::string s, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count && i < s.size(); ++i) s[i] = '\xFF';
    return s;
}

struct Case {
    std::string name, pdf;
};

std::vector<Case> damagedPages() {
    const std::string rgb = samples(), jpeg = jpegOf(rgb), flate = deflated(rgb);
    std::vector<Case> cases;
    for (const bool alone : {true, false}) {
        const std::string way = alone ? "one jpeg page" : "jpeg drawn by the engine";
        cases.push_back({way + " cut in its scan header", pdfOf(" /Filter /DCTDecode", jpeg.substr(0, scanStart(jpeg) + 10), alone)});
        cases.push_back({way + " cut in its scan data", pdfOf(" /Filter /DCTDecode", jpeg.substr(0, jpeg.size() / 2), alone)});
        cases.push_back({way + " scribbled", pdfOf(" /Filter /DCTDecode", scribbled(jpeg, scanStart(jpeg) + 20, 48), alone)});
        // A progressive file cut in its first, a middle and its last scans.
        const std::string progressive = jpegOf(rgb, TJFLAG_PROGRESSIVE);
        for (const int tenths : {2, 5, 9})
            cases.push_back({way + " progressive, cut at " + std::to_string(tenths) + " tenths",
                             pdfOf(" /Filter /DCTDecode", progressive.substr(0, progressive.size() * tenths / 10), alone)});
    }
    cases.push_back({"compressed samples cut", pdfOf(" /Filter /FlateDecode", flate.substr(0, flate.size() / 2), false)});
    cases.push_back({"compressed samples scribbled", pdfOf(" /Filter /FlateDecode", scribbled(flate, flate.size() / 3, 16), false)});
    cases.push_back({"raw samples cut", pdfOf("", rgb.substr(0, rgb.size() / 2), false)});
    return cases;
}

// The page drawn at two sizes (reduced, as pages are shown, and enlarged), as a hash of its pixels.
std::string drawn(const std::string& bytes) {
    auto doc = kvtest::openPdf(bytes);
    if (!doc) return "no document";
    auto page = doc->page(1);
    if (!page) return "no page";
    std::ostringstream s;
    for (const double scale : {0.5, 1.5}) {
        const int w = int(400 * scale), h = int(300 * scale);
        kvtest::Bitmap bitmap(w, h);
        gfx::AffineTransform t = page->drawingTransform(pdf::Box::Crop, gfx::Rect(0, 0, 400, 300), 0, true);
        t = gfx::AffineTransform(t.a * scale, t.b * scale, t.c * scale, t.d * scale, t.tx * scale, t.ty * scale);
        if (!pdf::renderPage(*page, t, bitmap.pixels.data(), w, h, bitmap.stride, 8)) {
            s << "failed ";
            continue;
        }
        std::uint64_t hash = 14695981039346656037ull;
        for (const std::uint8_t b : bitmap.pixels) hash = (hash ^ b) * 1099511628211ull;
        s << std::hex << hash << " ";
    }
    return s.str();
}

TEST(DamagedPdfImages, DrawAlikeWhateverTheMemoryHeld) {
    if (kvtest::inFilledMemoryRun(nullptr)) {
        kvtest::Outcomes outcomes;
        for (const Case& c : damagedPages()) outcomes[c.name] = drawn(c.pdf);
        kvtest::reportOutcomes(outcomes);
        return;
    }
    const std::string self = "DamagedPdfImages.DrawAlikeWhateverTheMemoryHeld";
    const kvtest::Outcomes low = kvtest::outcomesWithMemoryFilled(self, 0x11);
    const kvtest::Outcomes high = kvtest::outcomesWithMemoryFilled(self, 0xEE);
    const std::vector<Case> cases = damagedPages();
    ASSERT_EQ(low.size(), cases.size());
    ASSERT_EQ(high.size(), cases.size());
    for (const Case& c : cases) EXPECT_EQ(low.at(c.name), high.at(c.name)) << c.name;
}

// The page of one JPEG (decoded at the size shown, not by the engine) shows a JPEG cut short or
// damaged as the engine shows it on a page it draws itself (a line over the picture): three
// pixels down one column, far from the line, in the top, middle and bottom of the picture, alike
// but for the two ways of reducing the picture.
TEST(DamagedPdfImages, AOneJpegPageShowsADamagedJpegAsTheEngineDoes) {
    const std::string jpeg = jpegOf(samples());
    struct Cut {
        const char* name;
        std::string bytes;
    };
    const Cut cuts[] = {
        {"whole", jpeg},
        {"cut in its scan header", jpeg.substr(0, scanStart(jpeg) + 10)},
        {"cut at two thirds", jpeg.substr(0, jpeg.size() * 2 / 3)},
        {"cut at one third", jpeg.substr(0, jpeg.size() / 3)},
        {"scribbled", scribbled(jpeg, scanStart(jpeg) + 20, 48)},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> seen[2];
        for (const bool alone : {true, false}) {
            auto doc = kvtest::openPdf(pdfOf(" /Filter /DCTDecode", c.bytes, alone));
            auto page = doc ? doc->page(1) : nullptr;
            ASSERT_TRUE(page);
            kvtest::Bitmap bitmap(400, 300);
            const gfx::AffineTransform t = page->drawingTransform(pdf::Box::Crop, gfx::Rect(0, 0, 400, 300), 0, true);
            ASSERT_TRUE(pdf::renderPage(*page, t, bitmap.pixels.data(), 400, 300, bitmap.stride, 8));
            for (const int y : {10, 150, 290}) {
                const std::uint8_t* px = &bitmap.pixels[std::size_t(y) * bitmap.stride + 300 * 4];
                seen[alone ? 0 : 1].insert(seen[alone ? 0 : 1].end(), px, px + 4);
            }
        }
        for (std::size_t i = 0; i < seen[0].size(); ++i)
            EXPECT_NEAR(seen[0][i], seen[1][i], 3) << "pixel " << i / 4 << ", byte " << i % 4 << " of one JPEG page "
                                                   << "against the engine's";
    }
}

}  // namespace
}  // namespace damagedimagepdftest
