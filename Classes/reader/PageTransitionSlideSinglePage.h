#pragma once
#include <memory>

#include "reader/PageTransitionPage.h"

namespace korvane {

class AsyncImageView;

// A page turned by sliding it one host width (or height) off or onto the screen while it fades,
// in 0.2 s: layers as the fade's (codes: slidePlacement).
class PageTransitionSlideSinglePage : public PageTransitionPage {
public:
    static constexpr double kDuration = 0.2;

    PageTransitionSlideSinglePage(std::shared_ptr<AsyncImageView> frontImage, int animation);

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
