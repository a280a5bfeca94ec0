#pragma once
#include <optional>

#include "gfx/Geometry.h"

namespace korvane {

// Where a moving page layer stands at progress t (0 to 1) of a page turn: the arithmetic of the
// flip, fade and slide transitions, apart from the layers they set.

struct RotationAxis {
    double x = 0, y = 0, z = 0;
    bool operator==(const RotationAxis&) const = default;
};

// A page layer turned about one of its edges.
struct FlipPlacement {
    gfx::Point anchorPoint;  // in unit coordinates of the layer
    gfx::Point position;     // in the host
    RotationAxis axis;       // of the rotation
    double angle = 0;        // radians
    bool back = false;       // a sheet of a spread: its back (the page that lands) is shown
    gfx::Transform3D transform() const;
};

// One page turned about its outer hinge, codes 0 to 5 (nothing for other codes): 1, 2 and 5 swing
// the page away from flat to edge-on about its left, right or top edge; 0, 3 and 4 bring one in
// from edge-on to flat about the same edges. frame is the page image view's frame in the host.
std::optional<FlipPlacement> flipSinglePagePlacement(int code, float t, const gfx::Rect& frame);

// A sheet turned about the spine of a spread, codes 0 to 3 (nothing for others): the front for
// t < 0.5, the back from 0.5 on. hostSize is the host layer's size; the spine lies across its
// middle (codes 0 and 1: pages side by side; 2 and 3: stacked).
std::optional<FlipPlacement> flipDoublePagePlacement(int code, float t, gfx::Size hostSize, const gfx::Rect& frontFrame,
                                                     const gfx::Rect& backFrame);

// Opacity and position of a fading or sliding layer.
struct FadePlacement {
    double opacity = 1;
    gfx::Point position;
};

// The resting position of a page image view with this frame (its centre), and of the container
// of a spread reaching to (right, bottom): half of each, as whole numbers.
gfx::Point restingCenter(const gfx::Rect& frame);
gfx::Point spreadRestingCenter(const gfx::Rect& first, const gfx::Rect& second);
// The container of a spread: from the origin to the larger right and bottom edges.
gfx::Rect spreadContainerFrame(const gfx::Rect& first, const gfx::Rect& second);

// Codes 0, 1 and 4 fade out, 2, 3 and 5 fade in; the layer stays where it rests. Nothing for
// other codes.
std::optional<FadePlacement> fadePlacement(int code, float t, gfx::Point rest, double minOpacity, double maxOpacity);
// As the fade, while moving one host width or height: 0 leaves to the right, 1 to the left, 2
// arrives from the right, 3 from the left, 4 leaves downward, 5 arrives from above.
std::optional<FadePlacement> slidePlacement(int code, float t, gfx::Point rest, gfx::Size hostSize, double minOpacity,
                                            double maxOpacity);

// The codes the reading screen hands the transitions for a turn: forward or backward, the book's
// page direction (0 left to right, 1 right to left), and whether its pages run vertically.
int flipSinglePageAnimation(bool forward, int pageDirection, bool vertical);
int flipDoublePageAnimation(bool forward, int pageDirection, bool vertical);
// Fade and slide, single page or spread (the layout does not matter).
int fadeSlidePageAnimation(bool forward, int pageDirection);

}  // namespace korvane
