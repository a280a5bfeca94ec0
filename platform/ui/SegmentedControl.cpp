/*
 * Implements a control made of segments side by side, each showing a title or an image. A segment
 * with a positive width keeps that width, and the rest of the bounds is shared equally among the
 * others, both for hit testing and for drawing. sizeThatFits instead gives each automatic segment
 * the widest natural width. Tracking marks the segment under the finger as pressed. Lifting inside
 * that same segment selects it, and value-changed is sent when the selection changes or the
 * control is momentary. selected_ and pressed_ hold an index or kSegmentedControlNoSegment.
 */
#include "ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "gfx/Font.h"
#include "ui/Touch.h"
#include "ui/detail/ControlArt.h"

namespace ui {

using gfx::Color;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace {

// Natural width is the content rounded up plus 10 on each side, at least 44. A title 31.3 wide
// gives 52, and a 20-point image gives 40, raised to 44.
constexpr double kPadding = 10;  // each side of a segment's content, for its natural width
constexpr double kMinimumWidth = 44;
constexpr gfx::Color kDefaultBarTint{0.45, 0.5, 0.58, 1};

// The bar style uses 13-point bold text and the other styles 15-point bold.
gfx::Font fontFor(SegmentedControlStyle style) {
    return gfx::Font::boldSystemFont(style == SegmentedControlStyle::Bar ? 13 : 15);
}

// Moves each channel toward black. With by = 0.4, 60 percent of each channel is kept.
Color darker(const Color& c, double by) { return Color(c.red * (1 - by), c.green * (1 - by), c.blue * (1 - by), c.alpha); }

}  // namespace

// Segments start with the default width and enabled flag, and sizeToFit fits the frame to them.
SegmentedControl::SegmentedControl(std::vector<SegmentItem> items) : Control() {
    for (auto& item : items) {
        Segment s;
        s.title = std::move(item.title);
        s.image = std::move(item.image);
        segments_.push_back(std::move(s));
    }
    sizeToFit();
}

// ---- segments ----

void SegmentedControl::insert(Segment s, int index) {
    // An index out of range is clamped, so a negative index puts the segment first and one past
    // the end puts it last.
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, std::move(s));
    // The selected segment stays selected.
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

// The animated flag is not used here. The new segment appears at the next redraw.
void SegmentedControl::insertSegmentWithTitle(const std::string& title, int index, bool) {
    Segment s;
    s.title = title;
    insert(std::move(s), index);
}

void SegmentedControl::insertSegmentWithImage(gfx::ImagePtr image, int index, bool) {
    Segment s;
    s.image = std::move(image);
    insert(std::move(s), index);
}

void SegmentedControl::removeSegmentAtIndex(int index, bool) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    // Removing the selected segment clears the selection, and a selection after it moves down one.
    // The pressed index is dropped because it may now point at a different segment.
    if (selected_ == index)
        selected_ = kSegmentedControlNoSegment;
    else if (selected_ > index)
        --selected_;
    pressed_ = kSegmentedControlNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = pressed_ = kSegmentedControlNoSegment;
    setNeedsDisplay();
}

// A segment shows either a title or an image. Setting a title drops the image, and
// titleForSegmentAtIndex answers nullopt while an image is set.
void SegmentedControl::setTitle(const std::string& title, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    segments_[std::size_t(i)].title = title;
    segments_[std::size_t(i)].image = nullptr;
    setNeedsDisplay();
}

std::optional<std::string> SegmentedControl::titleForSegmentAtIndex(int i) const {
    if (i < 0 || i >= numberOfSegments() || segments_[std::size_t(i)].image) return std::nullopt;
    return segments_[std::size_t(i)].title;
}

void SegmentedControl::setImage(gfx::ImagePtr image, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    segments_[std::size_t(i)].image = std::move(image);
    segments_[std::size_t(i)].title.clear();
    setNeedsDisplay();
}

gfx::ImagePtr SegmentedControl::imageForSegmentAtIndex(int i) const {
    return i >= 0 && i < numberOfSegments() ? segments_[std::size_t(i)].image : nullptr;
}

void SegmentedControl::setWidth(double width, int i) {
    // The negated test rejects negative widths and NaN. A width of 0 makes the segment automatic
    // again.
    if (i < 0 || i >= numberOfSegments() || !(width >= 0)) return;
    segments_[std::size_t(i)].width = width;
    setNeedsDisplay();
}

double SegmentedControl::widthForSegmentAtIndex(int i) const {
    return i >= 0 && i < numberOfSegments() ? segments_[std::size_t(i)].width : 0;
}

void SegmentedControl::setEnabled(bool enabled, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    segments_[std::size_t(i)].enabled = enabled;
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int i) const {
    return i >= 0 && i < numberOfSegments() && segments_[std::size_t(i)].enabled;
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // Any index out of range leaves no segment selected.
    selected_ = index >= 0 && index < numberOfSegments() ? index : kSegmentedControlNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setMomentary(bool m) {
    momentary_ = m;
    setNeedsDisplay();
}

void SegmentedControl::setSegmentedControlStyle(SegmentedControlStyle style) {
    style_ = style;
    Rect f = frame();
    // The width is kept and the height is reset to the one the new style gives.
    setFrame(Rect(f.origin, Size(f.size.width, height())));
    setNeedsDisplay();
}

void SegmentedControl::setTintColor(std::optional<Color> tint) {
    tint_ = tint;
    setNeedsDisplay();
}

// ---- geometry ----

double SegmentedControl::naturalWidth(const Segment& s) const {
    double content = s.image ? s.image->size().width : gfx::measureLine(s.title, fontFor(style_)).width;
    return std::max(kMinimumWidth, std::ceil(content) + 2 * kPadding);
}

Size SegmentedControl::sizeThatFits(const Size&) const {
    // Example: one fixed segment of 80 plus automatic segments with natural widths 52 and 60 gives
    // 80 + 2 × 60 = 200.
    double fixed = 0, widest = 0;
    int automatic = 0;
    for (const auto& s : segments_) {
        if (s.width > 0) {
            fixed += s.width;
        } else {
            widest = std::max(widest, naturalWidth(s));
            ++automatic;
        }
    }
    return Size(fixed + automatic * widest, height());
}

Rect SegmentedControl::segmentFrame(int index) const {
    if (index < 0 || index >= numberOfSegments()) return Rect();
    const Rect b = bounds();
    double fixed = 0;
    int automatic = 0;
    for (const auto& s : segments_) {
        if (s.width > 0)
            fixed += s.width;
        else
            ++automatic;
    }
    // Example: bounds 200 wide with 80 fixed and two automatic segments gives each a share of 60.
    // When the fixed widths exceed the bounds, the share is 0.
    const double share = automatic ? std::max(0.0, b.size.width - fixed) / automatic : 0;
    double x = b.minX();
    for (int i = 0; i < index; ++i) {
        const auto& s = segments_[std::size_t(i)];
        x += s.width > 0 ? s.width : share;
    }
    const auto& s = segments_[std::size_t(index)];
    return Rect(x, b.minY(), s.width > 0 ? s.width : share, b.size.height);
}

// Returns the first segment whose frame contains the point, or none when the point is outside
// every frame.
int SegmentedControl::segmentAtPoint(const Point& p) const {
    for (int i = 0; i < numberOfSegments(); ++i)
        if (segmentFrame(i).contains(p)) return i;
    return kSegmentedControlNoSegment;
}

// ---- drawing ----

void SegmentedControl::drawRect(gfx::Context& c, const Rect&) {
    const bool bar = style_ == SegmentedControlStyle::Bar;
    const Color tint = tint_.value_or(kDefaultBarTint);
    const Color edge = bar ? darker(tint, 0.4) : detail::kControlEdge;
    // The outline is inset by half a point so the one-point stroke falls on whole pixels. Clipping
    // to it rounds the corners of the end segments' fills.
    const Rect outline = bounds().insetBy(0.5, 0.5);
    const double radius = bar ? 5 : 7;
    c.save();
    c.beginPath();
    c.addRoundedRect(outline, radius);
    c.clip();
    const gfx::Font font = fontFor(style_);
    for (int i = 0; i < numberOfSegments(); ++i) {
        const Segment& s = segments_[std::size_t(i)];
        const Rect f = segmentFrame(i);
        // A momentary control shows no lasting selection. A segment looks selected while it is
        // pressed and the touch is still inside.
        const bool shownSelected = (i == selected_ && !momentary_) || (i == pressed_ && isTouchInside());
        Color fill = bar ? (shownSelected ? darker(tint, 0.3) : tint)
                         : (shownSelected ? detail::kControlBlue : Color::white(0.97));
        c.setFillColor(fill);
        c.fillRect(f);
        // The content is dimmed to 0.4 when either the segment or the whole control is disabled.
        const double alpha = s.enabled && isEnabled() ? 1 : 0.4;
        if (s.image) {
            Size is = s.image->size();
            Rect ir(std::round(f.midX() - is.width / 2), std::round(f.midY() - is.height / 2), is.width, is.height);
            c.save();
            c.setAlpha(alpha);
            c.drawImageUpright(*s.image, ir);
            c.restore();
        } else if (!s.title.empty()) {
            Color text = bar || shownSelected ? Color::whiteColor() : Color::white(0.3);
            text.alpha *= alpha;
            c.setFillColor(text);
            // The title is measured within the segment width less a 2-point margin on each side,
            // then centred vertically and cut at its tail when too long.
            Size ts = gfx::measureLine(s.title, font, f.size.width - 4);
            c.drawText(s.title, Rect(f.minX() + 2, std::round(f.midY() - ts.height / 2), f.size.width - 4, ts.height),
                       font, gfx::LineBreakMode::TailTruncation, gfx::TextAlignment::Center);
        }
        // Each segment after the first draws a one-point divider on its left edge, on a whole
        // point.
        if (i > 0) {
            c.setFillColor(edge);
            c.fillRect(Rect(std::round(f.minX()), f.minY(), 1, f.size.height));
        }
    }
    // Restoring the state removes the clip before the outline is stroked, so the outer half of the
    // stroke is not cut away.
    c.restore();
    c.beginPath();
    c.addRoundedRect(outline, radius);
    c.setStrokeColor(edge);
    c.setLineWidth(1);
    c.strokePath();
}

// ---- tracking ----

bool SegmentedControl::beginTracking(const Touch& touch, Event*) {
    // A touch outside every segment, or on a disabled one, is not tracked and leaves nothing
    // pressed.
    const int i = segmentAtPoint(touch.locationInView(this));
    if (i < 0 || !segments_[std::size_t(i)].enabled) {
        pressed_ = kSegmentedControlNoSegment;
        return false;
    }
    pressed_ = i;
    setNeedsDisplay();
    return true;
}

// Redraws on every move, because the pressed look depends on isTouchInside.
bool SegmentedControl::continueTracking(const Touch&, Event*) {
    setNeedsDisplay();
    return true;
}

void SegmentedControl::endTracking(const Touch* touch, Event*) {
    const int i = pressed_;
    pressed_ = kSegmentedControlNoSegment;
    setNeedsDisplay();
    // A segment is selected only when the touch lifts inside the same segment it was pressed in. A
    // null touch selects nothing.
    if (!touch || i < 0 || segmentAtPoint(touch->locationInView(this)) != i) return;
    const bool changed = i != selected_;
    selected_ = i;
    // A momentary control sends value-changed even when the same segment is chosen again.
    if (changed || momentary_) sendActionsForControlEvents(kControlEventValueChanged);
}

void SegmentedControl::cancelTracking(Event* event) {
    pressed_ = kSegmentedControlNoSegment;
    // Cancelling clears the press without changing the selection.
    Control::cancelTracking(event);
    setNeedsDisplay();
}

}  // namespace ui
