/*
 * Gives a link area its own view on the canvas and hit-tests every touch call against that view's
 * frame. A touch lights the area on the way down and follows the finger while it moves. Only a
 * lift inside an area that is still lit reaches the delegate; any other end or a cancel just
 * darkens it.
 */
#include "reader/CanvasShapeLink.h"

#include "core/Preferences.h"
#include "reader/CanvasViewDelegate.h"

namespace korvane {

CanvasShapeLink::CanvasShapeLink(const gfx::Rect& rect, std::optional<std::string> url, int targetPage)
    : view_(std::make_shared<ui::View>(rect)), url_(std::move(url)), targetPage_(targetPage) {
    view_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleWidth |
                               ui::kAutoresizingFlexibleRightMargin | ui::kAutoresizingFlexibleTopMargin |
                               ui::kAutoresizingFlexibleHeight | ui::kAutoresizingFlexibleBottomMargin);
    // Applies the starting tint and the show_link visibility; the field alone would leave the view
    // untinted.
    setHighlighted(false);
}

CanvasShapeLink::~CanvasShapeLink() = default;

void CanvasShapeLink::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    view_->setBackgroundColor(gfx::Color(0.2, 0.2, 1.0, highlighted ? 0.3 : 0.1));
    view_->setAlpha(Preferences::getBool("show_link") ? 1.0 : 0.0);
}

void CanvasShapeLink::removeFromSuperview() { view_->removeFromSuperview(); }

bool CanvasShapeLink::beginTapAtPoint(gfx::Point point) {
    if (!view_->frame().contains(point)) return false;
    setHighlighted(true);
    return true;
}

bool CanvasShapeLink::moveTapAtPoint(gfx::Point point) {
    const bool inside = view_->frame().contains(point);
    setHighlighted(inside);
    return inside;
}

bool CanvasShapeLink::endTapAtPoint(gfx::Point point) {
    // A finger that slid out was darkened in moveTapAtPoint; unless it came back inside, the lift
    // does not follow the link. The tint is reset before the delegate hears of it.
    if (highlighted_ && view_->frame().contains(point)) {
        setHighlighted(false);
        if (delegate_) delegate_->canvasViewTouchedLink(*this);
        return true;
    }
    setHighlighted(false);
    return false;
}

void CanvasShapeLink::cancelTap() { setHighlighted(false); }

}  // namespace korvane
