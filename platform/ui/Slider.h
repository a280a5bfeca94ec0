#pragma once
#include <map>
#include <memory>

#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/StretchableImage.h"

namespace ui {

// A horizontal slider: a thumb that the finger drags along a track between a minimum and a
// maximum value, with optional pictures at the two ends. The track left of the thumb's centre
// shows the minimum-track image, the rest the maximum-track image (both stretched by their caps);
// the thumb, track and value images default to drawn ones. Only a touch that starts on the thumb
// (or within 10 points of it) moves it: a touch elsewhere on the track sends its touch events
// but leaves the value alone. While dragging, value-changed goes out at each change when the
// slider is continuous, else once at the end if the value changed. Setting the value in code
// sends nothing. Main thread only.
//
// Geometry (bounds coordinates): each value image sits at its end, vertically centred, with 4
// points before the track; the track spans the rest, as tall as the taller track image and
// vertically centred; the thumb's centre travels from half a thumb in from the track's left end
// to half a thumb in from its right end. Rectangles are in whole points.
class Slider : public Control {
public:
    explicit Slider(const gfx::Rect& frame = gfx::Rect());

    double value() const { return value_; }
    // Clamped to the range; with animated the thumb glides there (0.2 s).
    void setValue(double value, bool animated = false);
    double minimumValue() const { return min_; }
    // The other end and the value follow when the range would turn inside out.
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    void setMaximumValue(double v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }

    const gfx::ImagePtr& minimumValueImage() const { return minValueImage_; }
    void setMinimumValueImage(gfx::ImagePtr image);
    const gfx::ImagePtr& maximumValueImage() const { return maxValueImage_; }
    void setMaximumValueImage(gfx::ImagePtr image);

    // Per state; a state without an image of its own uses the normal one's (and the normal one
    // defaults to the drawn look). Null clears the state's image.
    void setThumbImage(gfx::ImagePtr image, unsigned state = kControlStateNormal);
    gfx::ImagePtr thumbImageForState(unsigned state) const;
    void setMinimumTrackImage(const StretchableImage& image, unsigned state = kControlStateNormal);
    StretchableImage minimumTrackImageForState(unsigned state) const;
    void setMaximumTrackImage(const StretchableImage& image, unsigned state = kControlStateNormal);
    StretchableImage maximumTrackImageForState(unsigned state) const;
    gfx::ImagePtr currentThumbImage() const { return thumbImageForState(state()); }
    StretchableImage currentMinimumTrackImage() const { return minimumTrackImageForState(state()); }
    StretchableImage currentMaximumTrackImage() const { return maximumTrackImageForState(state()); }

    // Where the parts go for given bounds (the rules above). Subclasses may move them.
    virtual gfx::Rect minimumValueImageRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect maximumValueImageRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect trackRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect thumbRectForBounds(const gfx::Rect& bounds, const gfx::Rect& trackRect, double value) const;
    // The thumb's rectangle now.
    gfx::Rect currentThumbRect() const { return thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_); }

    // The thumb's height (or the value images', when taller); the width as asked.
    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void layoutSubviews() override;

    bool beginTracking(const Touch& touch, Event* event) override;
    bool continueTracking(const Touch& touch, Event* event) override;
    void endTracking(const Touch* touch, Event* event) override;
    void cancelTracking(Event* event) override;

protected:
    void stateDidChange() override;

private:
    template <typename T>
    static T lookup(const std::map<unsigned, T>& m, unsigned state, const T& fallback) {
        auto it = m.find(state);
        if (it == m.end()) it = m.find(kControlStateNormal);
        return it == m.end() ? fallback : it->second;
    }
    gfx::Size thumbSize() const;
    double trackHeight() const;
    double valueForThumbCenter(double x) const;
    void placeParts();

    double value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    double grabOffset_ = 0;    // finger x minus thumb centre when the drag began
    double valueAtGrab_ = 0;
    gfx::ImagePtr minValueImage_, maxValueImage_;
    std::map<unsigned, gfx::ImagePtr> thumbImages_;
    std::map<unsigned, StretchableImage> minTrackImages_, maxTrackImages_;
    std::shared_ptr<ImageView> minTrackView_, maxTrackView_, thumbView_, minValueView_, maxValueView_;
};

}  // namespace ui
