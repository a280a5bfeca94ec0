#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dialogs/TableViewCellUtils.h"
#include "gfx/Font.h"

using gfx::Rect;
using gfx::Size;

TEST(TableViewCellLayout, ControlFrames) {
    const Size row(300, 44);
    EXPECT_EQ(korvane::cellTextFieldFrame(row, true), Rect(100, 11, 190, 24));
    // Without a title the field takes the whole width less 9 points.
    EXPECT_EQ(korvane::cellTextFieldFrame(row, false), Rect(9, 11, 291, 24));
    EXPECT_EQ(korvane::cellSwitchFrame(row, Size(94, 27)), Rect(197, 9, 94, 27));

    struct Segmented {
        Size content;
        int segments;
        Rect control;
        Rect title;
    };
    const Segmented segmented[] = {
        // Three segments: 132 wide, ending 9 points from the right edge.
        {{300, 44}, 3, Rect(159, 6, 132, 32), Rect(9, 0, 300 - (9 + 18 + 132 + 9), 44)},
        {{320, 44}, 2, Rect(223, 6, 88, 32), Rect(9, 0, 320 - (9 + 18 + 88 + 9), 44)},
        // Half points are rounded to whole ones.
        {{300.5, 45}, 1, Rect(248, 7, 44, 32), Rect(9, 0, 300.5 - (9 + 18 + 44 + 9), 45)},
    };
    for (const Segmented& c : segmented) {
        Rect control = korvane::cellSegmentedControlFrame(c.content, c.segments);
        EXPECT_EQ(control, c.control) << c.segments;
        EXPECT_EQ(korvane::cellSegmentedTitleFrame(c.content, control.size.width), c.title) << c.segments;
    }
    EXPECT_EQ(korvane::cellSliderFrame(Size(300, 44), 23), Rect(9, 10, 282, 23));
    EXPECT_EQ(korvane::cellSliderFrame(Size(300, 45), 23), Rect(9, 11, 282, 23));
}

TEST(TableViewCellLayout, FooterSizeIsLimitedToItsLines) {
    const gfx::Font font = gfx::Font::systemFont(14);
    const double line = gfx::measureText(" ", font).height;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Explains the setting above. ";
    EXPECT_EQ(korvane::calcDescriptionFooterSize(std::nullopt, 320, 3), Size());
    EXPECT_EQ(korvane::calcDescriptionFooterSize(std::string(), 320, 3), Size());
    struct Case {
        double width;
        int lines;
    };
    for (const Case& c : {Case{320, 1}, Case{320, 3}, Case{768, 2}, Case{320, 100}}) {
        Size s = korvane::calcDescriptionFooterSize(text, c.width, c.lines);
        EXPECT_LE(s.width, c.width - 40) << c.width << " " << c.lines;
        EXPECT_LE(s.height, c.lines * line + 0.5) << c.width << " " << c.lines;
        EXPECT_EQ(s, gfx::measureText(text, font, c.width - 40, gfx::LineBreakMode::WordWrap, c.lines * line));
    }
    // A short text takes one line whatever the limit.
    EXPECT_NEAR(korvane::calcDescriptionFooterSize(std::string("Short."), 320, 5).height, line, 1);
}
