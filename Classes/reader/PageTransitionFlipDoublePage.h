#pragma once
#include <memory>

#include "reader/PageTransitionPage.h"

namespace korvane {

class AsyncImageView;

// A sheet of a spread turned about the spine in 0.4 s: the page that lifts off (front) for the
// first half, the page that lands (back) for the second, on a two-sided layer the size of the
// front image (codes: flipDoublePagePlacement).
class PageTransitionFlipDoublePage : public PageTransitionPage {
public:
    static constexpr double kDuration = 0.4;

    PageTransitionFlipDoublePage(std::shared_ptr<AsyncImageView> frontImage, std::shared_ptr<AsyncImageView> backImage,
                                 int animation);

    void calcAnimation(float t) override;

    int animation() const { return animation_; }
    void setAnimation(int animation) { animation_ = animation; }
    const std::shared_ptr<AsyncImageView>& frontImage() const { return frontImage_; }
    void setFrontImage(std::shared_ptr<AsyncImageView> image) { frontImage_ = std::move(image); }
    const std::shared_ptr<AsyncImageView>& backImage() const { return backImage_; }
    void setBackImage(std::shared_ptr<AsyncImageView> image) { backImage_ = std::move(image); }

private:
    int animation_;
    std::shared_ptr<AsyncImageView> frontImage_, backImage_;
};

}  // namespace korvane
