#pragma once
// Camera-style metadata for test JPEGs.
#include <string>

namespace kvtest {

// The JPEG with an EXIF segment right after its start marker whose first directory holds a
// camera make and the orientation tag (1-8, or any value to test the reader), in big-endian
// ("MM") or little-endian ("II") byte order, stored as one value of the TIFF type given: 3 SHORT
// (the standard's), 1 BYTE, 4 LONG, 6 SBYTE, 8 SSHORT or 9 SLONG.
std::string withExifOrientation(const std::string& jpeg, int orientation, bool bigEndian, int type = 3);

}  // namespace kvtest
