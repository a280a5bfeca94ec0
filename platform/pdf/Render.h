#pragma once
#include <cstddef>
#include <cstdint>

#include "fnd/Error.h"
#include "gfx/Geometry.h"

namespace gfx {
class Context;
}

namespace pdf {

class Page;

// Renders larger than this are refused (kErrorTooLarge) rather than attempted.
inline constexpr int kMaxRenderDimension = 32767;
inline constexpr std::int64_t kMaxRenderPixels = std::int64_t(1) << 28;

// Draws the page over the pixels (nothing is cleared first), clipped to its crop box.
//
// pixels: premultiplied ARGB32 in native byte order (cairo's image format), rows top-down,
// bytesPerRow apart. transform maps page space into the bitmap's own coordinates, whose origin is
// the bitmap's bottom-left corner with y going up. antialias: 0 (none) to 8 bits of coverage.
bool renderPage(const Page& page, const gfx::AffineTransform& transform, std::uint8_t* pixels, int width,
                int height, std::size_t bytesPerRow, int antialias, fnd::Error* error = nullptr);

// The same, drawing only the part of the page inside `area` (page space).
bool renderPageArea(const Page& page, const gfx::Rect& area, const gfx::AffineTransform& transform,
                    std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, int antialias,
                    fnd::Error* error = nullptr);

// Draws the page in the context's user space (page space is user space, as the platform's
// page drawing does), at its CTM, inside its clip, with its alpha and blend mode; images are
// smoothed unless the interpolation quality is None. Straight into the bitmap's pixels when the
// context allows (plain alpha and blend, pixel-aligned rectangular clip), else through a
// temporary image drawn into the context.
bool drawPage(gfx::Context& context, const Page& page, int antialias, fnd::Error* error = nullptr);
bool drawPageArea(gfx::Context& context, const Page& page, const gfx::Rect& area, int antialias,
                  fnd::Error* error = nullptr);

}  // namespace pdf
