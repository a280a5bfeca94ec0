#pragma once
#include <optional>

#include "gfx/Color.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"

namespace korvane {

// One shape on a canvas (CanvasView): something drawn into it, a view laid on it or a link
// area. The base draws nothing and takes no touches. Points are in the canvas's coordinates.
class CanvasShape {
public:
    virtual ~CanvasShape() = default;

    const std::optional<gfx::Color>& color() const { return color_; }
    void setColor(std::optional<gfx::Color> color) { color_ = std::move(color); }

    virtual void draw(gfx::Context& context) { (void)context; }
    virtual void removeFromSuperview() {}
    // A finger came down, moved or lifted at the point: true when the shape took it.
    virtual bool beginTapAtPoint(gfx::Point point) { return (void)point, false; }
    virtual bool moveTapAtPoint(gfx::Point point) { return (void)point, false; }
    virtual bool endTapAtPoint(gfx::Point point) { return (void)point, false; }
    virtual void cancelTap() {}

private:
    std::optional<gfx::Color> color_;
};

}  // namespace korvane
