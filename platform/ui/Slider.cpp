/*
 * Positions five image views (two value images, two track halves and the thumb) from the value,
 * the range and the images for the current state. placeParts does all of the positioning. setValue
 * calls it directly, while the other setters request layout and come back to it through
 * layoutSubviews, and stateDidChange calls it too so per-state images swap in. Geometry runs from
 * the bounds to the track rectangle to the thumb rectangle. Dragging reverses this through
 * valueForThumbCenter, offset by where the finger first caught the thumb. Value-changed goes out
 * from continueTracking, endTracking or cancelTracking, depending on continuous_.
 */
#include "ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "ui/Touch.h"
#include "ui/detail/ControlArt.h"

namespace ui {

using gfx::Rect;
using gfx::Size;

namespace {

constexpr double kValueImageGap = 4;
// Used as a negative inset, so the thumb's rectangle grows by 10 points on every side for
// hit-testing.
constexpr double kThumbSlop = 10;  // a touch this close to the thumb grabs it
constexpr double kAnimationDuration = 0.2;
constexpr double kDrawnTrackHeight = 9;
constexpr double kDrawnThumb = 23;

// An 11-by-9 rounded bar, blue for the part left of the thumb and grey for the rest. A left cap of
// 5 makes column 5 the one that stretches sideways; a top cap of 0 stretches the whole height,
// though the track is drawn at the image's own height.
StretchableImage drawnTrack(bool minimum) {
    auto image = detail::drawnImage(minimum ? "slider.min" : "slider.max", Size(11, kDrawnTrackHeight),
                                    [minimum](gfx::Context& c) {
        c.beginPath();
        c.addRoundedRect(Rect(0.5, 1.5, 10, 6), 3);
        c.setFillColor(minimum ? detail::kControlBlue : detail::kControlTrackGrey);
        c.fillPath();
    });
    return stretchableImage(image, 5, 0);
}

gfx::ImagePtr drawnThumb() {
    return detail::drawnImage("slider.thumb", Size(kDrawnThumb, kDrawnThumb), [](gfx::Context& c) {
        // Inset by 1.5 points so the 1-point stroke, centred on the ellipse's edge, stays inside
        // the 23-point image.
        Rect r(1.5, 1.5, kDrawnThumb - 3, kDrawnThumb - 3);
        c.setFillColor(gfx::Color::whiteColor());
        c.fillEllipseInRect(r);
        c.beginPath();
        c.addEllipseInRect(r);
        c.setStrokeColor(detail::kControlEdge);
        c.setLineWidth(1);
        c.strokePath();
    });
}

// The part takes no touches itself.
std::shared_ptr<ImageView> part(View& parent) {
    auto v = std::make_shared<ImageView>();
    v->setUserInteractionEnabled(false);
    parent.addSubview(v);
    return v;
}

}  // namespace

Slider::Slider(const Rect& frame) : Control(frame) {
    minValueView_ = part(*this);
    maxValueView_ = part(*this);
    minTrackView_ = part(*this);
    maxTrackView_ = part(*this);
    // The thumb is added last, so it sits above the track views.
    thumbView_ = part(*this);
    // Gives the parts frames before the first layout pass.
    placeParts();
}

// ---- values ----

void Slider::setValue(double value, bool animated) {
    // A NaN would pass through std::clamp unchanged and fail the equality test below, so it is
    // dropped here.
    if (std::isnan(value)) return;
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    // The animation only runs while the slider is in a window; otherwise the parts move at once.
    if (animated && window()) {
        View::animate(kAnimationDuration, [this] { placeParts(); });
    } else {
        placeParts();
    }
}

void Slider::setMinimumValue(double v) {
    if (std::isnan(v)) return;
    min_ = v;
    if (max_ < min_) max_ = min_;
    value_ = std::clamp(value_, min_, max_);
    setNeedsLayout();
}

void Slider::setMaximumValue(double v) {
    if (std::isnan(v)) return;
    max_ = v;
    if (min_ > max_) min_ = max_;
    value_ = std::clamp(value_, min_, max_);
    setNeedsLayout();
}

// ---- images ----

void Slider::setMinimumValueImage(gfx::ImagePtr image) {
    minValueImage_ = std::move(image);
    setNeedsLayout();
}

void Slider::setMaximumValueImage(gfx::ImagePtr image) {
    maxValueImage_ = std::move(image);
    setNeedsLayout();
}

void Slider::setThumbImage(gfx::ImagePtr image, unsigned state) {
    // A null image erases the state's entry, so lookup falls back to the normal image and then to
    // the drawn one.
    if (image)
        thumbImages_[state] = std::move(image);
    else
        thumbImages_.erase(state);
    setNeedsLayout();
}

// Uses the state's own image, else the normal one, else the drawn thumb. The fallback is built on
// every call, even when it goes unused.
gfx::ImagePtr Slider::thumbImageForState(unsigned state) const { return lookup(thumbImages_, state, drawnThumb()); }

void Slider::setMinimumTrackImage(const StretchableImage& image, unsigned state) {
    if (image)
        minTrackImages_[state] = image;
    else
        minTrackImages_.erase(state);
    setNeedsLayout();
}

StretchableImage Slider::minimumTrackImageForState(unsigned state) const {
    return lookup(minTrackImages_, state, drawnTrack(true));
}

void Slider::setMaximumTrackImage(const StretchableImage& image, unsigned state) {
    if (image)
        maxTrackImages_[state] = image;
    else
        maxTrackImages_.erase(state);
    setNeedsLayout();
}

StretchableImage Slider::maximumTrackImageForState(unsigned state) const {
    return lookup(maxTrackImages_, state, drawnTrack(false));
}

// ---- geometry ----

Size Slider::thumbSize() const {
    auto image = currentThumbImage();
    // Zero when there is no image.
    return image ? image->size() : Size();
}

double Slider::trackHeight() const {
    return std::max(currentMinimumTrackImage().size().height, currentMaximumTrackImage().size().height);
}

Rect Slider::minimumValueImageRectForBounds(const Rect& b) const {
    // Without an image, a zero-size rectangle at the left edge, vertically in the middle; the
    // image view is hidden anyway.
    if (!minValueImage_) return Rect(b.minX(), std::floor(b.midY()), 0, 0);
    Size s = minValueImage_->size();
    // Floored to a whole point. For example, bounds 31 high and an image 20 high give minY + 5.5,
    // floored to 5.
    return Rect(b.minX(), std::floor(b.minY() + (b.size.height - s.height) / 2), s.width, s.height);
}

Rect Slider::maximumValueImageRectForBounds(const Rect& b) const {
    if (!maxValueImage_) return Rect(b.maxX(), std::floor(b.midY()), 0, 0);
    Size s = maxValueImage_->size();
    return Rect(b.maxX() - s.width, std::floor(b.minY() + (b.size.height - s.height) / 2), s.width, s.height);
}

Rect Slider::trackRectForBounds(const Rect& b) const {
    double left = b.minX(), right = b.maxX();
    if (minValueImage_) left = minimumValueImageRectForBounds(b).maxX() + kValueImageGap;
    if (maxValueImage_) right = maximumValueImageRectForBounds(b).minX() - kValueImageGap;
    const double h = trackHeight();
    // The width stops at 0 when the value images and their gaps take up more than the bounds.
    return Rect(left, std::floor(b.minY() + (b.size.height - h) / 2), std::max(0.0, right - left), h);
}

Rect Slider::thumbRectForBounds(const Rect&, const Rect& track, double value) const {
    const Size t = thumbSize();
    const double range = max_ - min_;
    // An empty range puts the thumb at the left end. For example, a track from 0 to 200 with a
    // 23-point thumb gives 177 of travel; a value of 0.5 gives x 88.5, rounded to 89.
    const double fraction = range > 0 ? std::clamp((value - min_) / range, 0.0, 1.0) : 0;
    const double travel = std::max(0.0, track.size.width - t.width);
    return Rect(std::round(track.minX() + travel * fraction), std::round(track.midY() - t.height / 2), t.width,
                t.height);
}

// Turns a thumb-centre x back into a value. For example, on that same track, x = 100 gives (100 −
// 11.5) / 177 = 0.5. No rounding is applied here, unlike in thumbRectForBounds.
double Slider::valueForThumbCenter(double x) const {
    const Rect track = trackRectForBounds(bounds());
    const double travel = track.size.width - thumbSize().width;
    // A thumb as wide as the track or wider leaves no travel, so every position maps to the
    // minimum.
    if (travel <= 0) return min_;
    const double fraction = std::clamp((x - track.minX() - thumbSize().width / 2) / travel, 0.0, 1.0);
    return min_ + (max_ - min_) * fraction;
}

Size Slider::sizeThatFits(const Size& size) const {
    double h = std::max(thumbSize().height, trackHeight());
    if (minValueImage_) h = std::max(h, minValueImage_->size().height);
    if (maxValueImage_) h = std::max(h, maxValueImage_->size().height);
    // A width of 0 or less keeps the current width.
    return Size(size.width > 0 ? size.width : bounds().size.width, h);
}

void Slider::placeParts() {
    const Rect b = bounds();
    const Rect track = trackRectForBounds(b);
    const Rect thumb = thumbRectForBounds(b, track, value_);
    // The tracks meet under the thumb's centre, clamped into the track so neither view gets a
    // negative width when the thumb overhangs a short track.
    const double split = std::clamp(thumb.midX(), track.minX(), track.maxX());
    minValueView_->setImage(minValueImage_);
    minValueView_->setHidden(!minValueImage_);
    minValueView_->setFrame(minimumValueImageRectForBounds(b));
    maxValueView_->setImage(maxValueImage_);
    maxValueView_->setHidden(!maxValueImage_);
    maxValueView_->setFrame(maximumValueImageRectForBounds(b));
    minTrackView_->setImage(currentMinimumTrackImage());
    minTrackView_->setFrame(Rect(track.minX(), track.minY(), split - track.minX(), track.size.height));
    maxTrackView_->setImage(currentMaximumTrackImage());
    maxTrackView_->setFrame(Rect(split, track.minY(), track.maxX() - split, track.size.height));
    thumbView_->setImage(currentThumbImage());
    thumbView_->setFrame(thumb);
}

void Slider::layoutSubviews() { placeParts(); }

void Slider::stateDidChange() {
    Control::stateDidChange();
    // Re-places the parts so that highlighted or disabled images replace the normal ones.
    placeParts();
}

// ---- tracking ----

bool Slider::beginTracking(const Touch& touch, Event*) {
    const gfx::Point p = touch.locationInView(this);
    const Rect thumb = currentThumbRect();
    // A touch outside the enlarged thumb declines tracking, and the value stays as it is.
    if (!thumb.insetBy(-kThumbSlop, -kThumbSlop).contains(p)) return false;
    // Against the exact centre, so a drag back to where it began gives back the same value.
    const Rect track = trackRectForBounds(bounds());
    const double travel = std::max(0.0, track.size.width - thumb.size.width);
    const double fraction = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    // For example, with the thumb centred at 100 and the finger at 105, the offset is 5. A finger
    // that comes back to 105 gives a thumb centre of 100, and so the same value.
    grabOffset_ = p.x - (track.minX() + thumb.size.width / 2 + travel * fraction);
    // Kept so that end and cancel report only a net change.
    valueAtGrab_ = value_;
    return true;
}

bool Slider::continueTracking(const Touch& touch, Event*) {
    // The result is always inside the range, because the fraction is clamped to 0..1.
    const double v = valueForThumbCenter(touch.locationInView(this).x - grabOffset_);
    if (v != value_) {
        // Set directly rather than through setValue, so the move never animates.
        value_ = v;
        placeParts();
        if (continuous_) sendActionsForControlEvents(kControlEventValueChanged);
    }
    return true;
}

void Slider::endTracking(const Touch*, Event*) {
    // A drag that ends where it began sends nothing.
    if (!continuous_ && value_ != valueAtGrab_) sendActionsForControlEvents(kControlEventValueChanged);
}

void Slider::cancelTracking(Event* event) {
    // A cancelled drag keeps where it got to; a non-continuous slider still reports the change.
    const bool report = isTracking() && !continuous_ && value_ != valueAtGrab_;
    // The check runs before the base class handles the cancel, so it sees the state of the drag
    // being cancelled.
    Control::cancelTracking(event);
    if (report) sendActionsForControlEvents(kControlEventValueChanged);
}

}  // namespace ui
