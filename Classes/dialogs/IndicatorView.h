#pragma once
#include <memory>

#include "ui/View.h"

namespace ui {
class ActivityIndicatorView;
}

namespace korvane {

// A 100 x 100 rounded, dark, half-transparent square with a large spinning wheel, shown while a
// folder loads. It keeps its place when its parent resizes and starts hidden. Main thread only.
class IndicatorView : public ui::View {
public:
    // Centred on the point.
    explicit IndicatorView(gfx::Point center);

    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }
    // True shows the view and spins the wheel; false hides it and stops the wheel.
    void showIndicator(bool show);

private:
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
};

}  // namespace korvane
