#pragma once
// JPEG files of any declared size, written by hand: no encoder could hold the pixels.
#include <string>

namespace kvtest {

// A baseline grey JPEG of width x height whose every pixel is mid grey. The entropy data is two
// bits a block, so even 22500 x 33300 takes under 3 MB. Without `withData`, or `progressive`
// (which declares a progressive frame), the file ends after its headers: a declared size alone.
std::string flatGreyJpeg(int width, int height, bool progressive = false, bool withData = true);

}  // namespace kvtest
