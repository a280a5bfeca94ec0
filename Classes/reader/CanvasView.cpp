/*
 * Keeps every shape in one list, in the order added, and drives drawing and touches through it.
 * Rectangles exist only in the list and are painted by drawRect, while views and link areas also
 * become subviews. Because subviews are not autoresized, each such view's frame is stored as a
 * fraction of the canvas size when it is added. Every frame or bounds change rebuilds those frames
 * from the fractions. Touch calls walk a copy of the list from the last-added shape down.
 */
#include "reader/CanvasView.h"

#include "reader/CanvasShapeLink.h"
#include "reader/CanvasShapeRect.h"
#include "reader/CanvasShapeView.h"

namespace korvane {

CanvasView::CanvasView(const gfx::Rect& frame) : ui::View(frame) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    setUserInteractionEnabled(true);
    // The shapes keep their part of the canvas: resized by margins and sizes, they would lose it
    // for good when the canvas passes through an empty size (a page slot shrinking from a deep
    // zoom takes its layers there).
    setAutoresizesSubviews(false);
}

CanvasView::~CanvasView() = default;

void CanvasView::addRect(const gfx::Rect& rect, const gfx::Color& color) {
    auto shape = std::make_shared<CanvasShapeRect>(rect);
    shape->setColor(color);
    // A rectangle is only an entry here; the redraw request makes drawRect paint it.
    shapes_.push_back(shape);
    setNeedsDisplay();
}

void CanvasView::addView(const std::shared_ptr<ui::View>& view, const std::optional<gfx::Color>& color) {
    if (!view) return;
    auto shape = std::make_shared<CanvasShapeView>(view);
    shape->setColor(color);
    view->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleWidth |
                              ui::kAutoresizingFlexibleRightMargin | ui::kAutoresizingFlexibleTopMargin |
                              ui::kAutoresizingFlexibleHeight | ui::kAutoresizingFlexibleBottomMargin);
    shapes_.push_back(shape);
    addSubview(view);
    // Records the view's place relative to the current size, so later resizes keep it over the
    // same part of the page.
    placeShapeView(view);
}

void CanvasView::addLink(const gfx::Rect& rect, std::optional<std::string> url, int targetPage) {
    auto link = std::make_shared<CanvasShapeLink>(rect, std::move(url), targetPage);
    // Only links added after setDelegate get that delegate; links already on the canvas keep the
    // one they were given.
    link->setDelegate(delegate_);
    shapes_.push_back(link);
    addSubview(link->view());
    placeShapeView(link->view());
}

// A 50×20 frame at (100, 40) on a 200×400 canvas is stored as (0.5, 0.1, 0.25, 0.05). A view added
// while the canvas has no size is never recorded and keeps its frame through later resizes.
void CanvasView::placeShapeView(const std::shared_ptr<ui::View>& view) {
    const gfx::Size size = bounds().size;
    if (size.width <= 0 || size.height <= 0) return;  // stays where it was put
    const gfx::Rect f = view->frame();
    placed_.push_back({view, gfx::Rect(f.origin.x / size.width, f.origin.y / size.height, f.size.width / size.width,
                                       f.size.height / size.height)});
}

// The same fractions on a canvas now 400 wide put that view at x 200 with width 100. An empty size
// changes nothing, so the fractions survive it. Views already freed are skipped through the weak
// pointer.
void CanvasView::placeShapeViews() {
    const gfx::Size size = bounds().size;
    if (size.width <= 0 || size.height <= 0) return;
    for (const PlacedShapeView& placed : placed_)
        if (auto view = placed.view.lock())
            view->setFrame(gfx::Rect(placed.part.origin.x * size.width, placed.part.origin.y * size.height,
                                     placed.part.size.width * size.width, placed.part.size.height * size.height));
}

void CanvasView::setFrame(const gfx::Rect& frame) {
    // The base runs first so that bounds() already holds the new size.
    ui::View::setFrame(frame);
    placeShapeViews();
}

void CanvasView::setBounds(const gfx::Rect& bounds) {
    ui::View::setBounds(bounds);
    placeShapeViews();
}

bool CanvasView::existsLink(const gfx::Rect& rect) const {
    for (const auto& shape : shapes_)
        if (auto link = dynamic_cast<const CanvasShapeLink*>(shape.get()); link && link->view()->frame().intersects(rect))
            return true;
    return false;
}

bool CanvasView::beginTapAtPoint(gfx::Point point) {
    const auto shapes = shapes_;  // a delegate may change the list
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
        if ((*it)->beginTapAtPoint(point)) return true;
    return false;
}

bool CanvasView::moveTapAtPoint(gfx::Point point) {
    const auto shapes = shapes_;
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
        if ((*it)->moveTapAtPoint(point)) return true;
    return false;
}

bool CanvasView::endTapAtPoint(gfx::Point point) {
    const auto shapes = shapes_;
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
        if ((*it)->endTapAtPoint(point)) return true;
    return false;
}

void CanvasView::cancelTap() {
    const auto shapes = shapes_;
    // Every shape is told, not just the first, since nothing here reports taking the cancel.
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) (*it)->cancelTap();
}

void CanvasView::removeAllShapes() {
    // shapes_ is emptied before any view is taken down, topmost first, so removals find an empty
    // list.
    placed_.clear();
    std::vector<std::shared_ptr<CanvasShape>> shapes;
    shapes.swap(shapes_);
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) (*it)->removeFromSuperview();
}

void CanvasView::clearShapes() {
    removeAllShapes();
    setNeedsDisplay();
}

void CanvasView::drawRect(gfx::Context& context, const gfx::Rect&) {
    // Not the base drawRect: that would keep the old drawing once the last rectangle is gone.
    context.save();
    for (const auto& shape : shapes_) shape->draw(context);
    context.restore();
}

}  // namespace korvane
