#include "engine/PageBookSupport.h"

#include <cstdio>
#include <cstdlib>

#include "engine/EngineTestSupport.h"
#include "gfx/Image.h"

namespace kvtest {

namespace {
const std::uint32_t kColours[] = {0xFFE00000, 0xFF00B000, 0xFF0000E0, 0xFFE0E000,
                                  0xFFE000E0, 0xFF00D0D0, 0xFF804000, 0xFF600090};
}

std::uint32_t pageColour(int page) { return kColours[((page % 8) + 8) % 8]; }

std::string jpegOf(int width, int height, std::uint32_t argb, double quality) {
    fnd::Data bytes = gfx::Image::filled(width, height, argb)->encodeJPEG(quality);
    return std::string(bytes.begin(), bytes.end());
}

void writePageBook(const std::string& path, const std::vector<BookPage>& pages) {
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03zu.jpg", i);
        const BookPage& p = pages[i];
        entries.push_back({name, p.damaged ? std::string("this is not a picture of anything")
                                           : jpegOf(p.width, p.height, pageColour(static_cast<int>(i))),
                           false});
    }
    writeZip(path, entries);
}

std::vector<BookPage> plainPages(int count, int width, int height) {
    return std::vector<BookPage>(static_cast<std::size_t>(count), BookPage{width, height, false});
}

int pageOfColour(std::uint32_t pixel) {
    auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t c = kColours[i];
        if (std::abs(channel(c, 16) - channel(pixel, 16)) < 40 && std::abs(channel(c, 8) - channel(pixel, 8)) < 40 &&
            std::abs(channel(c, 0) - channel(pixel, 0)) < 40)
            return i;
    }
    return -1;
}

}  // namespace kvtest
