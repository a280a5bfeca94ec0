#pragma once
#include <memory>

#include "gfx/Image.h"
#include "ui/Button.h"

namespace korvane {

// A custom button whose normal background is the image stretched from its centre (left and top
// caps of half its width and height, truncated), titled in the bold system font of 17 points,
// on a clear background, stretching with its superview.
std::shared_ptr<ui::Button> buttonWithBackgroundImage(const gfx::ImagePtr& image);

}  // namespace korvane
