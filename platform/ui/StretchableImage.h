#pragma once
#include <memory>

#include "gfx/Context.h"
#include "gfx/Image.h"

namespace ui {

// An image with caps that keep their size when it is drawn larger or smaller: the column just
// after the left cap and the row just after the top cap stretch to fill the rest, while the
// corners and edges stay as they are. A cap of 0 stretches the whole image along that axis, so
// a plain image is a stretchable one with no caps. Caps are in points.
struct StretchableImage {
    gfx::ImagePtr image;
    int leftCapWidth = 0;
    int topCapHeight = 0;

    StretchableImage() = default;
    // A plain image (implicit, so a plain image goes wherever a stretchable one does).
    StretchableImage(gfx::ImagePtr img) : image(std::move(img)) {}
    StretchableImage(gfx::ImagePtr img, int leftCap, int topCap);

    bool hasCaps() const { return leftCapWidth > 0 || topCapHeight > 0; }
    explicit operator bool() const { return image != nullptr; }
    gfx::Size size() const { return image ? image->size() : gfx::Size(); }
    bool operator==(const StretchableImage& o) const {
        return image == o.image && leftCapWidth == o.leftCapWidth && topCapHeight == o.topCapHeight;
    }
};

// The image with the given caps (negative caps count as 0; caps are cut to fit the image).
StretchableImage stretchableImage(gfx::ImagePtr image, int leftCapWidth, int topCapHeight);

// Draws the image into a rectangle of a y-down context, stretching it by its caps.
void drawStretchableImage(gfx::Context& context, const StretchableImage& image, const gfx::Rect& rect,
                          double alpha = 1);

// The image drawn at a size (points) at the image's scale; null for an empty size.
gfx::ImagePtr renderStretchableImage(const StretchableImage& image, gfx::Size size);

// The image with its colours darkened (highlighted look) or faded (disabled look); alpha kept.
gfx::ImagePtr darkenedImage(const gfx::ImagePtr& image, double amount = 0.35);
gfx::ImagePtr fadedImage(const gfx::ImagePtr& image, double alpha = 0.45);

}  // namespace ui
