#pragma once
#include <string_view>

#include "gfx/Image.h"

namespace gfx {

// An image resource of the application package by name ("icon.png", or "icon" for a PNG),
// through a process-wide cache. On a screen of scale 2 the "@2x" file is preferred and the
// image gets scale 2. Null when the package has no such image or it cannot be decoded.
ImagePtr imageNamed(std::string_view name);
void clearNamedImageCache();

}  // namespace gfx
