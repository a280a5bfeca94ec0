#pragma once
#include "gfx/NamedImages.h"
#include "ui/StretchableImage.h"
#include "ui/View.h"

namespace korvane {

// Masks and images the dialogs' views share. Main thread only.

// A view that fills its superview as the superview resizes.
inline constexpr unsigned kFill = ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight;
// A view that keeps its size and its place in the middle as its superview resizes.
inline constexpr unsigned kAllMargins = ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                        ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin;

// The package's image of that name, capped at its middle so its centre column and row stretch;
// empty when there is no such image.
inline ui::StretchableImage centreStretched(const char* name) {
    gfx::ImagePtr image = gfx::imageNamed(name);
    if (!image) return {};
    gfx::Size s = image->size();
    return ui::stretchableImage(image, int(s.width / 2), int(s.height / 2));
}

}  // namespace korvane
