#pragma once
#include <memory>

#include "gfx/Geometry.h"
#include "pdf/Object.h"

namespace pdf {

enum class Box { Media, Crop, Bleed, Trim, Art };

// One page of a document, in PDF user space (origin bottom-left, y up, 1/72 inch).
class Page {
public:
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    int pageNumber() const { return number_; }

    // The effective box: a missing crop box is the media box, missing bleed, trim and art boxes
    // are the crop box; every box is cut to the media box. A page without a usable media box
    // counts as US Letter.
    gfx::Rect boxRect(Box box) const;
    // The page's rotation, clockwise, as 0, 90, 180 or 270.
    int rotationAngle() const { return rotation_; }
    Dictionary dictionary() const;

    // Maps the box into rect: centred, turned clockwise by the page's rotation plus `rotate`
    // (a multiple of 90), scaled down to fit when it is larger, never scaled up. Without
    // preserveAspectRatio each axis is fitted on its own.
    gfx::AffineTransform drawingTransform(Box box, const gfx::Rect& rect, int rotate,
                                          bool preserveAspectRatio) const;

private:
    friend struct detail::Access;
    Page() = default;

    std::shared_ptr<detail::DocState> doc_;
    detail::Handle dict_;
    int number_ = 0;
    int rotation_ = 0;
    gfx::Rect boxes_[5];
    mutable void* loaded_ = nullptr;  // the renderer's page, made on first draw
};

}  // namespace pdf
