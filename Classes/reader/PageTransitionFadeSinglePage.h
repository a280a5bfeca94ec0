#pragma once
#include <memory>

#include "reader/PageTransitionPage.h"

namespace korvane {

class AsyncImageView;

// A page turned by cross-fading in 0.3 s: a one-sided layer with the page image's bitmap and
// frame fades out over the new page or in over the old one (codes: fadePlacement).
class PageTransitionFadeSinglePage : public PageTransitionPage {
public:
    static constexpr double kDuration = 0.3;

    PageTransitionFadeSinglePage(std::shared_ptr<AsyncImageView> frontImage, int animation);

    void calcAnimation(float t) override;

    int animation() const { return animation_; }
    void setAnimation(int animation) { animation_ = animation; }
    const std::shared_ptr<AsyncImageView>& frontImage() const { return frontImage_; }
    void setFrontImage(std::shared_ptr<AsyncImageView> image) { frontImage_ = std::move(image); }
    float minOpacity() const { return minOpacity_; }
    void setMinOpacity(float opacity) { minOpacity_ = opacity; }
    float maxOpacity() const { return maxOpacity_; }
    void setMaxOpacity(float opacity) { maxOpacity_ = opacity; }

private:
    int animation_;
    std::shared_ptr<AsyncImageView> frontImage_;
    float minOpacity_ = 0.0f;
    float maxOpacity_ = 1.0f;
};

}  // namespace korvane
