#pragma once
#include "reader/CanvasShape.h"

namespace korvane {

// A rectangle filled with the shape's colour, drawn into the canvas itself.
class CanvasShapeRect : public CanvasShape {
public:
    explicit CanvasShapeRect(const gfx::Rect& rect) : rect_(rect) {}

    gfx::Rect rect() const { return rect_; }
    void setRect(const gfx::Rect& rect) { rect_ = rect; }
    void draw(gfx::Context& context) override;

private:
    gfx::Rect rect_;
};

}  // namespace korvane
