// The page image loader: cache file names, sizes and JPEG qualities for PDF, CBZ and CBR books on
// phone and tablet settings, when cache files are reused or remade, tiles, damaged pages, the
// crash marker, and delivery to the delegate on the main thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/WorkTally.h"
#include "engine/EngineTestSupport.h"
#include "engine/ImageLoader.h"
#include "engine/ImageUtil.h"
#include "engine/PDFImage.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"
#include "fnd/URLConnection.h"
#include "fnd/UserDefaults.h"
#include "fnd/Clock.h"
#include "gfx/Image.h"
#include "gfx/PixelBuffer.h"
#include "online/DownloadCacheManager.h"
#include "online/TransferTestSupport.h"
#include "platform/pdf/PdfBuilder.h"
#include "support/ExifWriter.h"
#include "support/FilledMemory.h"
#include "support/HttpTestServer.h"
#include "support/RarWriter.h"
#include "support/TestPictures.h"

namespace fs = std::filesystem;
using korvane::ImageLoader;
using korvane::ImageLoaderDelegate;
using korvane::Preferences;
using Idiom = fnd::DeviceFacts::Idiom;

namespace imageloadertest {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// A JPEG of the size: red on the left half, blue on the right.
std::string halvesJPEG(int width, int height, double quality = 0.9) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = x < width / 2 ? kRed : kBlue;
            std::memcpy(&px[(static_cast<std::size_t>(y) * width + x) * 4], &c, 4);
        }
    auto image = gfx::Image::fromARGB32(width, height, std::move(px), static_cast<std::size_t>(width) * 4);
    fnd::Data jpeg = image->encodeJPEG(quality);
    return std::string(jpeg.begin(), jpeg.end());
}

// The quantisation tables of a JPEG file: they are what its quality setting decides.
std::string quantTables(const std::string& jpeg) {
    std::string out;
    for (std::size_t i = 2; i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF;) {
        const unsigned marker = static_cast<unsigned char>(jpeg[i + 1]);
        const std::size_t len = (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
        if (marker == 0xDB) out += jpeg.substr(i + 4, len - 2);
        if (marker == 0xDA) break;
        i += 2 + len;
    }
    return out;
}

// A JPEG whose header claims the size while its data covers only its first blocks: decoders
// finish such a file with a warning, as they do a truncated download.
std::string claimedSizeJPEG(int width, int height) {
    std::string jpeg = halvesJPEG(16, 16);
    const std::size_t sof = jpeg.find("\xFF\xC0");
    if (sof == std::string::npos) return jpeg;
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 0xFF);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

std::string tablesOfQuality(double quality) { return quantTables(halvesJPEG(64, 64, quality)); }

// Red-ish or blue-ish, after JPEG.
char colourAt(const gfx::Image& image, int x, int y) {
    const std::uint32_t p = image.pixel(x, y);
    const int r = p >> 16 & 0xFF, b = p & 0xFF;
    return r > 180 && b < 90 ? 'R' : b > 180 && r < 90 ? 'B' : '?';
}

// Records what the loader tells, and checks it happens on the main thread.
class Recorder : public ImageLoaderDelegate {
public:
    void imageLoaderWillStartLoadingImage() override { events.push_back("start"); }
    void imageLoaderDidLoadImage(const gfx::ImagePtr& image) override {
        events.push_back(image ? "image" : "none");
        EXPECT_TRUE(fnd::RunLoop::isMainThread());
        this->image = image;
    }
    void imageLoaderDidCancelLoadingImage() override { events.push_back("cancel"); }

    std::vector<std::string> events;
    gfx::ImagePtr image;
};

void runMainUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i) fnd::RunLoop::main().runOnce(5.0);
}

class ImageLoaderTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        fnd::RunLoop::markMainThread();
        HomeTest::SetUp();
        korvane::ResourceCacheManager::releaseAllCache();
    }
    void TearDown() override {
        ImageLoader::setCreationHookForTesting(nullptr);
        // A full page goes out before its cache files are written: no load may outlive the home
        // folder.
        EXPECT_TRUE(ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds));
        fnd::RunLoop::main().runUntilIdle();
        korvane::ResourceCacheManager::releaseAllCache();
    }

    // Books of three pages whose page i is a JPEG of sizes[i] (or one PDF page of 100 x 150
    // points per size, for "pdf").
    std::string book(const std::string& kind, const std::vector<std::pair<int, int>>& sizes,
                     const std::string& name = "book") {
        const std::string path = docs(name + "." + kind);
        if (kind == "pdf") {
            std::vector<kvtest::PageDesc> pages;
            for (auto [w, h] : sizes) {
                kvtest::PageDesc p;
                p.mediaBox = "[0 0 " + std::to_string(w) + " " + std::to_string(h) + "]";
                p.content = "1 0 0 rg 0 0 " + std::to_string(w / 2) + " " + std::to_string(h) + " re f 0 0 1 rg " +
                            std::to_string(w / 2) + " 0 " + std::to_string(w - w / 2) + " " + std::to_string(h) +
                            " re f";
                pages.push_back(p);
            }
            kvtest::writeFile(path, kvtest::makePdf(pages));
        } else if (kind == "cbz") {
            std::vector<kvtest::ZipEntry> entries;
            for (std::size_t i = 0; i < sizes.size(); ++i)
                entries.push_back({"p" + std::to_string(i) + ".jpg", halvesJPEG(sizes[i].first, sizes[i].second)});
            kvtest::writeZip(path, entries);
        } else {
            std::vector<kvtest::RarEntry> entries;
            for (std::size_t i = 0; i < sizes.size(); ++i)
                entries.push_back({"p" + std::to_string(i) + ".jpg", halvesJPEG(sizes[i].first, sizes[i].second)});
            kvtest::writeFile(path, kvtest::makeRar4(entries));
        }
        return path;
    }

    std::string cacheFile(const std::string& bookPath, const std::string& name) const {
        return *korvane::getCacheDirectoryOfPath(bookPath) + "/" + name;
    }
    std::set<std::string> cacheFiles(const std::string& bookPath) const {
        std::set<std::string> names;
        auto folder = korvane::getCacheDirectoryOfPath(bookPath);
        if (folder && fs::exists(*folder))
            for (const auto& e : fs::directory_iterator(*folder)) names.insert(e.path().filename().string());
        return names;
    }
    static void setDate(const std::string& path, double secondsSince2001) {
        ASSERT_TRUE(fnd::setModificationDate(path, fnd::Date(secondsSince2001)));
    }
    static double dateOf(const std::string& path) {
        return fnd::attributesOfItem(path)->modificationDate.timeIntervalSinceReferenceDate();
    }

    // The crash marker as stored on disk.
    std::pair<std::string, std::int64_t> markerOnDisk() const {
        const auto marker = ImageLoader::creationMarkerOnDisk();
        return marker ? std::make_pair(marker->first, std::int64_t(marker->second)) : std::make_pair(std::string(), std::int64_t(0));
    }

    gfx::ImagePtr make(const std::string& path, int page, int size, bool skipValidCache = false,
                       int* numberOfPages = nullptr) {
        auto loader = ImageLoader::initWithPath(path, page, size);
        EXPECT_TRUE(loader);
        if (!loader) return nullptr;
        gfx::ImagePtr image = loader->createImage(skipValidCache);
        if (numberOfPages) *numberOfPages = loader->numberOfPages();
        return image;
    }
};

struct Pixels {
    int w, h;
};
Pixels pixelsOf(const gfx::ImagePtr& image) { return image ? Pixels{image->pixelWidth(), image->pixelHeight()} : Pixels{0, 0}; }
Pixels pixelsOfFile(const std::string& path) {
    auto size = gfx::Image::probeFile(path);
    return size ? Pixels{size->width, size->height} : Pixels{0, 0};
}
bool operator==(const Pixels& a, const Pixels& b) { return a.w == b.w && a.h == b.h; }
std::ostream& operator<<(std::ostream& os, const Pixels& p) { return os << p.w << "x" << p.h; }

TEST_F(ImageLoaderTest, RequestsNeedAPathAPageAndAURL) {
    EXPECT_FALSE(ImageLoader::initWithPath("", 0, 1));
    EXPECT_FALSE(ImageLoader::initWithPath(docs("a.pdf"), -1, 1));
    EXPECT_FALSE(ImageLoader::initWithPath("", 0, gfx::Rect(), gfx::Rect(0, 0, 10, 10)));
    EXPECT_FALSE(ImageLoader::initWithPath(docs("a.pdf"), -1, 1, 2, 3, gfx::Rect(), gfx::Rect()));
    EXPECT_FALSE(ImageLoader::initWithURL(""));
    EXPECT_FALSE(ImageLoader::initWithFavicon(""));

    auto page = ImageLoader::initWithPath(docs("a.pdf"), 4, 0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->dstRect(), gfx::Rect(0, 0, 480, 720));
    EXPECT_EQ(page->srcRect(), gfx::Rect::zero());
    auto tile = ImageLoader::initWithPath(docs("a.pdf"), 4, 3, 5, 6, gfx::Rect(0.5, 0, 0.5, 0.5), gfx::Rect(0, 0, 64, 32));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->size(), ImageLoader::kSizeTile);
    EXPECT_EQ(tile->tileIndexZoomLevel(), 3);
    EXPECT_EQ(tile->tileIndexColumn(), 5);
    EXPECT_EQ(tile->tileIndexRow(), 6);
    EXPECT_TRUE(ImageLoader::initWithFavicon("http://example.com/")->favicon());
}

TEST_F(ImageLoaderTest, CacheFileNamesCarryTheScaleMarker) {
    const std::string book = docs("shelf/Book.cbz");
    const std::string folder = korvane::getCachesPath() + "shelf/Book.cbz/";
    const struct {
        double scale;
        int page, size;
        const char* name;
    } cases[] = {
        {1.0, 0, 1, "f.0"},       {1.0, 12, 0, "t.12"},      {1.0, 0, 3, "ts.0"},
        {2.0, 12, 1, "f@2x.12"},  {2.0, 12, 0, "t@2x.12"},   {2.0, 0, 3, "ts@2x.0"},
        {3.0, 1, 1, "f.1"},
    };
    for (const auto& c : cases) {
        useDevice(Idiom::Phone, c.scale);
        EXPECT_EQ(ImageLoader::getCachePath(book, c.page, c.size), folder + c.name) << c.name;
    }
    EXPECT_FALSE(ImageLoader::getCachePath(book, 0, ImageLoader::kSizeTile));
    EXPECT_FALSE(ImageLoader::getCachePath(book, 0, 4));
    EXPECT_FALSE(ImageLoader::getCachePath("/elsewhere/Book.cbz", 0, 1));
}

TEST_F(ImageLoaderTest, InterpolationQualityFollowsTheSetting) {
    const std::pair<int, gfx::InterpolationQuality> cases[] = {
        {0, gfx::InterpolationQuality::Low},
        {1, gfx::InterpolationQuality::Medium},
        {2, gfx::InterpolationQuality::High},
        {-3, gfx::InterpolationQuality::High},
    };
    EXPECT_EQ(ImageLoader::getInterpolationQuality(), gfx::InterpolationQuality::Medium) << "the default";
    for (auto [setting, quality] : cases) {
        Preferences::setInteger("image_quality", setting);
        EXPECT_EQ(ImageLoader::getInterpolationQuality(), quality) << setting;
    }
}

// One creation writes the full page, its thumbnail and (page 0) the small cover, with the
// sizes and qualities of the device, for every kind of book.
TEST_F(ImageLoaderTest, CacheFilesHaveTheirSizesAndQualities) {
    const std::string q80 = tablesOfQuality(0.8), q70 = tablesOfQuality(0.7);
    ASSERT_NE(q80, q70);
    const struct {
        Idiom idiom;
        double scale;
        Pixels full, thumb, cover;
        const char* marker;
        Pixels archiveFull;  // a page image is never made larger than its 600 x 900 pixels
    } devices[] = {
        // 600 x 900 pages: a phone fits them to 480 x 720; a tablet's 768 x 1024 box gives 683 x 1024.
        {Idiom::Phone, 1, {480, 720}, {116, 174}, {120, 180}, "", {480, 720}},
        {Idiom::Pad, 1, {683, 1024}, {165, 248}, {120, 160}, "", {600, 900}},
        {Idiom::Phone, 2, {960, 1440}, {232, 348}, {240, 360}, "@2x", {600, 900}},
    };
    for (const auto& d : devices) {
        useDevice(d.idiom, d.scale);
        for (const std::string kind : {"pdf", "cbz", "cbr"}) {
            SCOPED_TRACE(kind + " on " + (d.idiom == Idiom::Pad ? "tablet" : "phone") + " scale " +
                         std::to_string(d.scale));
            const std::string path = book(kind, {{600, 900}, {600, 900}, {600, 900}});
            const Pixels fullSize = kind == "pdf" ? d.full : d.archiveFull;
            int pages = 0;
            gfx::ImagePtr full = make(path, 0, ImageLoader::kSizeFullPage, false, &pages);
            ASSERT_TRUE(full);
            EXPECT_EQ(pages, 3);
            EXPECT_EQ(pixelsOf(full), fullSize);
            EXPECT_EQ(full->scale(), d.scale);
            EXPECT_EQ(colourAt(*full, full->pixelWidth() / 4, full->pixelHeight() / 2), 'R');
            EXPECT_EQ(colourAt(*full, full->pixelWidth() * 3 / 4, full->pixelHeight() / 2), 'B');

            const std::string m = d.marker;
            EXPECT_EQ(cacheFiles(path), (std::set<std::string>{"f" + m + ".0", "t" + m + ".0", "ts" + m + ".0"}));
            const std::string f = cacheFile(path, "f" + m + ".0"), t = cacheFile(path, "t" + m + ".0"),
                              ts = cacheFile(path, "ts" + m + ".0");
            EXPECT_EQ(pixelsOfFile(f), fullSize);
            EXPECT_EQ(pixelsOfFile(t), d.thumb);
            EXPECT_EQ(pixelsOfFile(ts), d.cover);
            EXPECT_EQ(quantTables(kvtest::readFile(f)), q80);
            EXPECT_EQ(quantTables(kvtest::readFile(t)), q70);
            EXPECT_EQ(quantTables(kvtest::readFile(ts)), q70);

            // Later thumbnail and cover requests come from those files, at the screen's scale.
            auto thumbnail = ImageLoader::initWithPath(path, 0, ImageLoader::kSizeThumbnail);
            ASSERT_TRUE(thumbnail->existCacheImage());
            gfx::ImagePtr fromFile = thumbnail->createImage();
            EXPECT_EQ(pixelsOf(fromFile), d.thumb);
            EXPECT_EQ(fromFile->scale(), d.scale);
            EXPECT_EQ(colourAt(*fromFile, fromFile->pixelWidth() / 4, fromFile->pixelHeight() / 2), 'R');
            EXPECT_EQ(colourAt(*fromFile, fromFile->pixelWidth() * 3 / 4, fromFile->pixelHeight() / 2), 'B');
            EXPECT_EQ(thumbnail->numberOfPages(), 0) << "served from the cache file";

            // The setting image_quality does not change the files' quality.
            Preferences::setInteger("image_quality", 0);
            make(path, 1, ImageLoader::kSizeThumbnail);
            EXPECT_EQ(quantTables(kvtest::readFile(cacheFile(path, "f" + m + ".1"))), q80);
            Preferences::setInteger("image_quality", 1);
            fs::remove_all(*korvane::getCacheDirectoryOfPath(path));
        }
    }
}

// Phone photos: stored as the sensor saw them, with the EXIF orientation that turns them
// upright. Each stores the same upright 600 x 900 page (red left, blue right).
TEST_F(ImageLoaderTest, PagesThumbnailsAndCoversOfPhotosAreUpright) {
    useDevice(Idiom::Phone, 1);
    // Stored size and which colour lies where before turning: first half (left, or top when
    // split across) and second.
    auto stored = [](int w, int h, bool acrossTheMiddle, std::uint32_t first, std::uint32_t second) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t c = (acrossTheMiddle ? y < h / 2 : x < w / 2) ? first : second;
                std::memcpy(&px[(static_cast<std::size_t>(y) * w + x) * 4], &c, 4);
            }
        fnd::Data jpeg = gfx::Image::fromARGB32(w, h, std::move(px), static_cast<std::size_t>(w) * 4)->encodeJPEG(0.9);
        return std::string(jpeg.begin(), jpeg.end());
    };
    const struct {
        int orientation;
        std::string jpeg;
    } photos[] = {
        {3, stored(600, 900, false, kBlue, kRed)},   // upside down
        {6, stored(900, 600, true, kBlue, kRed)},    // a quarter turn to the left
        {8, stored(900, 600, true, kRed, kBlue)},    // a quarter turn to the right
        {5, stored(900, 600, true, kRed, kBlue)},    // mirrored across the diagonal
    };
    for (const std::string kind : {"cbz", "cbr"}) {
        for (const auto& photo : photos) {
            SCOPED_TRACE(kind + " orientation " + std::to_string(photo.orientation));
            const std::string page = kvtest::withExifOrientation(photo.jpeg, photo.orientation, photo.orientation % 2 == 0);
            const std::string path = docs("photo" + std::to_string(photo.orientation) + "." + kind);
            if (kind == "cbz") kvtest::writeZip(path, {{"001.jpg", page}});
            else kvtest::writeFile(path, kvtest::makeRar4({{"001.jpg", page}}));
            for (const auto& [size, pixels] : {std::pair{ImageLoader::kSizeFullPage, Pixels{480, 720}},
                                               std::pair{ImageLoader::kSizeThumbnail, Pixels{116, 174}},
                                               std::pair{ImageLoader::kSizeSmallCover, Pixels{120, 180}}}) {
                gfx::ImagePtr image = make(path, 0, size);
                ASSERT_TRUE(image) << size;
                EXPECT_EQ(pixelsOf(image), pixels) << size;
                EXPECT_EQ(colourAt(*image, image->pixelWidth() / 4, image->pixelHeight() / 2), 'R') << size;
                EXPECT_EQ(colourAt(*image, image->pixelWidth() * 3 / 4, image->pixelHeight() / 2), 'B') << size;
            }
        }
    }
}

TEST_F(ImageLoaderTest, PagesFitThePageSizeAndSpreadsTakeTwiceTheWidth) {
    const struct {
        int w, h;
        Pixels result;
    } cases[] = {
        {1000, 800, {900, 720}},   // wider than tall: fitted into 960 x 720
        {800, 1200, {480, 720}},
        {1000, 1000, {720, 720}},  // square counts as a spread
        {2000, 500, {960, 240}},
        // Small pages keep their own pixels (the screen enlarges them as it shows them), the
        // very image decoded when it needs nothing else; their thumbnails and covers are as
        // large as for a page that fills the screen.
        {300, 450, {300, 450}},
        {480, 720, {480, 720}},
        {900, 700, {900, 700}},
    };
    for (const auto& c : cases) {
        const std::string path = book("cbz", {{c.w, c.h}}, "fit" + std::to_string(c.w) + "x" + std::to_string(c.h));
        gfx::ImagePtr image = make(path, 0, ImageLoader::kSizeFullPage);
        EXPECT_EQ(pixelsOf(image), c.result) << c.w << "x" << c.h;
        EXPECT_EQ(pixelsOfFile(cacheFile(path, "f.0")), c.result) << c.w << "x" << c.h;
    }
    const std::string small = korvane::getCacheDirectoryOfPath(docs("fit300x450.cbz")).value();
    EXPECT_EQ(pixelsOfFile(small + "/t.0"), (Pixels{116, 174}));
    EXPECT_EQ(pixelsOfFile(small + "/ts.0"), (Pixels{120, 180}));
    const std::string spread = korvane::getCacheDirectoryOfPath(docs("fit900x700.cbz")).value();
    EXPECT_EQ(pixelsOfFile(spread + "/t.0"), (Pixels{223, 174})) << "as for the 926 x 720 it is shown at";
}

TEST_F(ImageLoaderTest, VeryThinPagesAndTheirThumbnailsKeepOnePixel) {
    // Fitted into the page, the thin side of these comes out under one pixel: it stays one.
    const struct {
        const char* kind;
        int w, h;
        Pixels page, thumbnail;
    } cases[] = {
        {"pdf", 4000, 1, {960, 1}, {232, 1}},
        {"pdf", 4000, 2, {960, 1}, {232, 1}},
        {"cbz", 4000, 1, {4000, 1}, {232, 1}},  // never scaled above its own pixels
        {"cbz", 4000, 8, {960, 2}, {232, 1}},   // decoded at a quarter, averaged down to its page
        {"cbz", 1000, 1, {1000, 1}, {232, 1}},
        {"cbz", 1, 1000, {1, 1000}, {1, 174}},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("thin") + std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(std::string(c.kind) + " " + name);
        const std::string path = book(c.kind, {{c.w, c.h}}, name);
        EXPECT_EQ(pixelsOf(make(path, 0, ImageLoader::kSizeFullPage)), c.page);
        EXPECT_EQ(pixelsOfFile(cacheFile(path, "t.0")), c.thumbnail);
        EXPECT_EQ(pixelsOf(make(path, 0, ImageLoader::kSizeThumbnail)), c.thumbnail);
        EXPECT_EQ(pixelsOf(make(path, 0, ImageLoader::kSizeSmallCover)), (Pixels{120, 180}));
    }
}

// The thumbnail of a text page: halved with a box filter, then the last step with the good
// filter, it looks as the page scaled by the best filter in one step does, as closely as halving
// and then the best filter did.
TEST_F(ImageLoaderTest, ThumbnailsOfTextPagesLookAsTheBestFilterMakesThem) {
    useDevice(Idiom::Phone, 1);
    std::string content = "BT /F1 9 Tf 11 TL 40 750 Td";
    for (int line = 0; line < 60; ++line)
        content += " (" + std::string(line % 7 ? "The quick brown fox jumps over the lazy dog, 0123456789 times;"
                                               : "WAVE AVANT Hamburgefonstiv ||| /// --- ###") + ") '";
    content += " ET 0.2 0.3 0.7 RG 2 w 300 60 200 150 re S";
    kvtest::PageDesc page;
    page.mediaBox = "[0 0 612 792]";
    page.content = content;
    page.resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    const std::string path = docs("text.pdf");
    kvtest::writeFile(path, kvtest::makePdf({page}));

    gfx::ImagePtr ours = make(path, 0, ImageLoader::kSizeThumbnail);
    ASSERT_TRUE(ours);
    korvane::PDFImage renderer(path, 480, 720, gfx::InterpolationQuality::High);
    gfx::ImagePtr full = renderer.getPageUIImage(0);
    ASSERT_TRUE(full);
    const gfx::Size size = ours->size();
    gfx::ImagePtr best = korvane::ImageUtil::createImage(size, full, gfx::InterpolationQuality::High);
    gfx::ImagePtr halved = korvane::ImageUtil::createSuperSampleImage(korvane::ImageUtil::createSuperSampleImage(full));
    gfx::ImagePtr before = korvane::ImageUtil::createImage(size, halved, gfx::InterpolationQuality::High);
    ASSERT_TRUE(best && before);
    ASSERT_EQ(pixelsOf(best), pixelsOf(ours));
    auto psnr = [](const gfx::Image& a, const gfx::Image& b) {
        double sum = 0;
        const int n = a.pixelWidth() * a.pixelHeight();
        for (int y = 0; y < a.pixelHeight(); ++y)
            for (int x = 0; x < a.pixelWidth(); ++x)
                for (int shift : {0, 8, 16}) {
                    const double d = double(a.pixel(x, y) >> shift & 0xFF) - double(b.pixel(x, y) >> shift & 0xFF);
                    sum += d * d;
                }
        return 10 * std::log10(255.0 * 255.0 / (sum / (3.0 * n)));
    };
    const double now = psnr(*ours, *best), then = psnr(*before, *best);
    EXPECT_GE(now, then - 1.0) << "now " << now << " dB, before " << then << " dB";
    EXPECT_GE(now, 25.0);
}

TEST_F(ImageLoaderTest, SmallCoverIsOnlyForPageZero) {
    const std::string path = book("cbz", {{600, 900}, {600, 900}});
    int pages = 0;
    EXPECT_FALSE(make(path, 1, ImageLoader::kSizeSmallCover, false, &pages));
    EXPECT_EQ(pages, 2) << "the page was made";
    EXPECT_EQ(cacheFiles(path), (std::set<std::string>{"f.1", "t.1"}));
    gfx::ImagePtr cover = make(path, 0, ImageLoader::kSizeSmallCover);
    EXPECT_EQ(pixelsOf(cover), (Pixels{120, 180}));
    gfx::ImagePtr thumbnail = make(path, 1, ImageLoader::kSizeThumbnail);
    EXPECT_EQ(pixelsOf(thumbnail), (Pixels{116, 174})) << "from the file written before";
}

TEST_F(ImageLoaderTest, CacheFilesAreReusedWhileValidAndRemadeAfterwards) {
    for (const std::string kind : {"pdf", "cbz", "cbr"}) {
        SCOPED_TRACE(kind);
        const std::string path = book(kind, {{600, 900}, {600, 900}});
        setDate(path, 700000000);
        int pages = 0;
        ASSERT_TRUE(make(path, 1, ImageLoader::kSizeFullPage, false, &pages));
        ASSERT_EQ(pages, 2);
        const std::string f = cacheFile(path, "f.1");
        auto loader = [&] { return ImageLoader::initWithPath(path, 1, ImageLoader::kSizeFullPage); };

        // Equal dates are valid; so is a cache file newer than the document.
        setDate(f, 700000000);
        EXPECT_TRUE(loader()->existCacheImage());
        make(path, 1, ImageLoader::kSizeFullPage, false, &pages);
        EXPECT_EQ(pages, 0) << "read from the cache file";
        EXPECT_EQ(dateOf(f), 700000000);

        // A document a second newer than the cache file makes it stale: rebuilt.
        setDate(f, 699999999);
        EXPECT_FALSE(loader()->existCacheImage());
        make(path, 1, ImageLoader::kSizeFullPage, false, &pages);
        EXPECT_EQ(pages, 2) << "made again";
        EXPECT_GT(dateOf(f), 700000000);

        // A newer image-cache version file makes every older cache file stale.
        setDate(f, 700000100);
        EXPECT_TRUE(loader()->existCacheImage());
        kvtest::writeFile(home / korvane::kCacheVersionFile, "2");
        setDate((home / korvane::kCacheVersionFile).string(), 700000101);
        EXPECT_FALSE(loader()->existCacheImage());
        make(path, 1, ImageLoader::kSizeFullPage, false, &pages);
        EXPECT_EQ(pages, 2);
        EXPECT_TRUE(loader()->existCacheImage());
        fs::remove(home / korvane::kCacheVersionFile);
    }
}

// A cache file that cannot be one we wrote is never shown as a broken page and never holds up
// the reader: the page is made again from the intact book, and the new file serves from then on.
TEST_F(ImageLoaderTest, ACacheFileThatCannotBeOursIsMadeAgainFromTheBook) {
    const std::string path = book("cbz", {{600, 900}});
    setDate(path, 700000000);
    ASSERT_TRUE(make(path, 0, ImageLoader::kSizeFullPage));
    const std::string f = cacheFile(path, "f.0");
    const std::string whole = kvtest::readFile(f);
    ASSERT_GT(whole.size(), 100u);
    std::string garbled = whole;
    std::fill(garbled.begin() + 2, garbled.end() - 2, '\x5a');  // a JPEG's two ends, nothing between

    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"cut short", [&] { kvtest::writeFile(f, whole.substr(0, whole.size() - 20)); }},
        {"random bytes", [&] { kvtest::writeFile(f, "\x13\x9a\xfe not a picture \x01"); }},
        {"garbled between the markers", [&] { kvtest::writeFile(f, garbled); }},
        {"empty", [&] { kvtest::writeFile(f, ""); }},
        {"a folder in its place", [&] { fs::create_directories(f + "/inner"); }},
        {"a pipe in its place", [&] { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"a file of 1 GiB", [&] { kvtest::writeFile(f, whole); fs::resize_file(f, std::uintmax_t(1) << 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool sync : {false, true}) {
            fs::remove_all(f);
            c.damage();
            setDate(f, 700000100);  // by its date the file would be valid
            korvane::ResourceCacheManager::releaseAllCache();
            gfx::ImagePtr image;
            if (sync) {
                Recorder recorder;
                auto loader = ImageLoader::initWithPath(path, 0, ImageLoader::kSizeFullPage);
                loader->setDelegate(&recorder);
                loader->loadSync();
                runMainUntil([&] { return recorder.events.size() == 2; });
                EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "image"}));
                image = recorder.image;
                // The page went out as soon as it was made; its cache file follows.
                ASSERT_TRUE(ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds));
            } else {
                int pages = 0;
                image = make(path, 0, ImageLoader::kSizeFullPage, false, &pages);
                EXPECT_EQ(pages, 1) << "made from the book";
            }
            EXPECT_EQ(pixelsOf(image), (Pixels{480, 720}));
            EXPECT_TRUE(fs::is_regular_file(f));
            EXPECT_EQ(pixelsOfFile(f), (Pixels{480, 720})) << "the cache file was made again";
            int pages = -1;
            EXPECT_EQ(pixelsOf(make(path, 0, ImageLoader::kSizeFullPage, false, &pages)), (Pixels{480, 720}));
            EXPECT_EQ(pages, 0) << "and serves from then on";
        }
    }
}

TEST_F(ImageLoaderTest, ACachedPageIsServedWithoutTouchingTheDocument) {
    const std::string path = book("cbz", {{600, 900}});
    ASSERT_TRUE(make(path, 0, ImageLoader::kSizeFullPage));
    // The document is now unreadable, but no newer than the cache file.
    kvtest::writeFile(path, "not an archive any more");
    setDate(path, 600000000);
    int pages = -1;
    gfx::ImagePtr image = make(path, 0, ImageLoader::kSizeFullPage, false, &pages);
    EXPECT_EQ(pixelsOf(image), (Pixels{480, 720}));
    EXPECT_EQ(pages, 0);

    // The cache generator's call neither reads the file nor makes anything.
    korvane::ResourceCacheManager::releaseAllCache();
    EXPECT_FALSE(make(path, 0, ImageLoader::kSizeThumbnail, true, &pages));
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(korvane::ResourceCacheManager::numberOfEntries(korvane::ResourceKind::Image), 0u);
}

// A page read back from its cache file is one image for every view showing it, and leaves
// memory with the last of them (the reader's page pool holds what it keeps ready). Thumbnails
// stay cached for the next strip of them.
TEST_F(ImageLoaderTest, ACachedPageIsSharedWhileShownAndNotKeptAfter) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        useDevice(Idiom::Pad, scale);
        const std::string path = book("cbz", {{600, 900}}, "book" + std::to_string(int(scale)));
        ASSERT_TRUE(make(path, 0, ImageLoader::kSizeFullPage));  // its cache files are written
        int pages = -1;
        gfx::ImagePtr first = make(path, 0, ImageLoader::kSizeFullPage, false, &pages);
        ASSERT_TRUE(first);
        EXPECT_EQ(pages, 0) << "read from the cache file";
        EXPECT_EQ(first->scale(), scale);
        gfx::ImagePtr second = make(path, 0, ImageLoader::kSizeFullPage);
        ASSERT_TRUE(second);
        EXPECT_EQ(second, first) << "one image, not a copy or another hold on its pixels";
        std::weak_ptr<const gfx::Image> page = first;
        first.reset();
        second.reset();
        EXPECT_TRUE(page.expired());

        std::weak_ptr<const gfx::Image> thumbnail = make(path, 0, ImageLoader::kSizeThumbnail);
        EXPECT_FALSE(thumbnail.expired());
    }
}

// One request looks at its page's cache file once: the reader's sync load of a cached page reads
// what it checked, and a page found missing is made without looking again, unless another
// creation ended in between (it may have made that very page, which is then not made twice).
TEST_F(ImageLoaderTest, EachRequestChecksItsCacheFileOnce) {
    using korvane::WorkTally;
    const std::string path = book("cbz", {{600, 900}, {600, 900}});
    auto checks = [] { return WorkTally::total(WorkTally::kCacheFileCheck); };
    auto load = [&](int page) {
        Recorder recorder;
        auto loader = ImageLoader::initWithPath(path, page, ImageLoader::kSizeFullPage);
        loader->setDelegate(&recorder);
        loader->loadSync();
        runMainUntil([&] { return !recorder.events.empty() && recorder.events.back() != "start"; });
        EXPECT_EQ(recorder.events.back(), "image");
        ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);  // the page's cache files follow it
    };
    std::uint64_t before = checks();
    load(0);
    EXPECT_EQ(checks() - before, 1u) << "missing, then made in the background";
    before = checks();
    load(0);
    EXPECT_EQ(checks() - before, 1u) << "cached, then read";

    // The cache generator's way: a check, a pause, then "make it if missing".
    auto generator = ImageLoader::initWithPath(path, 1, ImageLoader::kSizeFullPage);
    before = checks();
    EXPECT_FALSE(generator->existCacheImage());
    EXPECT_FALSE(generator->existCacheImage());
    EXPECT_EQ(checks() - before, 1u);
    make(path, 1, ImageLoader::kSizeFullPage);  // the reader makes the page meanwhile
    before = checks();
    EXPECT_FALSE(generator->createImage(true)) << "found made, not made again";
    EXPECT_GE(checks() - before, 1u);
}

TEST_F(ImageLoaderTest, TilesHaveTheDestinationSizeAndNeverTouchCacheFiles) {
    for (const std::string kind : {"pdf", "cbz"}) {
        SCOPED_TRACE(kind);
        useDevice(Idiom::Phone, 2);
        const std::string path = book(kind, {{600, 900}});
        ASSERT_TRUE(make(path, 0, ImageLoader::kSizeFullPage));
        const std::set<std::string> before = cacheFiles(path);
        const double stamp = dateOf(cacheFile(path, "f@2x.0"));

        // The right half of the page, top quarter: all blue.
        auto tile = ImageLoader::initWithPath(path, 0, 2, 1, 0, gfx::Rect(0.5, 0, 0.5, 0.25), gfx::Rect(0, 0, 100, 50));
        gfx::ImagePtr image = tile->createImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(pixelsOf(image), (Pixels{200, 100}));
        EXPECT_EQ(colourAt(*image, 5, 5), 'B');
        EXPECT_EQ(colourAt(*image, 195, 95), 'B');
        if (kind == "cbz") {
            EXPECT_EQ(tile->srcRect(), gfx::Rect(300, 0, 300, 225)) << "in the decoded image's pixels";
            EXPECT_EQ(tile->numberOfPages(), 1);
        }
        // A tile across the middle shows both halves.
        auto middle = ImageLoader::initWithPath(path, 0, gfx::Rect(0.25, 0.5, 0.5, 0.5), gfx::Rect(0, 0, 80, 80));
        image = middle->createImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(colourAt(*image, 10, 80), 'R');
        EXPECT_EQ(colourAt(*image, 150, 80), 'B');

        EXPECT_EQ(cacheFiles(path), before);
        EXPECT_EQ(dateOf(cacheFile(path, "f@2x.0")), stamp);
    }
}

TEST_F(ImageLoaderTest, DamagedAndUnsupportedDocumentsGiveNoImage) {
    kvtest::writeZip(docs("bad.cbz"), {{"p0.jpg", "\xFF\xD8\xFF garbage"}, {"p1.jpg", "no image"}});
    kvtest::writeFile(docs("bad.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n");
    kvtest::writeFile(docs("bad.cbr"), "Rar!\x1a\x07\x00 and then nothing");
    kvtest::writeFile(docs("notes.txt"), "text");
    const std::string good = book("cbz", {{600, 900}});
    const struct {
        std::string path;
        int page;
    } cases[] = {
        {docs("bad.cbz"), 0}, {docs("bad.cbz"), 1}, {docs("bad.cbz"), 5}, {docs("bad.pdf"), 0},
        {docs("bad.cbr"), 0}, {docs("notes.txt"), 0}, {docs("missing.cbz"), 0}, {good, 7},
        {"/nowhere/outside/documents.cbz", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " page " + std::to_string(c.page));
        for (int size : {0, 1, 2, 3}) {
            auto loader = ImageLoader::initWithPath(c.path, c.page, size);
            EXPECT_FALSE(loader->createImage());
        }
        EXPECT_EQ(markerOnDisk(), std::make_pair(std::string(), std::int64_t(0)));
        EXPECT_EQ(cacheFiles(c.path), std::set<std::string>());
    }
}

// Damaged pages of a book: each page, and the page images, thumbnails and cover written from
// them, come out the same whatever the memory held (support/FilledMemory.h), made the usual way
// and by the cache generator, whose pages are written as their rows are decoded.
TEST_F(ImageLoaderTest, DamagedPagesAndTheirCacheFilesAreTheSameWhateverTheMemoryHeld) {
    const std::string self = "ImageLoaderTest.DamagedPagesAndTheirCacheFilesAreTheSameWhateverTheMemoryHeld";
    // A photo larger than the page is averaged down as it is decoded; one smaller is decoded whole.
    const fnd::Data large = kvtest::rings(1600, 1200)->encodeJPEG(0.9), small = kvtest::rings(60, 80)->encodeJPEG(0.9);
    const std::string big(large.begin(), large.end()), little(small.begin(), small.end());
    auto scanHeader = [](const std::string& jpeg) { return jpeg.find("\xFF\xDA"); };
    ASSERT_NE(scanHeader(big), std::string::npos);
    ASSERT_NE(scanHeader(little), std::string::npos);
    std::string scribbled = big;
    for (std::size_t i = scanHeader(big) + 20; i < scanHeader(big) + 68; ++i) scribbled[i] = '\xFF';
    const std::string tiff = kvtest::readFixture("images/plasma-lzw.tiff"), bmp = kvtest::readFixture("images/quad.bmp");
    std::string badStrip = tiff;
    for (std::size_t i = tiff.size() / 3; i < tiff.size() / 3 + 16; ++i) badStrip[i] = '\xFF';
    const std::vector<kvtest::ZipEntry> pages = {
        {"p0.jpg", big.substr(0, big.size() / 2)},  // cut in its scan data
        {"p1.jpg", little.substr(0, scanHeader(little) + 10)},
        {"p2.jpg", little.substr(0, little.size() / 2)},
        {"p3.jpg", big.substr(0, scanHeader(big) + 10)},
        {"p4.jpg", scribbled},
        {"p5.bmp", bmp.substr(0, bmp.size() - 20)},
        {"p6.tiff", badStrip},
    };

    int fill = 0;
    if (!kvtest::inFilledMemoryRun(&fill)) {
        const kvtest::Outcomes low = kvtest::outcomesWithMemoryFilled(self, 0x11);
        const kvtest::Outcomes high = kvtest::outcomesWithMemoryFilled(self, 0xEE);
        ASSERT_FALSE(low.empty());
        ASSERT_EQ(low.size(), high.size());
        for (const auto& [what, outcome] : low) EXPECT_EQ(outcome, high.count(what) ? high.at(what) : "") << what;
        EXPECT_NE(low.at("made p0 page"), "none") << "a page cut in its scan data shows";
        return;
    }
    fnd::setSharedClock(std::make_shared<fnd::ManualClock>(1));  // the pool keeps what it holds
    {
        std::vector<gfx::PixelBuffer> blocks;
        for (int i = 0; i < gfx::PixelBuffer::kKeptBlocks; ++i) {
            blocks.emplace_back(std::size_t(12) << 20);
            std::memset(blocks.back().data(), fill, blocks.back().size());
        }
    }
    useDevice(Idiom::Pad, 2);
    auto hashOf = [](const std::uint8_t* p, std::size_t n) {
        std::uint64_t h = 14695981039346656037ull;
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
        return std::to_string(h);
    };
    kvtest::Outcomes outcomes;
    for (const char* way : {"made", "generated"}) {
        const std::string path = docs(std::string(way) + ".cbz");
        kvtest::writeZip(path, pages);
        for (int page = 0; page < int(pages.size()); ++page) {
            const std::string name = std::string(way) + " p" + std::to_string(page);
            if (way == std::string("generated")) {
                outcomes[name + " generated"] =
                    ImageLoader::initWithPath(path, page, ImageLoader::kSizeFullPage)->makeCacheFiles() ? "yes" : "no";
                continue;
            }
            for (int size : {ImageLoader::kSizeFullPage, ImageLoader::kSizeThumbnail}) {
                const gfx::ImagePtr image = make(path, page, size);
                std::string pixels = "none";
                if (image) {
                    std::vector<std::uint8_t> rows;
                    for (int y = 0; y < image->pixelHeight(); ++y)
                        rows.insert(rows.end(), image->data() + std::size_t(y) * image->bytesPerRow(),
                                    image->data() + std::size_t(y) * image->bytesPerRow() + std::size_t(image->pixelWidth()) * 4);
                    pixels = hashOf(rows.data(), rows.size());
                }
                outcomes[name + (size == ImageLoader::kSizeFullPage ? " page" : " thumbnail")] = pixels;
            }
        }
        ASSERT_TRUE(ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds));
        for (const std::string& file : cacheFiles(path)) {
            const std::string bytes = kvtest::readFile(cacheFile(path, file));
            outcomes[std::string(way) + " file " + file] =
                hashOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        }
    }
    gfx::PixelBuffer::releaseKept();
    fnd::setSharedClock(nullptr);
    kvtest::reportOutcomes(outcomes);
}

TEST_F(ImageLoaderTest, AHugeJPEGIsDecodedReduced) {
    // 24000 x 3000 pixels are more than an image may hold. A page needs little of them: the
    // decoder takes an eighth, averaged down to the page's pixels as it comes. A tile needs them
    // all: it gets the largest reduction that fits.
    const std::string path = docs("huge.cbz");
    kvtest::writeZip(path, {{"p0.jpg", claimedSizeJPEG(24000, 3000)}});
    auto page = ImageLoader::initWithPath(path, 0, ImageLoader::kSizeFullPage);
    EXPECT_EQ(pixelsOf(page->createImage()), (Pixels{960, 120}));
    EXPECT_EQ(page->srcRect(), gfx::Rect(0, 0, 960, 120)) << "the whole image, decoded straight to the page";
    auto tile = ImageLoader::initWithPath(path, 0, gfx::Rect(0, 0, 0.01, 1), gfx::Rect(0, 0, 240, 300));
    EXPECT_EQ(pixelsOf(tile->createImage()), (Pixels{240, 300}));
    EXPECT_EQ(tile->srcRect(), gfx::Rect(0, 0, 120, 1500)) << "a part of the image decoded at 1/2";
}

// A photo a little larger than its page (no halving covers the page) is averaged down to the
// page's pixels as it is decoded: a 12 megapixel photo was held whole, 48 MB, to make a 22 MB
// page. So is one over twice its page, halved in the decoder first. The page looks as the whole photo scaled by the best filter does: over 40 dB apart,
// where the eye sees no difference (a page a pixel off, or enlarged from a smaller decode, is
// far below).
TEST_F(ImageLoaderTest, APhotoLittleLargerThanItsPageLooksAsTheWholePhotoScaled) {
    auto photo = [](int w, int h) {
        const fnd::Data jpeg = kvtest::rings(w, h)->encodeJPEG(0.95);
        return std::string(jpeg.begin(), jpeg.end());
    };
    auto psnr = [](const gfx::Image& a, const gfx::Image& b) {
        double sum = 0;
        for (int y = 0; y < a.pixelHeight(); ++y)
            for (int x = 0; x < a.pixelWidth(); ++x)
                for (int shift : {0, 8, 16}) {
                    const double d = double(a.pixel(x, y) >> shift & 0xFF) - double(b.pixel(x, y) >> shift & 0xFF);
                    sum += d * d;
                }
        return 10 * std::log10(255.0 * 255.0 / (sum / (3.0 * a.pixelWidth() * a.pixelHeight())));
    };
    // Phone pages: a photo wider than tall is fitted into 960 x 720; on a tablet at scale 2 into
    // 1536 x 1024 points, 2730 x 2048 pixels for a 4 : 3 photo.
    const struct {
        Idiom idiom;
        double scale;
        int w, h;
        Pixels page;
    } cases[] = {
        {Idiom::Phone, 1, 1200, 900, {960, 720}},
        {Idiom::Phone, 1, 1900, 1425, {960, 720}},
        {Idiom::Phone, 2, 2400, 1800, {1920, 1440}},
        {Idiom::Pad, 2, 3000, 2250, {2730, 2048}},
        {Idiom::Pad, 1, 2000, 3000, {683, 1024}},  // halved in the decoder, then averaged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " @" << c.scale);
        useDevice(c.idiom, c.scale);
        const std::string bytes = photo(c.w, c.h);
        const std::string path = docs("photo" + std::to_string(c.w) + "@" + std::to_string(int(c.scale)) + ".cbz");
        kvtest::writeZip(path, {{"p0.jpg", bytes}});
        auto loader = ImageLoader::initWithPath(path, 0, ImageLoader::kSizeFullPage);
        const gfx::ImagePtr page = loader->createImage();
        ASSERT_TRUE(page);
        EXPECT_EQ(pixelsOf(page), c.page);
        EXPECT_EQ(page->scale(), c.scale);
        EXPECT_EQ(loader->srcRect().size, gfx::Size(c.page.w, c.page.h)) << "decoded at the page's size";

        const gfx::ImagePtr whole = gfx::Image::decode(fnd::Data(bytes.begin(), bytes.end()));
        ASSERT_TRUE(whole);
        const gfx::Size pixels(page->pixelWidth(), page->pixelHeight());
        const gfx::ImagePtr best = korvane::ImageUtil::createCGImage(pixels, whole, gfx::Rect::zero(),
                                                                    gfx::InterpolationQuality::High);
        ASSERT_TRUE(best);
        EXPECT_GE(psnr(*page, *best), 40.0);
        // The cache file is the page.
        EXPECT_EQ(pixelsOfFile(cacheFile(path, c.scale == 2 ? "f@2x.0" : "f.0")), c.page);
    }
}

// The cache generator's pages are written as they are decoded: the same three files the page's
// own making writes, at the same sizes and looking the same, with no memory of the page's size
// ever asked for. Pages that cannot be made so (a photo turned by its EXIF orientation, one
// smaller than its page, a PDF page) are made the usual way; valid files are not made again.
TEST_F(ImageLoaderTest, TheCacheGeneratorsPagesAreWrittenAsTheyAreDecoded) {
    // Nothing the pixel pool keeps ages out while the test looks.
    fnd::setSharedClock(std::make_shared<fnd::ManualClock>(1));
    struct ClockBack {
        ~ClockBack() {
            gfx::PixelBuffer::releaseKept();
            fnd::setSharedClock(nullptr);
        }
    } clockBack;
    useDevice(Idiom::Pad, 2);
    const fnd::Data rings = kvtest::rings(3000, 2250)->encodeJPEG(0.9);
    const std::string photo(rings.begin(), rings.end());
    const std::size_t pageBytes = std::size_t(2730) * 2048 * 4;
    auto psnr = [](const std::string& a, const std::string& b) {
        const gfx::ImagePtr x = gfx::Image::decodeFile(a), y = gfx::Image::decodeFile(b);
        if (!x || !y || x->pixelWidth() != y->pixelWidth() || x->pixelHeight() != y->pixelHeight()) return 0.0;
        double sum = 0;
        for (int v = 0; v < x->pixelHeight(); ++v)
            for (int u = 0; u < x->pixelWidth(); ++u)
                for (int shift : {0, 8, 16}) {
                    const double d = double(x->pixel(u, v) >> shift & 0xFF) - double(y->pixel(u, v) >> shift & 0xFF);
                    sum += d * d;
                }
        return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / (3.0 * x->pixelWidth() * x->pixelHeight())));
    };
    const struct {
        std::string name, page;
        bool streamed;
        Pixels pagePixels;
    } cases[] = {
        {"photo", photo, true, {2730, 2048}},
        {"turned", kvtest::withExifOrientation(photo, 6, false), false, {1536, 2048}},
        {"small", halvesJPEG(600, 900), false, {600, 900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string streamed = docs(c.name + ".cbz"), made = docs(c.name + "-made.cbz");
        for (const std::string& path : {streamed, made})
            kvtest::writeZip(path, {{"p0.jpg", c.page}, {"p1.jpg", c.page}});
        gfx::PixelBuffer::releaseKept();
        auto generator = ImageLoader::initWithPath(streamed, 0, ImageLoader::kSizeFullPage);
        EXPECT_TRUE(generator->makeCacheFiles());
        if (c.streamed) {
            EXPECT_LT(gfx::PixelBuffer::kept().bytes, pageBytes / 2) << "the page never held whole";
        }
        ASSERT_TRUE(make(made, 0, ImageLoader::kSizeFullPage));
        ASSERT_TRUE(make(made, 1, ImageLoader::kSizeFullPage));
        if (c.streamed) {
            EXPECT_GE(gfx::PixelBuffer::kept().bytes, pageBytes) << "as making its image does";
        }
        EXPECT_FALSE(ImageLoader::initWithPath(streamed, 0, ImageLoader::kSizeFullPage)->makeCacheFiles())
            << "valid files are not made again";
        EXPECT_TRUE(ImageLoader::initWithPath(streamed, 1, ImageLoader::kSizeFullPage)->makeCacheFiles());

        for (const char* file : {"f@2x.0", "t@2x.0", "ts@2x.0", "f@2x.1", "t@2x.1"}) {
            SCOPED_TRACE(file);
            EXPECT_EQ(pixelsOfFile(cacheFile(streamed, file)), pixelsOfFile(cacheFile(made, file)));
            // The page itself is the same; a thumbnail is the area mean, not halved and filtered,
            // which on these fine rings differs by some 29 dB (a thumbnail shifted by a pixel or
            // of the wrong part is far below).
            EXPECT_GE(psnr(cacheFile(streamed, file), cacheFile(made, file)), file[0] == 'f' ? 60.0 : 25.0);
        }
        EXPECT_EQ(pixelsOfFile(cacheFile(streamed, "f@2x.0")), c.pagePixels);
        EXPECT_FALSE(fs::exists(cacheFile(streamed, "ts@2x.1"))) << "a cover of the first page only";
    }

    // A PDF page the usual way.
    const std::string pdf = book("pdf", {{100, 150}});
    EXPECT_TRUE(ImageLoader::initWithPath(pdf, 0, ImageLoader::kSizeFullPage)->makeCacheFiles());
    EXPECT_TRUE(fs::is_regular_file(cacheFile(pdf, "f@2x.0")));
    EXPECT_TRUE(fs::is_regular_file(cacheFile(pdf, "t@2x.0")));
}

TEST_F(ImageLoaderTest, CrashMarkerNamesThePageOnlyWhileItIsMade) {
    const std::string path = book("cbz", {{600, 900}, {600, 900}});
    std::vector<std::pair<std::string, std::int64_t>> seen;
    ImageLoader::setCreationHookForTesting([&](const std::string&, int) { seen.push_back(markerOnDisk()); });
    ASSERT_TRUE(make(path, 1, ImageLoader::kSizeFullPage));
    ASSERT_TRUE(make(path, 1, ImageLoader::kSizeFullPage)) << "from the cache file, still a creation";
    EXPECT_FALSE(make(docs("missing.cbz"), 0, ImageLoader::kSizeFullPage));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(path, std::int64_t(1)));
    EXPECT_EQ(seen[2], std::make_pair(docs("missing.cbz"), std::int64_t(0)));
    EXPECT_EQ(markerOnDisk(), std::make_pair(std::string(), std::int64_t(0)));
}

// A link put in the crash marker's place while the program runs (over the open file, as a rename
// does) is replaced by a file of the home, never written through: the file it names keeps its
// bytes, and none is made where it points.
TEST_F(ImageLoaderTest, ALinkInTheCrashMarkersPlaceIsReplacedNotWrittenThrough) {
    const std::string path = book("cbz", {{600, 900}, {600, 900}});
    const fs::path marker = home.path() / "Library/Korvane/page_in_process";
    ASSERT_TRUE(make(path, 0, ImageLoader::kSizeThumbnail)) << "the marker file is open";
    ASSERT_TRUE(fs::is_regular_file(marker));
    std::vector<std::pair<std::string, std::int64_t>> seen;
    ImageLoader::setCreationHookForTesting([&](const std::string&, int) { seen.push_back(markerOnDisk()); });
    struct Case {
        const char* name;
        std::optional<std::string> target;  // the named file's bytes; none: it does not exist
        bool makePage;                      // a page made, or the marker only cleared
    };
    const Case cases[] = {
        {"a page made, the link naming a file", std::string("the user's notes"), true},
        {"a page made, the link naming nothing yet", std::nullopt, true},
        {"cleared, the link naming a file", std::string("the user's notes"), false},
        {"cleared, the link naming nothing yet", std::nullopt, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = home.path() / ("outside-" + std::to_string(++n));
        if (c.target) kvtest::writeFile(target, *c.target);
        fs::create_symlink(target, marker.string() + ".new");
        fs::rename(marker.string() + ".new", marker);
        seen.clear();
        if (c.makePage) {
            ASSERT_TRUE(make(path, 1, ImageLoader::kSizeFullPage));
            EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::int64_t>>{{path, 1}})) << "marked while made";
        } else {
            ImageLoader::clearCreationMarker();
        }
        EXPECT_EQ(fs::exists(target), c.target.has_value());
        if (c.target) {
            EXPECT_EQ(kvtest::readFile(target), *c.target);
        }
        EXPECT_EQ(fs::symlink_status(marker).type(), fs::file_type::regular);
        EXPECT_EQ(kvtest::readFile(marker), "");
    }
    ImageLoader::setCreationHookForTesting(nullptr);
    for (const auto& entry : fs::directory_iterator(marker.parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".page_in_process", 0), std::string::npos)
            << "no temporary left";
}

// A creation that outlives the home folder it began in (its owner gone and the folder removed)
// makes nothing there again: neither its book's cache folder nor its crash marker, cleared or put
// down.
TEST_F(ImageLoaderTest, ACreationOutlivingItsHomeFolderDoesNotMakeItAgain) {
    const fs::path owner = home.path() / "owner";
    for (const bool whileMade : {true, false}) {
        SCOPED_TRACE(whileMade ? "removed while the page is made" : "removed before");
        fs::create_directories(owner / "Documents");
        fs::create_directories(owner / "Library");
        fnd::setHomeDirectory(owner.string());
        korvane::initGlobalPaths();
        const std::string path = book("cbz", {{600, 900}, {600, 900}});
        ASSERT_TRUE(make(path, 0, ImageLoader::kSizeThumbnail)) << "the marker file is open";
        if (whileMade)
            ImageLoader::setCreationHookForTesting([&](const std::string&, int) { fs::remove_all(owner); });
        else
            fs::remove_all(owner);
        EXPECT_FALSE(make(path, 1, ImageLoader::kSizeFullPage)) << "the book went with the folder";
        ImageLoader::setCreationHookForTesting(nullptr);
        EXPECT_FALSE(fs::exists(owner));
    }
    fnd::setHomeDirectory(home.str());
    korvane::initGlobalPaths();
}

TEST_F(ImageLoaderTest, ChangedSettingsAreOnDiskWhileAPageIsMade) {
    const std::string path = book("cbz", {{600, 900}});
    const std::string settings = fnd::UserDefaults::standard().storagePath();
    struct Seen {
        std::int64_t eraser;
        ino_t file;
    };
    std::vector<Seen> seen;
    ImageLoader::setCreationHookForTesting([&](const std::string&, int) {
        fnd::UserDefaults stored(settings);
        struct stat st{};
        seen.push_back({stored.integerForKey("eraser_size"), ::stat(settings.c_str(), &st) == 0 ? st.st_ino : 0});
    });
    Preferences::setInteger("eraser_size", 24);
    ASSERT_TRUE(make(path, 0, ImageLoader::kSizeFullPage));
    ASSERT_TRUE(make(path, 0, ImageLoader::kSizeThumbnail));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].eraser, 24) << "what a process ended in this page leaves";
    EXPECT_NE(seen[0].file, ino_t(0));
    EXPECT_EQ(seen[1].file, seen[0].file) << "unchanged settings are not written again";
}

TEST_F(ImageLoaderTest, AProcessKilledWhileMakingAPageLeavesTheMarker) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string path = book("cbz", {{600, 900}, {600, 900}, {600, 900}});
    EXPECT_EXIT(
        {
            ImageLoader::setCreationHookForTesting([](const std::string&, int) { std::raise(SIGKILL); });
            make(path, 2, ImageLoader::kSizeThumbnail);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(markerOnDisk(), std::make_pair(path, std::int64_t(2)));
    EXPECT_EQ(cacheFiles(path), std::set<std::string>());

    // The next creation in a living process clears it again.
    ASSERT_TRUE(make(path, 0, ImageLoader::kSizeFullPage));
    EXPECT_EQ(markerOnDisk(), std::make_pair(std::string(), std::int64_t(0)));
}

TEST_F(ImageLoaderTest, AnUnknownSizeCodeEndsTheCreationThenStops) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string path = book("cbz", {{600, 900}});
    EXPECT_DEATH(make(path, 0, 5), "ImageLoader::createImage");
    EXPECT_EQ(markerOnDisk(), std::make_pair(std::string(), std::int64_t(0)));
}

TEST_F(ImageLoaderTest, BackgroundLoadsDeliverOnTheMainThread) {
    const std::string path = book("cbr", {{600, 900}});
    Recorder recorder;
    auto loader = ImageLoader::initWithPath(path, 0, ImageLoader::kSizeThumbnail);
    loader->setDelegate(&recorder);
    std::weak_ptr<ImageLoader> weak = loader;
    loader->loadInBackground();
    EXPECT_TRUE(loader->isLoading());
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    loader.reset();  // the load keeps it alive
    runMainUntil([&] { return recorder.events.size() == 2; });
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "image"}));
    EXPECT_EQ(pixelsOf(recorder.image), (Pixels{116, 174}));
    runMainUntil([&] { return weak.expired(); });
    EXPECT_TRUE(weak.expired()) << "let go once delivered";

    // With the cache file in place loadSync delivers before it returns, without "start".
    Recorder again;
    auto cached = ImageLoader::initWithPath(path, 0, ImageLoader::kSizeSmallCover);
    cached->setDelegate(&again);
    cached->loadSync();
    EXPECT_EQ(again.events, std::vector<std::string>{"image"});
    EXPECT_EQ(pixelsOf(again.image), (Pixels{120, 180}));
    EXPECT_TRUE(cached->isLoaded());
    EXPECT_FALSE(cached->isLoading());

    // Without one it loads in the background.
    Recorder fresh;
    auto uncached = ImageLoader::initWithPath(book("cbz", {{600, 900}}, "other"), 0, ImageLoader::kSizeFullPage);
    uncached->setDelegate(&fresh);
    uncached->loadSync();
    EXPECT_EQ(fresh.events, std::vector<std::string>{"start"});
    runMainUntil([&] { return fresh.events.size() == 2; });
    EXPECT_EQ(fresh.events, (std::vector<std::string>{"start", "image"}));
}

// A full page loaded in the background reaches the main thread as soon as it is made, for the
// reader to show at once; its cache files are written after, and for every other size before
// the image goes out.
TEST_F(ImageLoaderTest, ABackgroundPageGoesOutBeforeItsCacheFilesAreWritten) {
    for (const int size : {int(ImageLoader::kSizeFullPage), int(ImageLoader::kSizeThumbnail)}) {
        SCOPED_TRACE(size);
        const std::string path = book("pdf", {{100, 150}}, "early" + std::to_string(size));
        std::mutex mutex;
        std::condition_variable arrived;
        bool out = false;              // the image reached the delegate
        std::optional<bool> outFirst;  // it had when the cache files were about to be written
        ImageLoader::setCacheWritingHookForTesting([&](const std::string&, int) {
            std::unique_lock lock(mutex);
            // Bounded: an image that only goes out after the files would otherwise never come.
            outFirst = arrived.wait_for(lock, std::chrono::seconds(size == ImageLoader::kSizeFullPage ? 30 : 0),
                                        [&] { return out; });
        });
        Recorder recorder;
        auto loader = ImageLoader::initWithPath(path, 0, size);
        loader->setDelegate(&recorder);
        loader->loadInBackground();
        runMainUntil([&] {
            std::lock_guard lock(mutex);
            out = recorder.events.size() == 2;
            arrived.notify_all();
            return out;
        });
        ASSERT_TRUE(ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds));
        ImageLoader::setCacheWritingHookForTesting(nullptr);
        ASSERT_TRUE(outFirst.has_value());
        EXPECT_EQ(*outFirst, size == ImageLoader::kSizeFullPage);
        EXPECT_TRUE(recorder.image);
        EXPECT_TRUE(ImageLoader::initWithPath(path, 0, ImageLoader::kSizeThumbnail)->existCacheImage());
    }
}

TEST_F(ImageLoaderTest, BackgroundLoadsDeliverInTheOrderTheyWereStarted) {
    const std::string path = book("cbz", std::vector<std::pair<int, int>>(8, {300, 450}));
    struct Arrival : ImageLoaderDelegate {
        Arrival(std::vector<int>& log, int page) : log(log), page(page) {}
        void imageLoaderDidLoadImage(const gfx::ImagePtr&) override { log.push_back(page); }
        std::vector<int>& log;
        int page;
    };
    std::vector<int> arrived;
    const std::vector<int> order = {5, 0, 7, 2, 6, 1, 4, 3};
    std::vector<std::unique_ptr<Arrival>> delegates;
    for (int page : order) {
        delegates.push_back(std::make_unique<Arrival>(arrived, page));
        auto loader = ImageLoader::initWithPath(path, page, page % 2 ? ImageLoader::kSizeFullPage : ImageLoader::kSizeThumbnail);
        loader->setDelegate(delegates.back().get());
        loader->loadInBackground();
    }
    runMainUntil([&] { return arrived.size() == order.size(); });
    EXPECT_EQ(arrived, order);
}

TEST_F(ImageLoaderTest, ACancelBeforeDeliveryIsTheLastWord) {
    const std::string path = book("cbz", {{600, 900}});
    std::promise<void> started;
    ImageLoader::setCreationHookForTesting([&](const std::string&, int) { started.set_value(); });
    Recorder recorder;
    auto loader = ImageLoader::initWithPath(path, 0, ImageLoader::kSizeFullPage);
    loader->setDelegate(&recorder);
    loader->loadInBackground();
    started.get_future().wait();
    ImageLoader::setCreationHookForTesting(nullptr);
    // Once the creation lock is free again the page is made; its delivery waits on the main loop.
    ImageLoader::beginCreatingImage("test", 0);
    ImageLoader::endCreatingImage();
    loader->cancel();
    EXPECT_EQ(loader->delegate(), nullptr);
    runMainUntil([&] { return loader->isLoaded(); });
    EXPECT_TRUE(loader->isLoaded());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "cancel"}));
    EXPECT_TRUE(fs::exists(cacheFile(path, "f.0"))) << "the page itself was made";

    // A cancel when nothing is loading tells nobody.
    Recorder idle;
    auto unused = ImageLoader::initWithPath(path, 0, ImageLoader::kSizeFullPage);
    unused->setDelegate(&idle);
    unused->cancel();
    EXPECT_TRUE(idle.events.empty());
}

// ---- images and site icons from URLs ----

class ImageLoaderURLTest : public ImageLoaderTest {
protected:
    void SetUp() override {
        ImageLoaderTest::SetUp();
        ASSERT_TRUE(server.isRunning());
        // One answered request: the peer's accept loop runs, so stopping it cannot race its start.
        auto ready = fnd::URL::parse(server.url("/ready"));
        ASSERT_TRUE(fnd::URLConnection::sendSynchronousRequest(fnd::URLRequest(*ready), nullptr, nullptr));
    }
    void TearDown() override {
        server.releaseStalls();
        ImageLoaderTest::TearDown();
    }
    static std::string png(int width, int height) {
        fnd::Data bytes = gfx::Image::filled(width, height, kRed)->encodePNG();
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::string> load(const std::shared_ptr<ImageLoader>& loader, Recorder& recorder) {
        loader->setDelegate(&recorder);
        loader->loadInBackground();
        runMainUntil([&] { return recorder.events.size() == 2; });
        return recorder.events;
    }
    kvtest::HttpTestServer server;
};

TEST_F(ImageLoaderURLTest, PlainImagesComeThroughTheDownloadManager) {
    kvtest::HttpReply image;
    image.body = png(30, 20);
    image.contentType = "image/png";
    server.on("/x.png", image);
    kvtest::HttpReply junk;
    junk.body = "not an image";
    server.on("/junk.png", junk);

    Recorder recorder;
    std::weak_ptr<ImageLoader> weak;
    {
        auto loader = ImageLoader::initWithURL(server.url("/x.png"));
        weak = loader;
        loader->setDelegate(&recorder);
        loader->loadInBackground();
    }
    EXPECT_FALSE(weak.expired()) << "the load keeps its loader";
    runMainUntil([&] { return recorder.events.size() == 2; });
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "image"}));
    EXPECT_EQ(pixelsOf(recorder.image), (Pixels{30, 20}));
    runMainUntil([&] { return weak.expired(); });
    EXPECT_TRUE(weak.expired()) << "let go once delivered";

    for (const std::string& url : {server.url("/junk.png"), server.url("/missing.png"),
                                   std::string("http://127.0.0.1:9/x.png")}) {
        Recorder none;
        EXPECT_EQ(load(ImageLoader::initWithURL(url), none), (std::vector<std::string>{"start", "none"})) << url;
    }
}

TEST_F(ImageLoaderURLTest, SiteIconsFollowThePageLinkAndAreCachedUnderThePage) {
    kvtest::HttpReply page;
    page.body = "<html><head><link rel='shortcut icon' href='/img/icon.png'></head><body>x</body></html>";
    page.contentType = "text/html";
    server.on("/site/index.html", page);
    kvtest::HttpReply icon;
    icon.body = png(16, 16);
    icon.contentType = "image/png";
    server.on("/img/icon.png", icon);
    server.on("/favicon.ico", icon);
    kvtest::HttpReply picture = icon;
    server.on("/photo.png", picture);

    const std::string pageURL = server.url("/site/index.html");
    Recorder first;
    auto loader = ImageLoader::initWithFavicon(pageURL);
    EXPECT_EQ(load(loader, first), (std::vector<std::string>{"start", "image"}));
    EXPECT_EQ(pixelsOf(first.image), (Pixels{16, 16}));
    EXPECT_EQ(loader->phaseOfLoadingFavicon(), 1);
    EXPECT_EQ(loader->faviconURL(), server.url("/img/icon.png"));
    EXPECT_EQ(server.requestsFor("/site/index.html").size(), 1u);
    EXPECT_EQ(server.requestsFor("/img/icon.png").size(), 1u);
    const auto cached = korvane::DownloadCacheManager::defaultManager().getCachedData(pageURL, 1);
    ASSERT_TRUE(cached) << "kept under the page's address";
    EXPECT_EQ(std::string(cached->begin(), cached->end()), icon.body);

    // The next icon of that page comes from the cache, without the network.
    Recorder second;
    auto again = ImageLoader::initWithFavicon(pageURL);
    EXPECT_EQ(load(again, second), (std::vector<std::string>{"start", "image"}));
    EXPECT_EQ(again->phaseOfLoadingFavicon(), 0);
    EXPECT_EQ(server.requests().size(), 2u + 1u) << "only the ready check and the first load's two";

    // An address that is not a page: the site's own icon.
    Recorder direct;
    auto notAPage = ImageLoader::initWithFavicon(server.url("/photo.png"));
    EXPECT_EQ(load(notAPage, direct), (std::vector<std::string>{"start", "image"}));
    EXPECT_EQ(notAPage->faviconURL(), server.url("/favicon.ico"));
    EXPECT_EQ(server.requestsFor("/favicon.ico").size(), 1u);
}

TEST_F(ImageLoaderURLTest, ACancelledURLLoadDeliversNothing) {
    transfertest::ScriptedPeer silent;  // accepts and never answers
    Recorder recorder;
    auto loader = ImageLoader::initWithURL(silent.url("/slow.png"));
    loader->setDelegate(&recorder);
    loader->loadInBackground();
    ASSERT_TRUE(transfertest::waitUntil([&] { return silent.accepted() == 1; }));
    loader->cancel();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "cancel"}));
    EXPECT_TRUE(loader->isCancelled());
    std::weak_ptr<ImageLoader> weak = loader;
    loader.reset();
    EXPECT_TRUE(weak.expired()) << "a cancelled load holds nothing";
}

TEST(ImageLoaderFavicon, IconAddressFromThePage) {
    const struct {
        const char* page;
        std::optional<std::string> link;
        const char* icon;
    } cases[] = {
        {"http://example.com/a/b.html", std::nullopt, "http://example.com/favicon.ico"},
        {"https://example.com:8443/a?b", std::nullopt, "https://example.com:8443/favicon.ico"},
        {"https://example.com/a/", "http://cdn.example.net/i.png", "http://cdn.example.net/i.png"},
        {"https://example.com/a/", "//cdn.example.net/i.png", "https://cdn.example.net/i.png"},
        {"https://example.com/a/", "/img/i.png", "https://example.com/img/i.png"},
        {"https://example.com/a/", "img/i.png", "https://example.com/img/i.png"},
        {"https://example.com/a/", "//", "https://example.com/"},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageLoader::getFaviconURL(c.page, c.link), c.icon) << c.page;
}

}  // namespace
}  // namespace imageloadertest
