#pragma once
#include <memory>
#include <optional>

#include "gfx/Geometry.h"
#include "ui/Application.h"
#include "ui/Device.h"

namespace ui {

class View;

// How far content turns for an interface orientation: portrait 0, upside down pi, landscape
// with the home button right pi/2, left -pi/2 (clockwise on the screen for positive angles).
double rotationAngle(InterfaceOrientation orientation);

// The interface orientation that goes with a device orientation; none for face up, face down
// and unknown.
std::optional<InterfaceOrientation> interfaceOrientationFor(DeviceOrientation orientation);

// Makes a view cover `area` (its superview's coordinates, the portrait screen) turned for the
// orientation: its bounds take the turned size and its transform the turn.
void orientView(View& view, InterfaceOrientation orientation, const gfx::Rect& area);

// Views at the top of a window that turn with the status-bar orientation: a controller's view
// installed in a window, the layer behind modal screens and alerts. Each covers the application
// frame (or the whole screen) and is turned again whenever the status-bar orientation changes.
// Not owned; a view that is gone is forgotten.
enum class OrientedArea { ApplicationFrame, Screen };
void followInterfaceOrientation(const std::shared_ptr<View>& view, OrientedArea area);
void stopFollowingInterfaceOrientation(const View* view);
// Turns and places the followed views for the current status-bar orientation and frame (after
// the status bar was shown or hidden, say).
void updateOrientedViews();

// The room a shown status bar takes off the top of content as high as the whole screen in the
// status-bar orientation (laid over the whole screen): the bar's thickness. 0 when the bar is
// hidden or the content is lower (laid in the application frame, below the bar already).
double statusBarRoomAbove(double contentHeight);

}  // namespace ui
