/*
 * Reports the screen's size in points, its scale and its application frame. These come from values
 * the host configures, or, until then, from the device facts' idiom and scale. applicationFrame
 * removes the status bar's height from whichever side the application's status bar orientation
 * puts it on.
 */
#include "ui/Screen.h"

#include <cmath>

#include "ui/Application.h"

namespace ui {

Screen& Screen::mainScreen() {
    static Screen s;
    return s;
}

gfx::Size Screen::sizeForIdiom(fnd::DeviceFacts::Idiom idiom) {
    return idiom == fnd::DeviceFacts::Idiom::Pad ? gfx::Size(768, 1024) : gfx::Size(320, 480);
}

gfx::Rect Screen::bounds() const {
    gfx::Size s = configured_ ? size_ : sizeForIdiom(fnd::deviceFacts().idiom);
    return gfx::Rect(0, 0, s.width, s.height);
}

double Screen::scale() const {
    if (configured_) return scale_;
    double s = fnd::deviceFacts().screenScale;
    // A zero, negative, NaN or infinite device scale falls back to 1.
    return s > 0 && std::isfinite(s) ? s : 1;
}

gfx::Rect Screen::applicationFrame() const {
    gfx::Rect b = bounds();
    const Application& app = Application::shared();
    if (app.isStatusBarHidden()) return b;
    double h = kStatusBarHeight;
    // A 768 x 1024 screen in portrait with the bar showing gives (0, 20, 768, 1004). In landscape
    // the bar takes width instead, because the bounds stay in portrait.
    switch (app.statusBarOrientation()) {
        case InterfaceOrientation::Portrait: return gfx::Rect(0, h, b.size.width, b.size.height - h);
        case InterfaceOrientation::PortraitUpsideDown: return gfx::Rect(0, 0, b.size.width, b.size.height - h);
        case InterfaceOrientation::LandscapeRight: return gfx::Rect(0, 0, b.size.width - h, b.size.height);
        case InterfaceOrientation::LandscapeLeft: return gfx::Rect(h, 0, b.size.width - h, b.size.height);
    }
    // Reached only for an orientation value outside the four cases.
    return b;
}

void Screen::configure(gfx::Size points, double scale) {
    // The negated tests also reject NaN; a rejected call leaves the earlier configuration in
    // place.
    if (!(points.width > 0 && points.height > 0) || !(scale > 0)) return;
    configured_ = true;
    size_ = points;
    scale_ = scale;
}

void Screen::reset() { configured_ = false; }

}  // namespace ui
