/*
 * An empty drawRect, so the bar paints no background of its own.
 */
#include "reader/CustomBGSearchBar.h"

namespace korvane {

void CustomBGSearchBar::drawRect(gfx::Context&, const gfx::Rect&) {}

}  // namespace korvane
