/*
 * Fixtures and helpers for the cache tests. CacheTest marks the test thread as the main thread and
 * empties the shared resource cache before and after each test, so no test sees another's cached
 * images. writeComicBook and writeTextPdf build small documents whose pages can be told apart.
 * runMainUntil turns the main run loop until a condition holds or a hang bound passes.
 * modificationTime gives a file's date as a number.
 */
#include "engine/CacheTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/RunLoop.h"
#include "gfx/Image.h"
#include "platform/pdf/PdfBuilder.h"

namespace kvtest {

void CacheTest::SetUp() {
    // The thread is marked first, so everything HomeTest::SetUp does already runs on a thread the
    // run loop counts as main.
    fnd::RunLoop::markMainThread();
    HomeTest::SetUp();
    korvane::ResourceCacheManager::releaseAllCache();
}

void CacheTest::TearDown() { korvane::ResourceCacheManager::releaseAllCache(); }

void writeComicBook(const std::string& path, int pages, int width, int height) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < pages; ++i) {
        // Opaque ARGB with red i*37 % 256, green 255 - (i*23 % 256) and blue 0x40; for page 2 that
        // is red 74 and green 209, giving 0xFF4AD140.
        const std::uint32_t colour = 0xFF000000u | (static_cast<std::uint32_t>(i * 37 % 256) << 16) |
                                     (static_cast<std::uint32_t>(255 - i * 23 % 256) << 8) | 0x40u;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t p = 0; p < px.size(); p += 4) std::memcpy(&px[p], &colour, 4);
        auto image = gfx::Image::fromARGB32(width, height, std::move(px), static_cast<std::size_t>(width) * 4);
        const fnd::Data jpeg = image->encodeJPEG(0.9);
        char name[32];
        // Zero-padded names such as page001.jpg keep name order the same as page order up to page
        // 999.
        std::snprintf(name, sizeof name, "page%03d.jpg", i + 1);
        entries.push_back({name, std::string(jpeg.begin(), jpeg.end())});
    }
    writeZip(path, entries);
}

void writeTextPdf(const std::string& path, int pages) {
    std::vector<PageDesc> entries;
    for (int i = 0; i < pages; ++i) {
        PageDesc desc;
        desc.mediaBox = "[0 0 200 300]";
        desc.resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                         "/Encoding /WinAnsiEncoding >> >> >>";
        desc.content = "0 0 1 rg 10 10 180 100 re f 0 g BT /F1 24 Tf 30 200 Td (Page " + std::to_string(i + 1) +
                       ") Tj ET";
        entries.push_back(desc);
    }
    writeFile(path, makePdf(entries));
}

bool runMainUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (!done()) {
        // The deadline is only checked between turns of the loop, and a timeout records a failure
        // without stopping the test, so callers wrap this in ASSERT_TRUE.
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "timed out waiting on the main run loop";
            return false;
        }
        // Returns as soon as something is posted; the wait bound only lets conditions that change
        // on other threads without a post be seen.
        fnd::RunLoop::main().runOnce(0.02);
    }
    return true;
}

double modificationTime(const std::string& path) {
    auto attributes = fnd::attributesOfItem(path, true);
    // NaN compares unequal to every time, so a missing file never matches an expected date.
    return attributes ? attributes->modificationDate.timeIntervalSinceReferenceDate() : std::nan("");
}

}  // namespace kvtest
