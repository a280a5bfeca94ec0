#pragma once
#include <vector>

#include "gfx/Color.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "gfx/Image.h"

namespace korvane {

// Makes new images: scaled (and cropped) copies on white, half-size copies for smoothing
// oversampled pages, copies with rounded corners and solid-colour images. Every result is a new
// image; null when its bitmap cannot be made (zero or oversized) or the source is absent.
// Stateless, callable from any thread.
class ImageUtil {
public:
    // A bitmap of the size (pixels, truncated) showing srcRect of the source, measured in the
    // source's pixels from its top-left; the zero rectangle is the whole source. Transparent
    // parts come out white. The result has scale 1.
    static gfx::ImagePtr createCGImage(gfx::Size size, const gfx::ImagePtr& srcImage, gfx::Rect srcRect,
                                       gfx::InterpolationQuality interpolationQuality);

    // The same with size in points: the pixel size is the truncated size times the source's
    // scale (or the given scale), which the result carries.
    static gfx::ImagePtr createImage(gfx::Size size, const gfx::ImagePtr& srcImage, gfx::Rect srcRect,
                                     gfx::InterpolationQuality interpolationQuality);
    static gfx::ImagePtr createImage(gfx::Size size, const gfx::ImagePtr& srcImage, gfx::Rect srcRect,
                                     double scale, gfx::InterpolationQuality interpolationQuality);
    static gfx::ImagePtr createImage(gfx::Size size, const gfx::ImagePtr& srcImage,
                                     gfx::InterpolationQuality interpolationQuality);

    // Half the width and half the height (integer halves), the whole source scaled into it.
    static gfx::ImagePtr createSuperSampleImage(
        const gfx::ImagePtr& srcImage,
        gfx::InterpolationQuality interpolationQuality = gfx::InterpolationQuality::Default);

    // The image clipped to a rectangle whose corners are quarter circles of the radius (points);
    // outside them the result is transparent. Keeps the source's scale.
    static gfx::ImagePtr createRoundCornerImage(const gfx::ImagePtr& image, double cornerRadius);

    // A pixel size filled with one colour, cut out by the mask when one is given (see
    // gfx::Context::clipToMask for how a mask reads).
    static gfx::ImagePtr createCGImageWithWidth(int width, int height, double red, double green, double blue,
                                                double alpha, const gfx::ImagePtr& mask = nullptr);
    // The colour as its components: 1 (grey), 2 (grey, alpha), 3 (red, green, blue) or 4 (red,
    // green, blue, alpha); any other count gives no image.
    static gfx::ImagePtr createCGImageWithWidth(int width, int height, const std::vector<double>& components,
                                                const gfx::ImagePtr& mask = nullptr);
    static gfx::ImagePtr createCGImageWithWidth(int width, int height, const gfx::Color& color,
                                                const gfx::ImagePtr& mask = nullptr);
    // A bitmap with the linear gradient drawn from start to end (pixels, y up). The corner and
    // border arguments are accepted and not used.
    static gfx::ImagePtr createCGImageWithWidth(int width, int height, double cornerRadius,
                                                const gfx::Color& borderColor, double borderWidth,
                                                const gfx::Gradient& gradient, gfx::Point gradientStartPoint,
                                                gfx::Point gradientEndPoint);
};

}  // namespace korvane
