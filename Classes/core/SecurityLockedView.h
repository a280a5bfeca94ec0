#pragma once
#include "ui/View.h"

namespace korvane {

// Covers the whole screen while a password is pending or the application is away, so that
// nothing of a locked library shows (also not in the picture the system keeps of the app). It
// has no content and takes the touches that land on it. Main thread only.
class SecurityLockedView : public ui::View {
public:
    // Over the main screen's bounds, in the cover colour.
    SecurityLockedView();
    static gfx::Color coverColor();
};

}  // namespace korvane
