/*
 * Lets only touches that start on the thumb reach the slider's own tracking. The first touch
 * elsewhere becomes a track tap for the delegate.
 */
#include "dialogs/FlatSlider.h"

#include "ui/Touch.h"

namespace korvane {

void FlatSlider::touchesBegan(const ui::TouchSet& touches, ui::Event* event) {
    gfx::Rect thumb = currentThumbRect();
    // Prefers the event's touches for this view, else the set passed in.
    ui::TouchSet mine = event ? event->touchesForView(this) : touches;
    for (const auto& touch : mine)
        if (thumb.contains(touch->locationInView(this))) {
            ui::Slider::touchesBegan(touches, event);
            return;
        }
    // No touch, so there is no point to report.
    if (mine.empty()) return;
    gfx::Point point = mine.front()->locationInView(this);
    if (delegate_) delegate_->sliderTrackTapped(*this, point);
}

}  // namespace korvane
