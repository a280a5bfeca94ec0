#pragma once
#include "gfx/Geometry.h"
#include "ui/Slider.h"

namespace korvane {

class FlatSlider;

// Told where the user tapped a FlatSlider's track away from the thumb.
class FlatSliderDelegate {
public:
    virtual ~FlatSliderDelegate() = default;
    // The point is in the slider's coordinates.
    virtual void sliderTrackTapped(FlatSlider& slider, gfx::Point point) = 0;
};

// A slider whose track taps are reported to the delegate instead of moving anything: a touch
// that begins off the thumb leaves the value alone and goes to the delegate; a touch on the thumb
// drags it as usual. Main thread only.
class FlatSlider : public ui::Slider {
public:
    using ui::Slider::Slider;

    FlatSliderDelegate* delegate() const { return delegate_; }
    void setDelegate(FlatSliderDelegate* delegate) { delegate_ = delegate; }  // not owned

    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;

private:
    FlatSliderDelegate* delegate_ = nullptr;
};

}  // namespace korvane
