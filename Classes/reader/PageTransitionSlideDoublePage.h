#pragma once
#include <memory>

#include "reader/PageTransitionPage.h"

namespace korvane {

class AsyncImageView;

// A spread turned by sliding both page images one host width (or height) off or onto the
// screen while they fade, in 0.3 s: layers as the fade's (codes: slidePlacement).
class PageTransitionSlideDoublePage : public PageTransitionPage {
public:
    static constexpr double kDuration = 0.3;

    PageTransitionSlideDoublePage(std::shared_ptr<AsyncImageView> firstImage, std::shared_ptr<AsyncImageView> secondImage,
                              int animation);

    void calcAnimation(float t) override;

    int animation() const { return animation_; }
    void setAnimation(int animation) { animation_ = animation; }
    const std::shared_ptr<AsyncImageView>& firstImage() const { return firstImage_; }
    void setFirstImage(std::shared_ptr<AsyncImageView> image) { firstImage_ = std::move(image); }
    const std::shared_ptr<AsyncImageView>& secondImage() const { return secondImage_; }
    void setSecondImage(std::shared_ptr<AsyncImageView> image) { secondImage_ = std::move(image); }
    float minOpacity() const { return minOpacity_; }
    void setMinOpacity(float opacity) { minOpacity_ = opacity; }
    float maxOpacity() const { return maxOpacity_; }
    void setMaxOpacity(float opacity) { maxOpacity_ = opacity; }

private:
    int animation_;
    std::shared_ptr<AsyncImageView> firstImage_, secondImage_;
    float minOpacity_ = 0.0f;
    float maxOpacity_ = 1.0f;
};

}  // namespace korvane
