#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Color.h"
#include "ui/View.h"

namespace korvane {

class CanvasShape;
class CanvasViewDelegate;

// A transparent view laid exactly over a page image that carries shapes: views laid on it (the
// search-result markers), link areas, and rectangles drawn into it. Later shapes lie on top and
// get a touch first. The reading screen offers each touch to the link layers of the pages in
// view (beginTapAtPoint and the rest); the canvas does not follow touches itself. Main thread
// only.
class CanvasView : public ui::View {
public:
    explicit CanvasView(const gfx::Rect& frame = gfx::Rect());
    ~CanvasView() override;

    CanvasViewDelegate* delegate() const { return delegate_; }
    // Given to the link areas added from now on. Not owned.
    void setDelegate(CanvasViewDelegate* delegate) { delegate_ = delegate; }
    const std::vector<std::shared_ptr<CanvasShape>>& shapes() const { return shapes_; }

    // A rectangle filled with the colour, drawn into the canvas.
    void addRect(const gfx::Rect& rect, const gfx::Color& color);
    // A view laid on the canvas, resizing with it.
    void addView(const std::shared_ptr<ui::View>& view, const std::optional<gfx::Color>& color = std::nullopt);
    // A link area over the rectangle; url none and targetPage -1 make an area that goes nowhere.
    void addLink(const gfx::Rect& rect, std::optional<std::string> url, int targetPage);
    // Whether a link area's frame meets the rectangle (other shapes do not count).
    bool existsLink(const gfx::Rect& rect) const;

    // The point offered to the shapes from the topmost down, until one takes it.
    bool beginTapAtPoint(gfx::Point point);
    bool moveTapAtPoint(gfx::Point point);
    bool endTapAtPoint(gfx::Point point);
    void cancelTap();

    void removeAllShapes();
    // removeAllShapes and a redraw.
    void clearShapes();

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    void setFrame(const gfx::Rect& frame) override;
    void setBounds(const gfx::Rect& bounds) override;

private:
    // A shape's view and its place as a part of the canvas.
    struct PlacedShapeView {
        std::weak_ptr<ui::View> view;
        gfx::Rect part;
    };
    void placeShapeView(const std::shared_ptr<ui::View>& view);
    void placeShapeViews();

    CanvasViewDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<CanvasShape>> shapes_;
    std::vector<PlacedShapeView> placed_;
};

}  // namespace korvane
