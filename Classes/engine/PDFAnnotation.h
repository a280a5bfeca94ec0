#pragma once
#include <memory>

#include "engine/PDFAction.h"
#include "gfx/Geometry.h"

namespace korvane {

// An annotation of a page: its type (always 0), its rectangle in page space as the PDF gives it
// (not normalised) and its action.
class PDFAnnotation {
public:
    virtual ~PDFAnnotation() = default;

    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    gfx::Rect rect() const { return rect_; }
    void setRect(gfx::Rect rect) { rect_ = rect; }
    const std::shared_ptr<PDFAction>& action() const { return action_; }
    void setAction(std::shared_ptr<PDFAction> action) { action_ = std::move(action); }

private:
    int type_ = 0;
    gfx::Rect rect_;
    std::shared_ptr<PDFAction> action_;
};

}  // namespace korvane
