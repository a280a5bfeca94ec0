/*
 * Draws a twelve-spoke busy wheel whose brightest spoke advances on a repeating run-loop timer
 * while animating. startAnimating creates the timer and shows the view; each tick bumps phase_ and
 * asks for a redraw; stopAnimating invalidates and drops the timer and may hide the view. drawRect
 * reads style_ and phase_ to pick the radius, ink and each spoke's fade, so those two fields are
 * the only state the drawing depends on.
 */
#include "ui/ActivityIndicatorView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fnd/RunLoop.h"

namespace ui {

namespace {
constexpr int kSpokes = 12;
constexpr double kStep = 1.0 / 12.0;
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(gfx::Rect(gfx::Point(), sizeForStyle(style))), style_(style) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    // A new wheel is stopped, so it starts hidden, matching hidesWhenStopped_ defaulting to true.
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    // The timer's callback holds the raw this pointer, so a view destroyed while still animating
    // invalidates it here too.
    if (timer_) timer_->invalidate();
}

gfx::Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorViewStyle style) {
    return style == ActivityIndicatorViewStyle::WhiteLarge ? gfx::Size(37, 37) : gfx::Size(20, 20);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    gfx::Point c = center();
    setBounds(gfx::Rect(gfx::Point(), sizeForStyle(style)));
    // setBounds with a zero origin changes only the size; putting the saved centre back makes the
    // resize grow or shrink about the middle.
    setCenter(c);
    setNeedsDisplay();
}

gfx::Size ActivityIndicatorView::sizeThatFits(const gfx::Size&) const { return sizeForStyle(style_); }

void ActivityIndicatorView::startAnimating() {
    // A second start is a no-op, so only one timer ever drives phase_.
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = fnd::Timer::scheduled(kStep, true, [this, weak](fnd::Timer&) {
        // Once the view's owner has gone, the tick returns without touching phase_ or the view.
        if (weak.expired()) return;
        phase_ = (phase_ + 1) % kSpokes;
        setNeedsDisplay();
    });
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    // With hidesWhenStopped_ false the stopped wheel stays on screen, drawn frozen at its last
    // phase.
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While animating the wheel stays visible; the new setting only takes effect on the next stop.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::drawRect(gfx::Context& c, const gfx::Rect&) {
    // The wheel keeps its style's size, in the middle of whatever frame it is given: the busy
    // overlay gives it the whole view.
    const gfx::Rect b = bounds();
    const gfx::Size own = sizeForStyle(style_);
    // The radius comes from the smaller of the style size and the frame: the large style in a 100
    // by 60 frame gives min(37, 37, 100, 60) / 2 = 18.5.
    const double r = std::min({own.width, own.height, b.size.width, b.size.height}) / 2;
    gfx::Color ink = style_ == ActivityIndicatorViewStyle::Gray ? gfx::Color::white(0.3) : gfx::Color::whiteColor();
    c.save();
    c.translateCTM(b.midX(), b.midY());
    c.setLineCap(gfx::LineCap::Round);
    c.setLineWidth(r * 0.22);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the phase is brightest; the ones behind it fade out.
        int age = (phase_ - i + kSpokes) % kSpokes;
        // Spoke 0 sits at minus a quarter turn, and each following spoke is 30 degrees further on.
        double a = std::numbers::pi * 2 * i / kSpokes - std::numbers::pi / 2;
        // The alpha runs from 1.0 at age 0 down to 1.0 - 0.77 = 0.23 at age 11.
        c.setStrokeColor(ink.withAlpha(1.0 - 0.07 * age));
        c.strokeLineSegments({gfx::Point(std::cos(a) * r * 0.5, std::sin(a) * r * 0.5),
                              gfx::Point(std::cos(a) * r * 0.88, std::sin(a) * r * 0.88)});
    }
    c.restore();
}

}  // namespace ui
