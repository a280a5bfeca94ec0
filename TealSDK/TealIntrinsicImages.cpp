/*
 * Each accessor loads its named image on the first call into a function-local static and returns
 * that same pointer after that; the language makes that first initialisation thread-safe.
 */
#include "TealIntrinsicImages.h"

#include "gfx/NamedImages.h"

namespace korvane {

gfx::ImagePtr TealIntrinsicImages::closeButton() {
    static const gfx::ImagePtr image = gfx::imageNamed("teal_close_button");
    return image;
}

gfx::ImagePtr TealIntrinsicImages::browserForwardButton() {
    static const gfx::ImagePtr image = gfx::imageNamed("teal_browser_forward");
    return image;
}

gfx::ImagePtr TealIntrinsicImages::browserBackButton() {
    static const gfx::ImagePtr image = gfx::imageNamed("teal_browser_back");
    return image;
}

}  // namespace korvane
