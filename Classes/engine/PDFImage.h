#pragma once
#include <memory>
#include <string>

#include "fnd/Error.h"
#include "gfx/Geometry.h"
#include "gfx/Image.h"

namespace pdf {
class Document;
class Page;
}  // namespace pdf

namespace korvane {

class ResourceCGPDFDocument;

// Draws one page of a PDF document into a bitmap: the whole page fitted into a target size the
// way archive pages are fitted, or one tile of the page at a pixel size for zooming. Pages are
// drawn larger and halved when the device wants smoother edges (the antialias quality).
//
// Made per request and used by one thread. Pages are indexed from 0.
class PDFImage {
public:
    // srcRect: the part of the page in fractions (0 to 1, y from the top); the zero rectangle
    // is the whole page. width and height: the target size in points.
    PDFImage(const std::string& path, gfx::Rect srcRect, int width, int height,
             gfx::InterpolationQuality interpolationQuality);
    PDFImage(const std::string& path, int width, int height,
             gfx::InterpolationQuality interpolationQuality);
    ~PDFImage();
    PDFImage(const PDFImage&) = delete;
    PDFImage& operator=(const PDFImage&) = delete;

    // The page drawn with the stored rectangle and size, in pixels (scale 1). The renderer keeps
    // it until the next draw. Null for a page outside the document or one that cannot be drawn;
    // a document locked by a password gives the error pdf::kErrorLocked, with a message for the
    // user.
    gfx::ImagePtr getPageImage(int page, fnd::Error* error = nullptr);
    // The same pixels carrying the screen scale stored when the renderer was made.
    gfx::ImagePtr getPageUIImage(int page, fnd::Error* error = nullptr);
    // A new image of the page; width and height in points.
    gfx::ImagePtr getPageImageWithSize(int page, gfx::Rect srcRect, int width, int height,
                                       fnd::Error* error = nullptr);
    // A new image of the page at a pixel size (see the source for the fitting rules). Sizes
    // beyond what gfx::Image allows are refused with kErrorTooLarge before anything is allocated.
    gfx::ImagePtr createImageByPDFPage(const pdf::Page& page, gfx::Rect srcRect, int width,
                                       int height, fnd::Error* error = nullptr) const;

    int numPages() const { return numPages_; }
    const std::string& sourcePath() const { return sourcePath_; }
    float scale() const { return scale_; }
    gfx::InterpolationQuality interpolationQuality() const { return interpolationQuality_; }
    gfx::Rect srcRect() const { return srcRect_; }

    // The pixel size a target of w x h points is drawn at for an antialias quality and screen
    // scale, and how many times the result is halved afterwards.
    struct Oversampling {
        double width = 0, height = 0;  // already truncated; may exceed int
        int halvings = 0;
    };
    static Oversampling oversampling(int antialiasQuality, int width, int height, double scale);

    // The size a page's crop box counts as once turned by its rotation.
    static gfx::Size rotatedBoxSize(const pdf::Page& page);

private:
    static std::shared_ptr<ResourceCGPDFDocument> openDocument(const std::string& path);

    std::string sourcePath_;
    gfx::Rect srcRect_;
    int width_ = 0, height_ = 0;
    float scale_ = 1;
    gfx::InterpolationQuality interpolationQuality_ = gfx::InterpolationQuality::Default;
    // The shared document from the resource cache, held until the next draw.
    std::shared_ptr<ResourceCGPDFDocument> pdfDocument_;
    int numPages_ = 0;
    gfx::ImagePtr image_;
};

}  // namespace korvane
