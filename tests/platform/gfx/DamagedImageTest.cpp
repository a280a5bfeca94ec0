// Pictures cut short or damaged: every pixel of what decodes comes from the file or is the grey of
// missing data, never what the memory held before (support/FilledMemory.h: the heap's blocks and
// the pixel pool's kept ones filled with two different bytes must give the same pixels).
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fnd/Clock.h"
#include "gfx/Image.h"
#include "gfx/PixelBuffer.h"
#include "support/ExifWriter.h"
#include "support/FilledMemory.h"
#include "support/TestPictures.h"
#include "support/TestSupport.h"

using gfx::DecodeOptions;
using gfx::Image;
using gfx::ImagePtr;

namespace damagedimagetest {
namespace {

constexpr std::uint32_t kGrey = 0xFF808080u;

fnd::Data fixture(const std::string& name) {
    const std::string s = kvtest::readFixture("images/" + name);
    return fnd::Data(s.begin(), s.end());
}

fnd::Data cut(const fnd::Data& d, std::size_t size) {
    return fnd::Data(d.begin(), d.begin() + std::ptrdiff_t(std::min(size, d.size())));
}

fnd::Data scribbled(fnd::Data d, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count && i < d.size(); ++i) d[i] = 0xFF;
    return d;
}

// Where a JPEG's scan header starts.
std::size_t scanStart(const fnd::Data& jpeg) {
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i;
    return jpeg.size();
}

fnd::Data progressiveJpeg(const ImagePtr& image) {
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int pixelFormat = TJPF_BGRA;
    tjCompress2(h, image->data(), image->pixelWidth(), int(image->bytesPerRow()), image->pixelHeight(), pixelFormat,
                &out, &size, TJSAMP_420, 85, TJFLAG_PROGRESSIVE);
    fnd::Data d(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return d;
}

DecodeOptions halved() {
    DecodeOptions o;
    o.scaleDenominator = 2;
    return o;
}

DecodeOptions exactly(int w, int h) {
    DecodeOptions o;
    o.targetPixelWidth = w;
    o.targetPixelHeight = h;
    o.exactTargetSize = true;
    return o;
}

struct Case {
    std::string name;
    fnd::Data bytes;
    DecodeOptions options;
};

// Every decoder and every way through one, each with a file cut short and one damaged.
std::vector<Case> damagedFiles() {
    std::vector<Case> cases;
    // Baseline JPEG: cut inside its scan header (the library warns of the end, then fails), in
    // its scan data (it reads on as grey), and scribbled over.
    const fnd::Data line = kvtest::rings(47, 1)->encodeJPEG(0.9);
    const fnd::Data page = kvtest::rings(640, 480)->encodeJPEG(0.9);
    const fnd::Data upright = kvtest::rings(64, 48)->encodeJPEG(0.9);
    const std::string turnedBytes = kvtest::withExifOrientation(std::string(upright.begin(), upright.end()), 6, false);
    const fnd::Data turned(turnedBytes.begin(), turnedBytes.end());
    for (const auto& [name, jpeg] : {std::pair{"line", line}, {"page", page}, {"turned", turned}}) {
        const fnd::Data inHeader = cut(jpeg, scanStart(jpeg) + 10), inData = cut(jpeg, jpeg.size() * 2 / 3);
        const fnd::Data damaged = scribbled(jpeg, scanStart(jpeg) + 20, 48);
        for (const auto& [how, bytes] : {std::pair{"cut in its scan header", inHeader},
                                         {"cut in its scan data", inData}, {"scribbled", damaged}}) {
            const std::string n = std::string("jpeg ") + name + " " + how;
            cases.push_back({n, bytes, {}});
            cases.push_back({n + ", halved", bytes, halved()});
            cases.push_back({n + ", to a size", bytes, exactly(15, 1)});
        }
    }
    const fnd::Data progressive = progressiveJpeg(kvtest::rings(64, 48));
    for (std::size_t size : {scanStart(progressive) + 10, progressive.size() / 2}) {
        cases.push_back({"progressive jpeg cut at " + std::to_string(size), cut(progressive, size), {}});
        cases.push_back({"progressive jpeg cut at " + std::to_string(size) + ", to a size", cut(progressive, size),
                         exactly(40, 30)});
    }
    // A page-sized picture takes a block of the pool, which holds what the page before it did.
    cases.push_back({"jpeg page cut in its scan header, to a page's size", cut(page, scanStart(page) + 10),
                     exactly(600, 450)});

    const fnd::Data png = kvtest::rings(40, 30)->encodePNG();
    cases.push_back({"png cut", cut(png, png.size() / 2), {}});
    cases.push_back({"png scribbled", scribbled(png, png.size() / 2, 16), {}});

    // Through the loaders of gdk-pixbuf, and the icon reader in front of them.
    for (const char* name : {"quad.gif", "quad.bmp", "quad.ico", "quad.cur", "quad.tiff", "plasma-lzw.tiff"}) {
        const fnd::Data bytes = fixture(name);
        for (std::size_t size : {bytes.size() / 2, bytes.size() * 5 / 6, bytes.size() - 1})
            cases.push_back({std::string(name) + " cut at " + std::to_string(size), cut(bytes, size), {}});
        cases.push_back({std::string(name) + " scribbled", scribbled(bytes, bytes.size() / 3, 16), {}});
    }
    return cases;
}

std::string outcome(const Case& c) {
    const ImagePtr image = Image::decode(c.bytes, c.options);
    if (!image) return "refused";
    std::uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x) hash = (hash ^ image->pixel(x, y)) * 1099511628211ull;
    std::ostringstream s;
    s << image->pixelWidth() << "x" << image->pixelHeight() << " " << std::hex << hash;
    return s.str();
}

// The cases decoded in memory filled with `fill`, the pool's kept blocks too.
kvtest::Outcomes decodedInFilledMemory(int fill) {
    fnd::setSharedClock(std::make_shared<fnd::ManualClock>(100));  // nothing kept goes back meanwhile
    {
        std::vector<gfx::PixelBuffer> blocks;
        for (int i = 0; i < gfx::PixelBuffer::kKeptBlocks; ++i) {
            blocks.emplace_back(std::size_t(4) << 20);
            std::memset(blocks.back().data(), fill, blocks.back().size());
        }
    }
    kvtest::Outcomes outcomes;
    for (const Case& c : damagedFiles()) outcomes[c.name] = outcome(c);
    return outcomes;
}

TEST(DamagedImages, DecodeAlikeWhateverTheMemoryHeld) {
    if (int fill = 0; kvtest::inFilledMemoryRun(&fill)) {
        kvtest::reportOutcomes(decodedInFilledMemory(fill));
        return;
    }
    const std::string self = "DamagedImages.DecodeAlikeWhateverTheMemoryHeld";
    const kvtest::Outcomes low = kvtest::outcomesWithMemoryFilled(self, 0x11);
    const kvtest::Outcomes high = kvtest::outcomesWithMemoryFilled(self, 0xEE);
    const std::vector<Case> cases = damagedFiles();
    ASSERT_EQ(low.size(), cases.size());
    ASSERT_EQ(high.size(), cases.size());
    int decoded = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(low.at(c.name), high.at(c.name)) << c.name;
        decoded += low.at(c.name) != "refused";
    }
    EXPECT_GT(decoded, 0) << "every damaged file refused: nothing compared";
}

// What shows of each: the rows the file gives, the grey for those it lacks, or a refusal when
// the decoder cannot tell which rows it made.
TEST(DamagedImages, ShowWhatTheFileGivesAndGreyForTheRest) {
    const fnd::Data line = kvtest::rings(47, 1)->encodeJPEG(0.9);
    const fnd::Data inHeader = cut(line, scanStart(line) + 10);
    for (const DecodeOptions& o : {DecodeOptions{}, halved(), exactly(15, 1)}) {
        fnd::Error error;
        EXPECT_FALSE(Image::decode(inHeader, o, &error)) << "a JPEG whose scan header is cut short";
        EXPECT_EQ(error.code, gfx::kImageErrorCorrupt);
    }

    // Rows cut from the scan data are the library's grey; those before the cut are the picture's.
    const fnd::Data page = kvtest::rings(64, 48)->encodeJPEG(0.9);
    const ImagePtr whole = Image::decode(page), half = Image::decode(cut(page, page.size() / 2));
    ASSERT_TRUE(whole && half);
    EXPECT_EQ(half->pixel(10, 0), whole->pixel(10, 0));
    EXPECT_EQ(half->pixel(10, 47), kGrey);
    // A marker scribbled into the scan data: the library makes every row (grey from there on),
    // then fails on the marker. Every row is there, so it shows.
    for (const DecodeOptions& o : {DecodeOptions{}, exactly(32, 24)}) {
        const ImagePtr damaged = Image::decode(scribbled(page, scanStart(page) + 20, 48), o);
        ASSERT_TRUE(damaged);
        EXPECT_EQ(damaged->pixel(damaged->pixelWidth() / 2, damaged->pixelHeight() - 1), kGrey);
    }

    // A bitmap is stored from its bottom row up: three rows of eight given, the five above grey.
    const fnd::Data bmp = fixture("quad.bmp");
    const ImagePtr bmpWhole = Image::decode(bmp), bmpCut = Image::decode(cut(bmp, bmp.size() - 5 * 4));
    ASSERT_TRUE(bmpWhole && bmpCut);
    for (int y = 0; y < 8; ++y) {
        for (int x : {0, 7}) EXPECT_EQ(bmpCut->pixel(x, y), y < 5 ? kGrey : bmpWhole->pixel(x, y)) << x << "," << y;
    }

    // A TIFF whose strip does not decode: the loader hands over a picture it never filled.
    const fnd::Data tiff = fixture("plasma-lzw.tiff");
    fnd::Error error;
    EXPECT_FALSE(Image::decode(scribbled(tiff, tiff.size() / 3, 16), {}, &error));
    EXPECT_EQ(error.code, gfx::kImageErrorCorrupt);

    // libpng stops at the cut without saying how far it got.
    const fnd::Data png = kvtest::rings(40, 30)->encodePNG();
    EXPECT_FALSE(Image::decode(cut(png, png.size() / 2)));
}

}  // namespace
}  // namespace damagedimagetest
