#pragma once
#include <memory>

#include "settings/PrefPanelTableCell.h"

namespace ui {
class SegmentedControl;
}

namespace korvane {

// Where the segment row's parts go: the control of n segments, 44 points each and 32 high, 9
// from the right edge and centred (whole points); the title keeps its origin and height and
// takes the width left of the control less the margins.
struct SegmentRowLayout {
    gfx::Rect control;
    gfx::Rect title;
};
SegmentRowLayout segmentRowLayout(gfx::Size content, int numberOfSegments, const gfx::Rect& title);

// A title and, at the right, a segmented control of small image segments that stores the
// selected index as a number. It also serves screens that fill it themselves without a
// specifier: then the owner's title, segments, selection and action stay, and nothing is stored.
class PrefPanelKVSegmentSpecifierCell : public PrefPanelTableCell {
public:
    static constexpr double kSegmentWidth = 44;
    static constexpr double kControlHeight = 32;
    static constexpr double kMargin = 9;

    using PrefPanelTableCell::PrefPanelTableCell;
    ~PrefPanelKVSegmentSpecifierCell() override;

    void setUIValues() override;
    // Lays out the control and narrows the title beside it (the argument is not used).
    void adjustSize(double unused = 0);
    void setupCell() override;
    void segmentAction();

    const std::shared_ptr<ui::SegmentedControl>& segment() const { return segment_; }
    void setSegment(std::shared_ptr<ui::SegmentedControl> segment) { segment_ = std::move(segment); }

private:
    std::shared_ptr<ui::SegmentedControl> segment_;
};

}  // namespace korvane
