#include "support/ExifWriter.h"

#include <cstdint>

namespace kvtest {

std::string withExifOrientation(const std::string& jpeg, int orientation, bool bigEndian, int type) {
    std::string tiff;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
            tiff.push_back(static_cast<char>(v >> shift & 0xFF));
        }
    };
    tiff += bigEndian ? "MM" : "II";
    put(42, 2);
    put(8, 4);  // the first directory follows the header
    put(2, 2);  // two entries
    const std::string make = "Test";
    put(0x010F, 2);  // Make: ASCII, its text after the directory
    put(2, 2);
    put(static_cast<std::uint32_t>(make.size() + 1), 4);
    put(8 + 2 + 2 * 12 + 4, 4);
    put(0x0112, 2);  // Orientation: one value, held in the entry's four value bytes
    put(static_cast<std::uint32_t>(type), 2);
    put(1, 4);
    const int bytes = type == 1 || type == 6 ? 1 : type == 3 || type == 8 ? 2 : 4;
    put(static_cast<std::uint32_t>(orientation), bytes);
    put(0, 4 - bytes);
    put(0, 4);  // no next directory
    tiff += make;
    tiff.push_back('\0');

    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = payload.size() + 2;
    std::string segment = "\xFF\xE1";
    segment.push_back(static_cast<char>(length >> 8));
    segment.push_back(static_cast<char>(length & 0xFF));
    segment += payload;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

}  // namespace kvtest
