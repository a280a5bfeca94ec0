/*
 * Gives the image or video view a frame of its JSON view's current size, or an empty rect when
 * there is none, and keeps the link.
 */
#include "AmberJSONBasicAdView.h"

#include "AmberJSONAdView.h"

namespace korvane {

AmberJSONBasicAdView::AmberJSONBasicAdView(AmberJSONAdView* jsonAdView)
    : ui::View(jsonAdView ? gfx::Rect(0, 0, jsonAdView->frame().size.width, jsonAdView->frame().size.height) : gfx::Rect()),
      adView_(jsonAdView) {}

}  // namespace korvane
