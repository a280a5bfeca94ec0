#include <gtest/gtest.h>

#include <string>

#include "UiTestHelpers.h"
#include "gfx/Font.h"
#include "ui/Label.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using namespace ui;

namespace {

const std::string kLong = "The quick brown fox jumps over the lazy dog and keeps on running far away";

std::shared_ptr<Label> blackOnWhite(Rect frame, std::string text) {
    auto label = std::make_shared<Label>(frame);
    label->setText(std::move(text));
    label->setFont(gfx::Font::systemFont(17));
    return label;
}

// Columns [x0, x1) of a row band of the screen that hold dark (ink) pixels.
bool inkIn(host::HeadlessHost& host, Rect area) {
    gfx::ImagePtr frame = host.snapshot();
    for (int y = int(area.minY()); y < int(area.maxY()); ++y)
        for (int x = int(area.minX()); x < int(area.maxX()); ++x)
            if (uitest::unpack(frame->pixel(x, y)).r < 128) return true;
    return false;
}

}  // namespace

TEST(UiLabel, TextRectsFollowLinesAndBreakModes) {
    uitest::Screen s;
    gfx::Font font = gfx::Font::systemFont(17);
    double line = font.lineHeight();
    auto label = blackOnWhite(Rect(0, 0, 200, 200), kLong);
    // One line by default: no wider than the bounds, one line high.
    Rect one = label->textRectForBounds(label->bounds(), 1);
    EXPECT_LE(one.size.width, 200);
    EXPECT_GT(one.size.width, 150);
    EXPECT_NEAR(one.size.height, line, 1);
    // Word wrap over as many lines as needed; a limit of two cuts it at two.
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    Rect all = label->textRectForBounds(label->bounds(), 0);
    Rect two = label->textRectForBounds(label->bounds(), 2);
    EXPECT_GE(all.size.height, 3 * line - 1);
    EXPECT_NEAR(two.size.height, 2 * line, 1);
    // The bounds cap the height too.
    Rect low = label->textRectForBounds(Rect(0, 0, 200, line * 1.5), 0);
    EXPECT_NEAR(low.size.height, line, 1);

    // sizeThatFits: a one-line label wants its whole text; a wrapping one its lines at the width.
    label->setNumberOfLines(1);
    label->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
    Size natural = label->sizeThatFits(Size(200, 0));
    EXPECT_GT(natural.width, 400);
    EXPECT_EQ(natural, gfx::measureLine(kLong, font, 0));
    label->setNumberOfLines(0);
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    Size wrapped = label->sizeThatFits(Size(200, 0));
    EXPECT_LE(wrapped.width, 200);
    EXPECT_EQ(wrapped.height, all.size.height);
    label->setText("");
    EXPECT_EQ(label->sizeThatFits(Size(200, 0)), Size());
}

TEST(UiLabel, TruncationModesKeepTheTextWithinTheWidth) {
    gfx::Font font = gfx::Font::systemFont(17);
    for (auto mode : {gfx::LineBreakMode::TailTruncation, gfx::LineBreakMode::MiddleTruncation,
                      gfx::LineBreakMode::HeadTruncation, gfx::LineBreakMode::Clip}) {
        Label label(Rect(0, 0, 120, 30));
        label.setFont(font);
        label.setText(kLong);
        label.setLineBreakMode(mode);
        Rect r = label.textRectForBounds(label.bounds(), 1);
        EXPECT_LE(r.size.width, 120) << int(mode);
        EXPECT_GT(r.size.width, 60) << int(mode);
    }
    // Middle truncation keeps both ends: the text is as wide as the width allows, and a short
    // text is not touched.
    Label shortLabel(Rect(0, 0, 120, 30));
    shortLabel.setText("Hi");
    shortLabel.setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    EXPECT_EQ(shortLabel.textRectForBounds(shortLabel.bounds(), 1).size, gfx::measureLine("Hi", shortLabel.font(), 0));
}

TEST(UiLabel, ShrinksToFitDownToTheMinimumSize) {
    Label label(Rect(0, 0, 150, 30));
    label.setFont(gfx::Font::boldSystemFont(20));
    label.setText("A title that is too long");
    EXPECT_EQ(label.fontForLayout().size, 20);  // not asked to shrink
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumFontSize(8);
    gfx::Font shrunk = label.fontForLayout();
    EXPECT_LT(shrunk.size, 20);
    EXPECT_GE(shrunk.size, 8);
    EXPECT_TRUE(shrunk.bold);
    EXPECT_LE(gfx::measureLine(label.text(), shrunk, 0).width, 150);
    // Half a point more would not fit (the steps are half points).
    gfx::Font bigger = shrunk;
    bigger.size += 0.5;
    EXPECT_GT(gfx::measureLine(label.text(), bigger, 0).width, 150);
    // The minimum holds even when the text still does not fit; then it is truncated.
    label.setMinimumFontSize(16);
    EXPECT_EQ(label.fontForLayout().size, 16);
    EXPECT_LE(label.textRectForBounds(label.bounds(), 1).size.width, 150);
    // Text that fits keeps the font.
    label.setText("Short");
    EXPECT_EQ(label.fontForLayout().size, 20);
    // Only one-line labels shrink.
    label.setText("A title that is too long");
    label.setNumberOfLines(2);
    EXPECT_EQ(label.fontForLayout().size, 20);
}

TEST(UiLabel, AlignmentColourAndShadowOnScreen) {
    uitest::Screen s;
    auto label = blackOnWhite(Rect(0, 100, 320, 40), "Hello");
    s.window->addSubview(label);
    // Left: ink near the left edge only.
    EXPECT_TRUE(inkIn(s.host, Rect(0, 100, 60, 40)));
    EXPECT_FALSE(inkIn(s.host, Rect(120, 100, 200, 40)));
    label->setTextAlignment(gfx::TextAlignment::Right);
    EXPECT_FALSE(inkIn(s.host, Rect(0, 100, 200, 40)));
    EXPECT_TRUE(inkIn(s.host, Rect(260, 100, 60, 40)));
    label->setTextAlignment(gfx::TextAlignment::Center);
    EXPECT_FALSE(inkIn(s.host, Rect(0, 100, 110, 40)));
    EXPECT_TRUE(inkIn(s.host, Rect(130, 100, 60, 40)));
    // Centred vertically: nothing in the top and bottom quarter-lines of a tall label.
    label->setFrame(Rect(0, 100, 320, 120));
    EXPECT_FALSE(inkIn(s.host, Rect(0, 100, 320, 35)));
    EXPECT_FALSE(inkIn(s.host, Rect(0, 185, 320, 35)));
    EXPECT_TRUE(inkIn(s.host, Rect(0, 150, 320, 20)));

    // Colour and a shadow below the text.
    label->setFrame(Rect(0, 100, 320, 40));
    label->setText("█");
    label->setTextColor(gfx::Color(1, 0, 0));
    label->setShadowColor(gfx::Color(0, 0, 1));
    label->setShadowOffset(Size(0, 6));
    gfx::ImagePtr frame = s.host.snapshot();
    bool red = false, blue = false;
    for (int y = 100; y < 140; ++y)
        for (int x = 140; x < 180; ++x) {
            auto c = uitest::unpack(frame->pixel(x, y));
            red |= c.r > 200 && c.g < 60 && c.b < 60;
            blue |= c.b > 200 && c.r < 60 && c.g < 60;
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
    // Labels do not take touches.
    EXPECT_FALSE(label->isUserInteractionEnabled());
}
