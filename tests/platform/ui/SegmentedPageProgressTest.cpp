// Segmented control selection and widths, page control taps, progress bar geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/PageControl.h"
#include "ui/ProgressView.h"
#include "ui/SegmentedControl.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using namespace ui;

TEST(UiSegmentedControl, TouchesSelectIncludingNone) {
    struct Case {
        const char* name;
        int initial;
        bool momentary;
        int disabled;                                   // a disabled segment, or -1
        std::vector<std::pair<double, double>> touches;  // (down x, up x) per touch
        int selected;
        std::vector<int> reports;  // the index at each value-changed
    };
    // Three segments of 100 points at x 10..310.
    const Case cases[] = {
        {"tap selects from none", -1, false, -1, {{160, 160}}, 1, {1}},
        {"tap on the selected one reports nothing", 1, false, -1, {{160, 170}}, 1, {}},
        {"two taps on two segments", 0, false, -1, {{260, 260}, {60, 60}}, 0, {2, 0}},
        {"momentary reports every tap", -1, true, -1, {{160, 160}, {160, 160}}, 1, {1, 1}},
        {"lifted on another segment selects nothing", -1, false, -1, {{60, 260}}, -1, {}},
        {"a disabled segment takes no touch", 0, false, 2, {{260, 260}}, 0, {}},
    };
    // The three segments are 100 wide starting at x 10, so x 60 is segment 0, 160 is segment 1 and
    // 260 is segment 2. A touch that goes down on 60 and lifts on 260 therefore crosses segments
    // and selects nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Screen s;
        auto seg = std::make_shared<SegmentedControl>(std::vector<SegmentItem>{"One", "Two", "Three"});
        seg->setFrame(Rect(10, 100, 300, 44));
        // An initial value of -1 starts with no segment selected.
        seg->setSelectedSegmentIndex(c.initial);
        seg->setMomentary(c.momentary);
        // The second argument disables that one segment rather than the whole control.
        if (c.disabled >= 0) seg->setEnabled(false, c.disabled);
        s.window->addSubview(seg);
        std::vector<int> reports;
        // The index is read inside the handler, so each report holds the selection as it stands
        // after the change.
        seg->addTarget(&reports, [&](Control& ctl, Event*) {
            reports.push_back(static_cast<SegmentedControl&>(ctl).selectedSegmentIndex());
        }, kControlEventValueChanged);
        for (auto [down, up] : c.touches) {
            // y 120 lies inside the control's 100..144 frame.
            int f = s.host.touchDown(Point(down, 120));
            s.host.touchMove(f, Point(up, 120));
            s.host.touchUp(f);
            // Moves the manual clock forward between touches, so consecutive touches do not share
            // a timestamp.
            s.host.advance(1);
        }
        EXPECT_EQ(seg->selectedSegmentIndex(), c.selected);
        EXPECT_EQ(reports, c.reports);
    }
}

TEST(UiSegmentedControl, WidthsInsertionsAndTheSelectionShownOnScreen) {
    uitest::Screen s;
    auto seg = std::make_shared<SegmentedControl>(std::vector<SegmentItem>{"A", "B", "C"});
    seg->setFrame(Rect(10, 100, 300, 44));
    s.window->addSubview(seg);
    // Segment 0 is fixed at 50, and the other two share the remaining 250 equally, 125 each.
    // Frames are in the control's own coordinates, and an index past the end gives an empty Rect.
    seg->setWidth(50, 0);
    EXPECT_EQ(seg->segmentFrame(0), Rect(0, 0, 50, 44));
    EXPECT_EQ(seg->segmentFrame(1), Rect(50, 0, 125, 44));
    EXPECT_EQ(seg->segmentFrame(2), Rect(175, 0, 125, 44));
    EXPECT_EQ(seg->segmentFrame(3), Rect());
    // x 60 falls in segment 1's span of 50..175.
    EXPECT_EQ(seg->segmentAtPoint(Point(60, 10)), 1);

    // The selected segment stays selected through insertions and removals before it.
    seg->setSelectedSegmentIndex(1);
    // Inserting before the selection shifts the selected index from 1 to 2, and it still names
    // "B".
    seg->insertSegmentWithTitle("First", 0);
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    EXPECT_EQ(seg->titleForSegmentAtIndex(2), "B");
    // Index 99 is past the end, so the image segment is appended as the fifth. Having no title, it
    // reports nullopt.
    seg->insertSegmentWithImage(gfx::Image::filled(16, 16, 0xffff0000), 99);
    EXPECT_EQ(seg->numberOfSegments(), 5);
    EXPECT_EQ(seg->titleForSegmentAtIndex(4), std::nullopt);
    EXPECT_TRUE(seg->imageForSegmentAtIndex(4));
    // Removing a segment before the selection moves it back to 1. Removing the selected segment
    // itself then clears it.
    seg->removeSegmentAtIndex(0);
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    seg->removeSegmentAtIndex(1);
    EXPECT_EQ(seg->selectedSegmentIndex(), kSegmentedControlNoSegment);
    // Only three segments remain, so index 7 leaves the selection at none.
    seg->setSelectedSegmentIndex(7);
    EXPECT_EQ(seg->selectedSegmentIndex(), kSegmentedControlNoSegment);

    // On screen: the selected segment blue, the others white; the bar style in its tint.
    seg->removeAllSegments();
    // Inserting at numberOfSegments appends each time, giving A, B, C in order.
    for (const char* t : {"A", "B", "C"}) seg->insertSegmentWithTitle(t, seg->numberOfSegments());
    seg->setSelectedSegmentIndex(0);
    // Window x 20 is local x 10, in segment 0, which is selected. Window x 130 is local x 120, in
    // unselected segment 1.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20, 106)), 41, 115, 237, 12));
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(130, 106)), 247, 247, 247, 12));
    seg->setSegmentedControlStyle(SegmentedControlStyle::Bar);
    // The Bar style imposes its own height regardless of the frame set earlier.
    EXPECT_EQ(seg->frame().size.height, SegmentedControl::kBarHeight);
    seg->setTintColor(gfx::Color(0.8, 0.2, 0.2));
    seg->setSelectedSegmentIndex(kSegmentedControlNoSegment);
    // Tint 0.8, 0.2, 0.2 scales to 204, 51, 51, and with nothing selected segment 0 shows that
    // tint.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20, 104)), 204, 51, 51, 12));
}

TEST(UiPageControl, TapsStepOnePageTowardsTheTouch) {
    struct Case {
        const char* name;
        int pages, current;
        double tapX;  // the dots of 5 pages span x 85..156 of a control at 0..240
        int expected;
        int reports;
    };
    // Page 2 is the third of five dots; x 100 lies left of it and x 230 lies past the last dot.
    // Taps at y 218 hit the middle of the 200..236 frame. A tap that cannot move the page sends no
    // value-changed.
    const Case cases[] = {
        {"left of the current dot goes back", 5, 2, 100, 1, 1},
        {"right of it goes forward", 5, 2, 230, 3, 1},
        {"back from the first page stays", 5, 0, 10, 0, 0},
        {"forward from the last page stays", 5, 4, 230, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Screen s;
        auto pc = std::make_shared<PageControl>(Rect(0, 200, 240, 36));
        pc->setNumberOfPages(c.pages);
        pc->setCurrentPage(c.current);
        s.window->addSubview(pc);
        int reports = 0;
        pc->addTarget(&reports, [&](Control&, Event*) { ++reports; }, kControlEventValueChanged);
        s.host.tap(Point(c.tapX, 218));
        EXPECT_EQ(pc->currentPage(), c.expected);
        EXPECT_EQ(reports, c.reports);
    }
    uitest::Screen s;
    auto pc = std::make_shared<PageControl>(Rect(0, 200, 240, 36));
    pc->setNumberOfPages(5);
    // A page past the end is clamped to the last one, 4.
    pc->setCurrentPage(9);
    EXPECT_EQ(pc->currentPage(), 4);
    // The width 71 equals the dot span of 85..156 given in the table.
    EXPECT_EQ(PageControl::sizeForNumberOfPages(5), Size(71, 36));
    // Dot rects are in control coordinates; the frame sits at x 0, so only 200 is added to y for
    // window pixels.
    EXPECT_EQ(pc->dotRect(0), Rect(85, 15, 7, 7));
    s.window->addSubview(pc);
    // The current dot is bright, the others dim.
    const Rect cur = pc->dotRect(4), other = pc->dotRect(0);
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(cur.midX(), 200 + cur.midY())), 255, 255, 255, 12));
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(other.midX(), 200 + other.midY())), 89, 89, 89, 12));
    // Cutting the page count to 2 clamps the current page from 4 to 1.
    pc->setNumberOfPages(2);
    EXPECT_EQ(pc->currentPage(), 1);
    // A single page, hidden: no dot and no touch.
    pc->setNumberOfPages(1);
    pc->setHidesForSinglePage(true);
    const Rect only = pc->dotRect(0);
    // With one page and hiding on, the pixel where the dot would be reads black.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(only.midX(), 200 + only.midY())), 0, 0, 0, 12));
    // The point is passed in control coordinates; a hidden control returns no hit until hiding is
    // turned off again.
    EXPECT_EQ(pc->hitTest(Point(only.midX(), only.midY()), nullptr), nullptr);
    pc->setHidesForSinglePage(false);
    EXPECT_EQ(pc->hitTest(Point(only.midX(), only.midY()), nullptr), pc.get());
}

TEST(UiProgressView, HeightFollowsTheStyleAndTheFillTheProgress) {
    struct Case {
        ProgressViewStyle style;
        double progress;
        double height, filled;
    };
    // Height comes from the style (9 or 11) and ignores the frame's 40. The fill is progress times
    // 200, clamped, so 0.5 gives 100 and 7 gives 200. Both -1 and NaN give 0. At 0.01 the Bar
    // style fills 11 rather than 2, the same as its height.
    const Case cases[] = {
        {ProgressViewStyle::Default, 0, 9, 0},      {ProgressViewStyle::Default, 0.5, 9, 100},
        {ProgressViewStyle::Bar, 0.01, 11, 11},     {ProgressViewStyle::Bar, 7, 11, 200},
        {ProgressViewStyle::Default, -1, 9, 0},     {ProgressViewStyle::Default, NAN, 9, 0},
    };
    for (const Case& c : cases) {
        ProgressView p(c.style);
        p.setFrame(Rect(10, 10, 200, 40));
        p.setProgress(c.progress);
        EXPECT_EQ(p.frame().size.height, c.height);
        EXPECT_EQ(p.filledRect().size.width, c.filled) << c.progress;
    }
    uitest::Screen s;
    auto p = std::make_shared<ProgressView>();
    // A height of 0 is still replaced by the style's height. Window x 60 is 50 into the bar,
    // inside the 100-point fill, and x 160 is 150 in, outside it.
    p->setFrame(Rect(10, 100, 200, 0));
    p->setProgress(0.5);
    s.window->addSubview(p);
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(60, 104)), 41, 115, 237, 12));
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(160, 104)), 247, 247, 247, 12));
}
