#pragma once
#include <optional>
#include <string>
#include <vector>

#include "gfx/Color.h"
#include "gfx/Image.h"
#include "ui/Control.h"

namespace ui {

// The platform's numbering.
enum class SegmentedControlStyle { Plain = 0, Bordered = 1, Bar = 2, Bezeled = 3 };

inline constexpr int kSegmentedControlNoSegment = -1;

// A segment's content: a title or an image.
struct SegmentItem {
    std::string title;
    gfx::ImagePtr image;
    SegmentItem(std::string t) : title(std::move(t)) {}
    SegmentItem(const char* t) : title(t) {}
    SegmentItem(gfx::ImagePtr i) : image(std::move(i)) {}
};

// A row of buttons of which one (or none: -1) is selected. A touch that comes up inside the
// segment it went down on selects that segment and sends value-changed when the selection
// changed (every time when momentary: a momentary control shows no selection once the finger
// is up, but the index is kept). Setting the index in code sends nothing. Segments have their
// width (0: an equal share of what the fixed-width ones leave); disabled segments take no
// touches. The bar style is 30 points high and drawn in the tint colour; the others 44, white
// with a blue selection. Main thread only.
class SegmentedControl : public Control {
public:
    static constexpr double kBarHeight = 30;
    static constexpr double kHeight = 44;

    explicit SegmentedControl(std::vector<SegmentItem> items = {});

    int numberOfSegments() const { return int(segments_.size()); }
    // Indexes are clamped into 0..count; with animated nothing moves either (no animation).
    void insertSegmentWithTitle(const std::string& title, int index, bool animated = false);
    void insertSegmentWithImage(gfx::ImagePtr image, int index, bool animated = false);
    void removeSegmentAtIndex(int index, bool animated = false);
    void removeAllSegments();

    // Setting a title drops the segment's image and the other way round. Out-of-range indexes
    // are ignored (and answer nothing).
    void setTitle(const std::string& title, int segment);
    std::optional<std::string> titleForSegmentAtIndex(int segment) const;
    void setImage(gfx::ImagePtr image, int segment);
    gfx::ImagePtr imageForSegmentAtIndex(int segment) const;
    void setWidth(double width, int segment);
    double widthForSegmentAtIndex(int segment) const;
    void setEnabled(bool enabled, int segment);
    bool isEnabledForSegmentAtIndex(int segment) const;
    using Control::setEnabled;

    // -1: none. Values out of range select none.
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m);
    SegmentedControlStyle segmentedControlStyle() const { return style_; }
    // Also sets the height that goes with the style.
    void setSegmentedControlStyle(SegmentedControlStyle style);
    const std::optional<gfx::Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<gfx::Color> tint);

    // A segment's rectangle in the bounds; empty for an index out of range.
    gfx::Rect segmentFrame(int segment) const;
    // The segment under a point of the bounds, or -1.
    int segmentAtPoint(const gfx::Point& p) const;

    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

    bool beginTracking(const Touch& touch, Event* event) override;
    bool continueTracking(const Touch& touch, Event* event) override;
    void endTracking(const Touch* touch, Event* event) override;
    void cancelTracking(Event* event) override;

private:
    struct Segment {
        std::string title;
        gfx::ImagePtr image;
        double width = 0;
        bool enabled = true;
    };
    void insert(Segment s, int index);
    double naturalWidth(const Segment& s) const;
    double height() const { return style_ == SegmentedControlStyle::Bar ? kBarHeight : kHeight; }

    std::vector<Segment> segments_;
    int selected_ = kSegmentedControlNoSegment;
    int pressed_ = kSegmentedControlNoSegment;  // the segment a finger is on
    bool momentary_ = false;
    SegmentedControlStyle style_ = SegmentedControlStyle::Plain;
    std::optional<gfx::Color> tint_;
};

}  // namespace ui
