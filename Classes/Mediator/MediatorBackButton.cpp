/*
 * Draws the browser's arrow into a small bitmap and wraps it in a plain bar button item.
 */
#include "Mediator/MediatorBackButton.h"

#include "gfx/Context.h"

namespace korvane {

gfx::ImagePtr MediatorBackButton::arrowImage(bool pointingRight) {
    // The bitmap is 25 x 25 at scale 1 with a bottom-left origin, so y grows upward. A failed
    // context gives a null image.
    auto c = gfx::Context::createBitmap(25, 25, 1, gfx::Origin::BottomLeft);
    if (!c) return nullptr;
    c->setFillColor(gfx::Color::whiteColor());
    // Mirroring maps x to 25 - x: the tip at 4 moves to 21 and the base at 19 moves to 6.
    auto x = [pointingRight](double v) { return pointingRight ? 25 - v : v; };
    c->beginPath();
    c->moveTo(x(19), 2);
    c->lineTo(x(4), 11);
    c->lineTo(x(19), 20);
    c->closePath();
    c->fillPath();
    return c->makeImage();
}

std::shared_ptr<ui::BarButtonItem> MediatorBackButton::make(ui::BarButtonItem::Action action, bool pointingRight) {
    // A null image from arrowImage is passed on to the item unchanged.
    return ui::BarButtonItem::withImage(arrowImage(pointingRight), ui::BarButtonItemStyle::Plain, std::move(action));
}

}  // namespace korvane
