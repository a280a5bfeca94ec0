#pragma once
#include <memory>

#include "reader/PageTransitionPage.h"

namespace korvane {

class AsyncImageView;

// A page turned like a sheet of paper about its outer hinge, in 0.3 s: a one-sided layer with the
// page image's bitmap and frame, rotated in perspective (codes: flipSinglePagePlacement).
class PageTransitionFlipSinglePage : public PageTransitionPage {
public:
    static constexpr double kDuration = 0.3;

    PageTransitionFlipSinglePage(std::shared_ptr<AsyncImageView> frontImage, int animation);

    void calcAnimation(float t) override;

    int animation() const { return animation_; }
    void setAnimation(int animation) { animation_ = animation; }
    const std::shared_ptr<AsyncImageView>& frontImage() const { return frontImage_; }
    void setFrontImage(std::shared_ptr<AsyncImageView> image) { frontImage_ = std::move(image); }

private:
    int animation_;
    std::shared_ptr<AsyncImageView> frontImage_;
};

}  // namespace korvane
