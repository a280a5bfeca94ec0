#pragma once
#include "ui/StretchableImage.h"
#include "ui/View.h"

namespace ui {

// Shows an image, placed by the content mode (scale to fill by default). A stretchable image
// keeps its caps and stretches its middle to the view's size. Image views ignore touches and
// are not opaque by default.
class ImageView : public View {
public:
    explicit ImageView(const gfx::Rect& frame = gfx::Rect());
    // Sized to the image, at the origin.
    explicit ImageView(const StretchableImage& image);
    static std::shared_ptr<ImageView> withImage(const StretchableImage& image) {
        return std::make_shared<ImageView>(image);
    }

    const gfx::ImagePtr& image() const { return image_.image; }
    const StretchableImage& stretchableImage() const { return image_; }
    void setImage(const StretchableImage& image);
    const gfx::ImagePtr& highlightedImage() const { return highlightedImage_.image; }
    void setHighlightedImage(const StretchableImage& image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // The image shown now (the highlighted one while highlighted, when there is one).
    const StretchableImage& displayedImage() const;

    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    bool displayLayer(Layer& layer) override;
    void layoutSubviews() override;

private:
    StretchableImage image_;
    StretchableImage highlightedImage_;
    bool highlighted_ = false;
    gfx::Size renderedSize_;
};

}  // namespace ui
