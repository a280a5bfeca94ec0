#pragma once
#include "gfx/Context.h"
#include "gfx/Geometry.h"

namespace korvane {

// Something drawn on a note: it knows the canvas area it covers and draws the part of the canvas
// in srcRect stretched over dstSize of the current context.
class NoteDrawableObject {
public:
    virtual ~NoteDrawableObject() = default;
    virtual gfx::Rect bounds() const = 0;
    virtual void drawWithSrcRect(gfx::Context& context, const gfx::Rect& srcRect, gfx::Size dstSize) const = 0;
};

}  // namespace korvane
