/*
 * Draws an on/off control by sliding one pre-drawn image strip inside a clipped, rounded,
 * fixed-size view. The strip holds the ON half, the knob and the OFF half, and its x offset runs
 * from -kTravel (off) to 0 (on); placeStrip clamps every position into that range. Tracking
 * records where the finger went down and the strip offset at that moment, moves the strip only
 * once the finger has travelled kDragThreshold points, and at touch-up picks the new state. setOn
 * and layoutSubviews return the strip to the resting offset for on_.
 */
#include "ui/Switch.h"

#include <algorithm>
#include <cmath>

#include "fnd/Localization.h"
#include "gfx/Font.h"
#include "ui/ImageView.h"
#include "ui/Touch.h"
#include "ui/detail/ControlArt.h"

namespace ui {

using gfx::Rect;
using gfx::Size;

namespace {

constexpr double kKnob = 38;                             // knob width
// With the 94-point width this is 56: offset 0 shows the knob at the right edge, offset -56 shows
// it at the left.
constexpr double kTravel = Switch::kSize.width - kKnob;  // how far the strip slides
constexpr double kRadius = 6;
constexpr double kSwitchAnimationDuration = 0.2;
constexpr double kDragThreshold = 3;

// The sliding strip: "ON" on blue, the knob, "OFF" on grey.
gfx::ImagePtr stripImage() {
    // 94 * 2 - 38 = 150 points wide, so exactly one label half plus the knob fits the 94-point
    // window.
    const double w = Switch::kSize.width * 2 - kKnob, h = Switch::kSize.height;
    // The name carries both localized titles, so strips drawn for different titles stay apart.
    return detail::drawnImage("switch.strip." + fnd::L("ON") + "." + fnd::L("OFF"), Size(w, h),
                              [w, h](gfx::Context& c) {
        // At 75 points the colour change falls under the knob's centre, so neither colour shows
        // past the knob.
        const double half = Switch::kSize.width - kKnob / 2;
        c.setFillColor(detail::kControlBlue);
        c.fillRect(Rect(0, 0, half, h));
        c.setFillColor(gfx::Color::white(0.93));
        c.fillRect(Rect(half, 0, w - half, h));
        const gfx::Font font = gfx::Font::boldSystemFont(16);
        c.setFillColor(gfx::Color::whiteColor());
        c.drawText(fnd::L("ON"), Rect(0, 4, kTravel, h - 4), font, gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
        c.setFillColor(gfx::Color::white(0.45));
        c.drawText(fnd::L("OFF"), Rect(Switch::kSize.width, 4, kTravel, h - 4), font, gfx::LineBreakMode::Clip,
                   gfx::TextAlignment::Center);
        Rect knob(kTravel + 0.5, 0.5, kKnob - 1, h - 1);
        c.beginPath();
        c.addRoundedRect(knob, kRadius);
        c.setFillColor(gfx::Color::white(0.98));
        c.fillPath();
        c.beginPath();
        c.addRoundedRect(knob, kRadius);
        c.setStrokeColor(detail::kControlEdge);
        c.setLineWidth(1);
        c.strokePath();
    });
}

}  // namespace

Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, kSize)) {
    setClipsToBounds(true);
    layer().setCornerRadius(kRadius);
    layer().setBorderWidth(1);
    layer().setBorderColor(detail::kControlEdge);
    auto strip = std::make_shared<ImageView>(StretchableImage(stripImage()));
    strip->setUserInteractionEnabled(false);
    strip_ = strip;
    addSubview(strip_);
    // A new switch starts off, with the OFF half in view.
    placeStrip(-kTravel);
}

void Switch::setFrame(const Rect& frame) { Control::setFrame(Rect(frame.origin, kSize)); }

void Switch::setBounds(const Rect& bounds) { Control::setBounds(Rect(bounds.origin, kSize)); }

double Switch::stripOffset() const { return strip_->frame().minX(); }

void Switch::placeStrip(double offset) {
    strip_->setFrame(Rect(std::clamp(offset, -kTravel, 0.0), 0, kSize.width * 2 - kKnob, kSize.height));
}

void Switch::setOn(bool on, bool animated) {
    on_ = on;
    if (animated && window())
        View::animate(kSwitchAnimationDuration, [this] { placeStrip(on_ ? 0 : -kTravel); });
    else
        placeStrip(on_ ? 0 : -kTravel);
}

void Switch::layoutSubviews() {
    // During a drag, layout leaves the strip where the finger put it instead of snapping it back.
    if (!isTracking()) placeStrip(on_ ? 0 : -kTravel);
}

void Switch::stateDidChange() {
    Control::stateDidChange();
    setAlpha(isEnabled() ? 1 : 0.5);
}

bool Switch::beginTracking(const Touch& touch, Event*) {
    grabX_ = touch.locationInView(this).x;
    grabOffset_ = stripOffset();
    dragged_ = false;
    return true;
}

bool Switch::continueTracking(const Touch& touch, Event*) {
    const double dx = touch.locationInView(this).x - grabX_;
    // Once the threshold is crossed the touch stays a drag, even if the finger returns near its
    // start.
    if (std::abs(dx) >= kDragThreshold) dragged_ = true;
    if (dragged_) placeStrip(grabOffset_ + dx);
    return true;
}

void Switch::endTracking(const Touch*, Event*) {
    // A tap flips; a drag settles on the side the knob is nearer to. A touch lifted outside the
    // switch changes nothing unless it dragged the knob.
    bool wanted = dragged_ ? stripOffset() > -kTravel / 2 : (isTouchInside() ? !on_ : on_);
    const bool changed = wanted != on_;
    setOn(wanted, true);
    if (changed) sendActionsForControlEvents(kControlEventValueChanged);
}

void Switch::cancelTracking(Event* event) {
    Control::cancelTracking(event);
    // A cancelled touch snaps the strip back to the current state and sends no action.
    setOn(on_, true);
}

}  // namespace ui
