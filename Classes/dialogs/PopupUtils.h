#pragma once
#include <memory>

#include "gfx/Geometry.h"
#include "ui/Application.h"

namespace ui {
class View;
}

namespace korvane {

// Arithmetic and the pop-in shared by the popups and the drawn alert. Main thread only.

// Where a popup puts its content view's centre: the middle of the portrait screen, each
// coordinate truncated; a popup that is not presented while the status bar is landscape uses
// the exchanged size.
gfx::Point popupContentCenter(gfx::Size portraitScreen, bool modal, ui::InterfaceOrientation statusBar);

// The turn a popup gives its content for a status-bar orientation.
gfx::AffineTransform popupRotation(ui::InterfaceOrientation statusBar);

// The steps of the pop-in: the scale reached at the end of each step and the step's length.
// The scale first jumps to kPopInStartScale.
struct PopInStep {
    double scale;
    double duration;
};
inline constexpr double kPopInStartScale = 0.6;
inline constexpr PopInStep kPopInSteps[] = {{1.1, 0.2}, {0.9, 1.0 / 15}, {1.0, 2.0 / 15}};

// Plays the pop-in on the view's transform: the scale jumps to 0.6 and then runs through 1.1,
// 0.9 and 1.0, each step starting from where the one before ended. The scales are applied to
// `rest`, the transform the view keeps afterwards (its turn for the orientation). A view that
// goes away midway ends the chain.
void popIn(const std::shared_ptr<ui::View>& view, const gfx::AffineTransform& rest);

}  // namespace korvane
