#pragma once
#include <memory>

#include "ui/ImageView.h"
#include "ui/View.h"

namespace korvane {

// A view over a stretched background image that fills it.
class FloatingView : public ui::View {
public:
    explicit FloatingView(const gfx::Rect& frame = gfx::Rect());
    const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }

private:
    std::shared_ptr<ui::ImageView> backgroundImageView_;
};

}  // namespace korvane
