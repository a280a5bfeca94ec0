#pragma once
#include "gfx/Image.h"

namespace korvane {

// What a page that cannot be made (a damaged image, a broken PDF page, a missing document)
// shows in its place: a pale sheet of the page images' shape with the "error.png" sign and
// "Page N" (N counted from 1) under it, at half the page-image size, so it is laid out like a
// page and the reader can turn past it. Made afresh on each call; any thread.
gfx::ImagePtr pagePlaceholderImage(int page);

}  // namespace korvane
