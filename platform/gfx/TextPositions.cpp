/*
 * Maps between byte offsets and caret positions by building a Pango layout set up like the one
 * used for drawing, querying it and unreffing it before returning. Pango works in units of
 * PANGO_SCALE, so coordinates are multiplied going in and divided coming out.
 */
#include "gfx/TextPositions.h"

#include <algorithm>
#include <cmath>

#include "gfx/detail/Text.h"

namespace gfx {

namespace {

PangoLayout* layoutFor(const std::string& text, const Font& font, double maxWidth, TextAlignment alignment) {
    detail::LayoutRequest req;
    // A width that is not positive or not finite turns wrapping off and makes the layout one line.
    req.width = maxWidth > 0 && std::isfinite(maxWidth) ? maxWidth : 0;
    req.singleLine = !(req.width > 0);
    req.mode = LineBreakMode::WordWrap;
    req.alignment = alignment;
    return detail::makeLayout(detail::measuringContext(), text, font, req);
}

}  // namespace

Rect caretRectInText(const std::string& text, const Font& font, std::size_t byteIndex, double maxWidth,
                     TextAlignment alignment) {
    PangoLayout* layout = layoutFor(text, font, maxWidth, alignment);
    // An index past the end is clamped to the text's length, which puts the caret after the last
    // character.
    int index = int(std::min(byteIndex, text.size()));
    // Back to the start of a character when the index falls inside one.
    while (index > 0 && index < int(text.size()) && (static_cast<unsigned char>(text[std::size_t(index)]) & 0xC0) == 0x80)
        --index;
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, index, &strong, nullptr);
    g_object_unref(layout);
    return Rect(double(strong.x) / PANGO_SCALE, double(strong.y) / PANGO_SCALE, 0, double(strong.height) / PANGO_SCALE);
}

std::size_t textIndexAtPoint(const std::string& text, const Font& font, Point point, double maxWidth,
                             TextAlignment alignment) {
    if (text.empty() || !std::isfinite(point.x) || !std::isfinite(point.y)) return 0;
    PangoLayout* layout = layoutFor(text, font, maxWidth, alignment);
    // The clamp comes before the int conversion, so a coordinate such as 1e12 cannot overflow it.
    auto clampToInt = [](double v) { return int(std::clamp(v * PANGO_SCALE, -1e9, 1e9)); };
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout, clampToInt(point.x), clampToInt(point.y), &index, &trailing);
    // The trailing count says the point lies in the character's second half: the caret goes
    // after it.
    const char* base = pango_layout_get_text(layout);
    const char* at = base + index;
    // Stops at the terminating NUL, so the steps never run past the layout's text.
    for (; trailing > 0 && *at; --trailing) at = g_utf8_next_char(at);
    std::size_t result = std::size_t(at - base);
    g_object_unref(layout);
    // The min keeps the result within `text` even if the layout's text differs in length.
    return std::min(result, text.size());
}

}  // namespace gfx
