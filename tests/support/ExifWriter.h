#pragma once
// Camera-style metadata for test JPEGs.
#include <string>

namespace kvtest {

// The JPEG with an EXIF segment right after its start marker whose first directory holds a
// camera make and the orientation tag (1-8, or any value to test the reader), in big-endian
// ("MM") or little-endian ("II") byte order, stored as a SHORT or (asLong) as a LONG.
std::string withExifOrientation(const std::string& jpeg, int orientation, bool bigEndian, bool asLong = false);

}  // namespace kvtest
