#pragma once
#include <string>

#include "fnd/Value.h"
#include "gfx/Geometry.h"

namespace korvane {

// One character box in PDF page space (origin at the lower left, y upwards, 1/72 inch).
class PDFTextProperty {
public:
    PDFTextProperty() = default;
    PDFTextProperty(gfx::Point pos, gfx::Size size, bool vertical) : pos_(pos), size_(size), vertical_(vertical) {}

    gfx::Point pos() const { return pos_; }
    gfx::Size size() const { return size_; }
    bool vertical() const { return vertical_; }
    gfx::Rect rect() const { return gfx::Rect(pos_, size_); }
    void setPos(gfx::Point pos) { pos_ = pos; }
    void setSize(gfx::Size size) { size_ = size; }
    void setVertical(bool vertical) { vertical_ = vertical; }

    // "pos = (x, y), size = (w, h) vertical=0"
    std::string description() const;
    // {"rect": [x, y, width, height], "vertical": flag}
    fnd::Value dict() const;

private:
    gfx::Point pos_;
    gfx::Size size_;
    bool vertical_ = false;
};

}  // namespace korvane
