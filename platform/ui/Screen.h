#pragma once
#include "fnd/DeviceFacts.h"
#include "gfx/Geometry.h"

namespace ui {

// The device's screen: its size in points (portrait), pixels per point, and the part the status
// bar leaves to the application.
class Screen {
public:
    static Screen& mainScreen();

    // (0, 0, width, height) in portrait points.
    gfx::Rect bounds() const;
    double scale() const;
    // The bounds less the status bar (20 points on the side it is on) while the bar shows.
    gfx::Rect applicationFrame() const;

    // The host's: the screen's size in points and its scale. Until then the size follows the
    // device facts' idiom (phone 320 x 480, tablet 768 x 1024) and scale.
    void configure(gfx::Size points, double scale);
    void reset();
    static gfx::Size sizeForIdiom(fnd::DeviceFacts::Idiom idiom);

private:
    bool configured_ = false;
    gfx::Size size_;
    double scale_ = 1;
};

}  // namespace ui
