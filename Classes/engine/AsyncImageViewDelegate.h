#pragma once
#include "gfx/Image.h"

namespace korvane {

class AsyncImageView;

// Told about each step of an asynchronous image view's load, on the main thread. Every
// operation is optional: the default bodies do nothing.
class AsyncImageViewDelegate {
public:
    virtual ~AsyncImageViewDelegate() = default;
    virtual void asyncImageViewWillStartLoading(AsyncImageView& view) { (void)view; }
    // The image as the loader delivered it: null when it could not be made (the view then shows
    // its placeholder).
    virtual void asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) {
        (void)view, (void)image;
    }
    virtual void asyncImageViewDidCancelLoading(AsyncImageView& view) { (void)view; }
    // Each time the view is given an image that is not null.
    virtual void asyncImageViewChangedImage(AsyncImageView& view, const gfx::ImagePtr& image) {
        (void)view, (void)image;
    }
};

}  // namespace korvane
