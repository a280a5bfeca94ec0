#pragma once
#include "gfx/Image.h"

namespace korvane {

// The SDK's three button images, drawn for scale 2 (our own artwork, rendered into the package
// at build time). Each is made once and kept; null when the package lacks it.
class TealIntrinsicImages {
public:
    static gfx::ImagePtr closeButton();           // 25 by 25 points
    static gfx::ImagePtr browserForwardButton();  // 27 by 27 points
    static gfx::ImagePtr browserBackButton();     // 27 by 27 points
};

}  // namespace korvane
