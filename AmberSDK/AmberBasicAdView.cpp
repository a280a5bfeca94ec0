/*
 * Sizes a content view to the engine's width and height at the origin, keeping a link back to the
 * engine that it does not own.
 */
#include "AmberBasicAdView.h"

#include "AmberGenericAdView.h"

namespace korvane {

AmberBasicAdView::AmberBasicAdView(AmberGenericAdView* engine)
    : ui::View(engine ? gfx::Rect(0, 0, engine->frame().size.width, engine->frame().size.height) : gfx::Rect()),
      adView_(engine) {}

}  // namespace korvane
