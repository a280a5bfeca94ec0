#pragma once
// Camera-style metadata for test JPEGs.
#include <string>

namespace kvtest {

// The JPEG with an EXIF segment right after its start marker whose first directory holds a
// camera make and the orientation tag (1-8, or any value to test the reader), in big-endian
// ("MM") or little-endian ("II") byte order.
std::string withExifOrientation(const std::string& jpeg, int orientation, bool bigEndian);

}  // namespace kvtest
