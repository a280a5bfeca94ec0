#pragma once
#include <string>

#include "gfx/Geometry.h"

namespace gfx {

// The platform's numbering for both.
enum class LineBreakMode {
    WordWrap = 0,
    CharacterWrap = 1,
    Clip = 2,
    HeadTruncation = 3,
    TailTruncation = 4,
    MiddleTruncation = 5,
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

// A font by family, size in points and weight, laid out through pango and fontconfig. The
// system font is Nimbus Sans, whose widths are Helvetica's, so texts measure as the layouts
// expect.
struct Font {
    static constexpr const char* kSystemFamily = "Nimbus Sans";
    std::string family = kSystemFamily;
    double size = 12;
    bool bold = false;
    bool italic = false;

    static Font systemFont(double size);
    static Font boldSystemFont(double size);
    // A PostScript-style name such as "Helvetica" or "Helvetica-Bold": the family goes to an
    // installed metric-compatible one and the suffix sets the weight and slant.
    static Font named(const std::string& name, double size);

    // Height of one line of text (ascent, descent and leading), in points.
    double lineHeight() const;

    bool operator==(const Font&) const = default;
};

// Size of text laid out in lines at most maxWidth wide (0: unbounded), breaking as the mode
// says. With maxHeight > 0 only the lines that fit are counted (at least one), and the
// truncating modes put an ellipsis into the last of them. Sizes are rounded up to whole points;
// empty text measures zero.
Size measureText(const std::string& text, const Font& font, double maxWidth = 0,
                 LineBreakMode mode = LineBreakMode::WordWrap, double maxHeight = 0);

// Size of text on one line, never wrapped: the width is capped to maxWidth (when > 0), with
// the truncating modes putting an ellipsis in.
Size measureLine(const std::string& text, const Font& font, double maxWidth = 0,
                 LineBreakMode mode = LineBreakMode::TailTruncation);

inline double lineHeight(const Font& font) { return font.lineHeight(); }

// The platform's text measuring, in these terms: the size of text in a font is
// measureLine(text, font); its size constrained to (w, h) with a line-break mode is
// measureText(text, font, w, mode, h); the height of " " in a font is
// measureLine(" ", font).height, the line height rounded up. Caret positions are in
// gfx/TextPositions.h.

}  // namespace gfx
