#pragma once

namespace korvane {

class CanvasShapeLink;

// Told when a finger lifted inside a link area of a canvas (the reading screen then opens the
// address or turns to the page). Optional; main thread.
class CanvasViewDelegate {
public:
    virtual ~CanvasViewDelegate() = default;
    virtual void canvasViewTouchedLink(CanvasShapeLink& link) { (void)link; }
};

}  // namespace korvane
