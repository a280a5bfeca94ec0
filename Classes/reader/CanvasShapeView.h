#pragma once
#include <memory>

#include "reader/CanvasShape.h"
#include "ui/View.h"

namespace korvane {

// A view laid on a canvas (a search-result marker). It draws nothing into the canvas itself.
class CanvasShapeView : public CanvasShape {
public:
    explicit CanvasShapeView(std::shared_ptr<ui::View> view) : view_(std::move(view)) {}

    const std::shared_ptr<ui::View>& view() const { return view_; }
    void removeFromSuperview() override {
        if (view_) view_->removeFromSuperview();
    }

private:
    std::shared_ptr<ui::View> view_;
};

}  // namespace korvane
