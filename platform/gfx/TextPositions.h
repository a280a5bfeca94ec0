#pragma once
#include <cstddef>
#include <string>

#include "gfx/Font.h"
#include "gfx/Geometry.h"

namespace gfx {

// Caret positions in text laid out exactly as it is measured and drawn: on one line, never
// wrapped, when maxWidth <= 0 (measureLine, Context::drawText at a point), else in lines broken
// at word boundaries to that width (measureText, Context::drawText in a rectangle). Positions
// are unrounded and relative to the text's top-left; indexes are byte offsets into the UTF-8
// text (the text is expected to be valid UTF-8).

// The caret before the byte index (past the end: after the last character): its x, the top of
// its line and the line's height; zero width. Empty text has its caret at (0, 0) with the
// font's line height.
Rect caretRectInText(const std::string& text, const Font& font, std::size_t byteIndex, double maxWidth = 0,
                     TextAlignment alignment = TextAlignment::Left);

// The byte index of the caret position nearest to a point (always on a character boundary;
// points above or below the text go to its first or last line).
std::size_t textIndexAtPoint(const std::string& text, const Font& font, Point point, double maxWidth = 0,
                             TextAlignment alignment = TextAlignment::Left);

}  // namespace gfx
