#pragma once
#include <memory>

#include "gfx/Image.h"
#include "ui/BarButtonItem.h"

namespace korvane {

// The ad web browser's back button: an item whose arrow is drawn at run time.
class MediatorBackButton {
public:
    // The 25 x 25 pixel arrow: a white triangle through (19, 2), (4, 11), (19, 20), pointing
    // left (mirrored: pointing right, for the forward button).
    static gfx::ImagePtr arrowImage(bool pointingRight = false);
    static std::shared_ptr<ui::BarButtonItem> make(ui::BarButtonItem::Action action, bool pointingRight = false);
};

}  // namespace korvane
