#pragma once
#include <memory>

#include "ui/Layer.h"

namespace korvane {

class AsyncImageView;

// One page in motion during a page turn: a layer that a subclass builds when it is made and
// places for each progress value (calcAnimation), over a fixed duration. Progress is linear in
// time from the start time set when the host view starts it (PageTransitionView::addTransition).
// Main thread only.
class PageTransitionPage {
public:
    virtual ~PageTransitionPage() = default;

    // Places the layer for progress t = (now - start) / duration, limited to 0..1, and reports
    // whether the time is past the duration; the page is thus drawn once at t = 1 before it is
    // reported finished. `now` is a time of the run loops' clock.
    bool step(double now);
    bool step();
    // Places the layer for progress t (0 to 1), its changes not animated. Nothing here.
    virtual void calcAnimation(float t) { (void)t; }

    const std::shared_ptr<ui::Layer>& pageLayer() const { return pageLayer_; }
    void setPageLayer(std::shared_ptr<ui::Layer> layer) { pageLayer_ = std::move(layer); }
    double startTime() const { return startTime_; }
    void setStartTime(double time) { startTime_ = time; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }

    // The progress value step would use at `now`.
    float progressAt(double now) const;

protected:
    PageTransitionPage() = default;

    // A layer showing the view's image at the view's frame.
    static std::shared_ptr<ui::Layer> layerForImageView(const AsyncImageView* view, bool doubleSided);
    // A one-sided container from the origin to the larger right and bottom edges of the two
    // views, holding one such layer per view, first then second.
    static std::shared_ptr<ui::Layer> layerForSpread(const AsyncImageView* first, const AsyncImageView* second);

private:
    std::shared_ptr<ui::Layer> pageLayer_;
    double startTime_ = 0;
    double duration_ = 0;
};

}  // namespace korvane
