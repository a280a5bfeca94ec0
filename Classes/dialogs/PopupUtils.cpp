#include "dialogs/PopupUtils.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "ui/Orientation.h"
#include "ui/View.h"

namespace korvane {

gfx::Point popupContentCenter(gfx::Size portraitScreen, bool modal, ui::InterfaceOrientation statusBar) {
    double w = portraitScreen.width, h = portraitScreen.height;
    if (!modal && ui::isLandscape(statusBar)) std::swap(w, h);
    return gfx::Point(std::trunc(w / 2), std::trunc(h / 2));
}

gfx::AffineTransform popupRotation(ui::InterfaceOrientation statusBar) {
    return gfx::AffineTransform::makeRotation(ui::rotationAngle(statusBar));
}

namespace {

gfx::AffineTransform scaled(const gfx::AffineTransform& rest, double scale) {
    return gfx::AffineTransform::concat(gfx::AffineTransform::makeScale(scale, scale), rest);
}

void runStep(const std::weak_ptr<ui::View>& weak, gfx::AffineTransform rest, std::size_t step, double from) {
    auto view = weak.lock();
    if (!view || step >= std::size(kPopInSteps)) return;
    // Each step starts from the scale the last one reached, whatever set the transform in between
    // (the overlay turns its subviews without animation while they pop).
    view->setTransform(scaled(rest, from));
    const PopInStep& s = kPopInSteps[step];
    ui::View::animate(
        s.duration, [&] { view->setTransform(scaled(rest, s.scale)); },
        [weak, rest, step, to = s.scale](bool) { runStep(weak, rest, step + 1, to); });
}

}  // namespace

void popIn(const std::shared_ptr<ui::View>& view, const gfx::AffineTransform& rest) {
    if (!view) return;
    runStep(view, rest, 0, kPopInStartScale);
}

}  // namespace korvane
