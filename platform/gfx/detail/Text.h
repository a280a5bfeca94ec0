#pragma once
// Pango layouts shared by text measuring and drawing, so both agree to the fraction.
#include <pango/pangocairo.h>

#include <string>

#include "gfx/Font.h"

namespace gfx::detail {

struct LayoutRequest {
    double width = 0;      // <= 0: unbounded
    double maxHeight = 0;  // <= 0: unbounded
    LineBreakMode mode = LineBreakMode::WordWrap;
    TextAlignment alignment = TextAlignment::Left;
    bool singleLine = false;
};

// A layout on cr for the text (invalid UTF-8 repaired), with metrics that do not depend on the
// CTM. The caller unrefs it.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font,
                        const LayoutRequest& request);

struct LayoutFit {
    double width = 0;       // widest line kept
    double height = 0;      // height of the lines kept
    bool allLines = true;   // false when lines below the height limit were dropped
};
LayoutFit fitLayout(PangoLayout* layout, const LayoutRequest& request);

bool isTruncating(LineBreakMode mode);

// A small context for measuring, one per thread.
cairo_t* measuringContext();

}  // namespace gfx::detail
