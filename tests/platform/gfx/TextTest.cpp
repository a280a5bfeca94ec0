#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gfx/Context.h"
#include "gfx/Font.h"
#include "gfx/TextPositions.h"

using gfx::Context;
using gfx::Font;
using gfx::LineBreakMode;
using gfx::Origin;
using gfx::Rect;
using gfx::Size;

namespace {

// Bounding box of the inked pixels (alpha above a threshold), in bitmap rows from the top.
struct Ink {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    bool any() const { return maxX >= 0; }
};

Ink inkOf(const Context& c) {
    Ink ink;
    for (int y = 0; y < c.pixelHeight(); ++y)
        for (int x = 0; x < c.pixelWidth(); ++x)
            if ((c.pixel(x, y) >> 24) > 64) {
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                ink.minY = std::min(ink.minY, y);
                ink.maxY = std::max(ink.maxY, y);
            }
    return ink;
}

int inkInRow(const Context& c, int y) {
    int n = 0;
    for (int x = 0; x < c.pixelWidth(); ++x) n += (c.pixel(x, y) >> 24) > 64;
    return n;
}

}  // namespace

// The system font has Helvetica's widths (the layouts are made for them), not DejaVu Sans's
// (about 14% wider); the sums of Helvetica's advance widths, in thousandths of the size.
TEST(TextMeasure, SystemFontHasHelveticasWidths) {
    struct Case {
        const char* text;
        bool bold;
        double width;  // at 100 points
    };
    const Case cases[] = {
        {"0000000000", false, 556},  // digits 556 each (DejaVu Sans: 637)
        {"0000000000", true, 556},   // (DejaVu Sans Bold: 696)
        {"Hello", false, 228},       // 722 + 556 + 222 + 222 + 556 = 2278 (DejaVu Sans: 254)
        {"mmmmm", true, 445},        // bold m 889 (DejaVu Sans Bold: 521)
    };
    for (const Case& c : cases) {
        Font f = c.bold ? Font::boldSystemFont(100) : Font::systemFont(100);
        EXPECT_EQ(f.family, "Nimbus Sans");
        EXPECT_EQ(gfx::measureLine(c.text, f).width, c.width) << c.text << (c.bold ? " bold" : "");
    }
}

TEST(TextMeasure, WidthGrowsWithTextAndLinesHaveHeight) {
    Font f = Font::systemFont(14);
    EXPECT_DOUBLE_EQ(f.lineHeight(), 14) << "Nimbus Sans's ascent and descent make one em";
    EXPECT_GT(gfx::lineHeight(Font::systemFont(28)), f.lineHeight() * 1.8);
    double last = 0;
    for (std::string s : {"a", "ab", "abc", "abcd", "abcd efgh", "abcd efgh ijkl"}) {
        Size sz = gfx::measureText(s, f);
        EXPECT_GT(sz.width, last) << s;
        EXPECT_EQ(sz.height, std::ceil(f.lineHeight() - 1e-9)) << s;
        EXPECT_EQ(sz.width, std::ceil(sz.width));  // whole points
        last = sz.width;
    }
    EXPECT_EQ(gfx::measureText("", f), Size());
    Size bold = gfx::measureText("Sample text", Font::boldSystemFont(14));
    EXPECT_GT(bold.width, gfx::measureText("Sample text", f).width);
}

TEST(TextMeasure, WrappingTruncationAndHeightLimits) {
    Font f = Font::systemFont(12);
    std::string text = "The quick brown fox jumps over the lazy dog and keeps on running far away";
    Size one = gfx::measureText(text, f);
    Size wrapped = gfx::measureText(text, f, 100);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GE(wrapped.height, 3 * std::floor(f.lineHeight()));
    // A word longer than the width is broken inside, under both wrapping modes.
    for (auto mode : {LineBreakMode::WordWrap, LineBreakMode::CharacterWrap}) {
        Size longWord = gfx::measureText("Supercalifragilisticexpialidocious", f, 40, mode);
        EXPECT_LE(longWord.width, 40);
        EXPECT_GT(longWord.height, f.lineHeight() * 2);
    }
    // With a height limit only whole lines that fit are counted.
    double lh = f.lineHeight();
    Size two = gfx::measureText(text, f, 100, LineBreakMode::WordWrap, lh * 2.5);
    EXPECT_NEAR(two.height, std::ceil(lh * 2 - 1e-9), 1);
    Size tiny = gfx::measureText(text, f, 100, LineBreakMode::TailTruncation, 1);
    EXPECT_NEAR(tiny.height, std::ceil(lh - 1e-9), 1);  // at least one line
    // One line, truncated or clipped to the width.
    for (auto mode : {LineBreakMode::TailTruncation, LineBreakMode::MiddleTruncation,
                      LineBreakMode::HeadTruncation, LineBreakMode::Clip}) {
        Size line = gfx::measureLine(text, f, 120, mode);
        EXPECT_LE(line.width, 120) << int(mode);
        EXPECT_EQ(line.height, std::ceil(lh - 1e-9)) << int(mode);
    }
    EXPECT_EQ(gfx::measureLine(text, f).width, one.width);
    // Newlines make lines in text, but not in a single line.
    EXPECT_GT(gfx::measureText("a\nb", f).height, lh * 1.5);
    EXPECT_LT(gfx::measureLine("a\nb", f).height, lh * 1.5);
    // Bad UTF-8 is repaired, not rejected.
    EXPECT_GT(gfx::measureText(std::string("ab\xff\xfe" "cd"), f).width, 0);
}

TEST(TextMeasure, PostScriptNamesMapToInstalledFamilies) {
    Font h = Font::named("Helvetica", 12);
    EXPECT_EQ(h.family, "Nimbus Sans");
    EXPECT_FALSE(h.bold);
    Font hb = Font::named("Helvetica-Bold", 12);
    EXPECT_EQ(hb.family, "Nimbus Sans");
    EXPECT_TRUE(hb.bold);
    Font ho = Font::named("Helvetica-BoldOblique", 12);
    EXPECT_TRUE(ho.bold && ho.italic);
    EXPECT_EQ(Font::named("Times-Roman", 10).family, "Nimbus Roman");
    EXPECT_EQ(Font::named("Courier", 10).family, "Nimbus Mono PS");
    EXPECT_EQ(Font::named("DejaVu Serif", 10).family, "DejaVu Serif");
    // Metric compatibility: Helvetica's "a" advance is 556/1000 em, its space 278.
    Size tenA = gfx::measureLine("aaaaaaaaaa", Font::named("Helvetica", 100));
    EXPECT_NEAR(tenA.width, 556 * 10 / 10.0, 2);
    EXPECT_GT(gfx::measureLine("Bold", hb).width, gfx::measureLine("Bold", h).width);
}

TEST(TextDraw, UprightFromTheTopOfTheRectInBothSpaces) {
    Font f = Font::systemFont(40);
    for (Origin o : {Origin::BottomLeft, Origin::TopLeft}) {
        SCOPED_TRACE(int(o));
        auto c = Context::createBitmap(200, 200, 1, false, o);
        c->setFillColor(gfx::Color::black());
        Size drawn = c->drawText("T", Rect(0, 0, 200, 200), f);
        EXPECT_GT(drawn.width, 10);
        Ink ink = inkOf(*c);
        ASSERT_TRUE(ink.any());
        EXPECT_LT(ink.maxY, 60);  // at the visual top of the bitmap
        // The bar of a T is at its top: wide ink near the top, a narrow stem below.
        EXPECT_GT(inkInRow(*c, ink.minY + 1), 3 * inkInRow(*c, ink.maxY - 1));
    }
}

TEST(TextDraw, AlignmentLinesAndScaleIndependence) {
    Font f = Font::systemFont(12);
    auto left = Context::createBitmap(200, 40, 1, false, Origin::TopLeft);
    auto right = Context::createBitmap(200, 40, 1, false, Origin::TopLeft);
    auto center = Context::createBitmap(200, 40, 1, false, Origin::TopLeft);
    left->drawText("Hi", Rect(0, 0, 200, 40), f, LineBreakMode::WordWrap, gfx::TextAlignment::Left);
    right->drawText("Hi", Rect(0, 0, 200, 40), f, LineBreakMode::WordWrap, gfx::TextAlignment::Right);
    center->drawText("Hi", Rect(0, 0, 200, 40), f, LineBreakMode::WordWrap, gfx::TextAlignment::Center);
    EXPECT_LT(inkOf(*left).maxX, 30);
    EXPECT_GT(inkOf(*right).minX, 170);
    Ink mid = inkOf(*center);
    EXPECT_NEAR((mid.minX + mid.maxX) / 2.0, 100, 4);

    // Lines below the rectangle are not drawn; the rest are.
    std::string text = "one two three four five six seven eight nine ten eleven twelve";
    double lh = f.lineHeight();
    auto clip = Context::createBitmap(80, 200, 1, false, Origin::TopLeft);
    Size drawn = clip->drawText(text, Rect(0, 0, 80, lh * 2.5), f);
    EXPECT_NEAR(drawn.height, std::ceil(lh * 2 - 1e-9), 1);
    EXPECT_LE(inkOf(*clip).maxY, int(lh * 2) + 1);
    // The drawn size equals the measured one, whatever the scale.
    auto x2 = Context::createBitmap(160, 400, 2, false, Origin::TopLeft);
    Size drawn2 = x2->drawText(text, Rect(0, 0, 80, lh * 2.5), f);
    EXPECT_EQ(drawn2, drawn);
    EXPECT_EQ(drawn, gfx::measureText(text, f, 80, LineBreakMode::WordWrap, lh * 2.5));

    // A single line at a point hangs below it and is capped to the width.
    auto line = Context::createBitmap(300, 100, 1, false, Origin::BottomLeft);
    Size one = line->drawText(text, gfx::Point(10, 80), f, 100);
    EXPECT_EQ(one.width, 100);
    Ink ink = inkOf(*line);
    EXPECT_GE(ink.minY, 19);  // y-up 80 is bitmap row 20
    EXPECT_LE(ink.maxY, 20 + int(lh) + 1);
    EXPECT_LE(ink.maxX, 110);
}

TEST(TextDraw, ThreadsMeasureAndDrawSideBySide) {
    Font f = Font::named("Helvetica", 13);
    const Size expected = gfx::measureText("Side by side", f, 60);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                auto c = Context::createBitmap(80, 60, 1, false, Origin::TopLeft);
                Size drawn = c->drawText("Side by side", Rect(0, 0, 60, 60), f);
                if (gfx::measureText("Side by side", f, 60) != expected || drawn != expected ||
                    !inkOf(*c).any())
                    ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(TextPositions, CaretsAgreeWithMeasuringAndTapsFindThemBack) {
    Font f = Font::systemFont(17);
    struct Case {
        std::string text;
        double maxWidth;
        bool oneFont;  // else the line is as tall as its tallest font, and a caret may sit lower
    };
    const Case cases[] = {
        {"Hello, world", 0, true},
        {"\u65e5\u672c\u8a9e\u3068English", 0, false},
        {"e\u0301t\u00e9 \U0001F600!", 0, false},
        {"The quick brown fox jumps over the lazy dog", 90, true},
    };
    for (const Case& c : cases) {
        // Character boundaries, in order.
        std::vector<std::size_t> stops;
        for (std::size_t i = 0; i <= c.text.size(); ++i)
            if (i == c.text.size() || (static_cast<unsigned char>(c.text[i]) & 0xC0) != 0x80) stops.push_back(i);
        Rect previous = gfx::caretRectInText(c.text, f, 0, c.maxWidth);
        EXPECT_EQ(previous.minX(), 0) << c.text;
        if (c.oneFont) {
            EXPECT_EQ(previous.minY(), 0) << c.text;
        } else {
            Size line = gfx::measureLine(c.text, f);
            EXPECT_GE(previous.minY(), 0) << c.text;
            EXPECT_LE(previous.maxY(), line.height) << c.text;
        }
        for (std::size_t k = 1; k < stops.size(); ++k) {
            Rect at = gfx::caretRectInText(c.text, f, stops[k], c.maxWidth);
            // Along the line, or down to the next one when wrapped.
            EXPECT_TRUE(at.minY() > previous.minY() || at.minX() >= previous.minX()) << c.text << " @" << stops[k];
            EXPECT_GT(at.size.height, f.lineHeight() * 0.9);
            // Inside a character the caret goes back to its start.
            if (stops[k] - stops[k - 1] > 1) {
                EXPECT_EQ(gfx::caretRectInText(c.text, f, stops[k] - 1, c.maxWidth), previous) << c.text;
            }
            previous = at;
        }
        // A point just right of a caret finds that caret again.
        for (std::size_t i : stops) {
            Rect at = gfx::caretRectInText(c.text, f, i, c.maxWidth);
            gfx::Point p(at.minX() + 0.5, at.midY());
            std::size_t found = gfx::textIndexAtPoint(c.text, f, p, c.maxWidth);
            // A combining accent shares its base's caret, and a wrapped line's start its end.
            Rect foundAt = gfx::caretRectInText(c.text, f, found, c.maxWidth);
            EXPECT_NEAR(foundAt.minX(), at.minX(), 0.01) << c.text << " @" << i;
        }
        // The caret after the last character is as far as the text measures.
        Size measured = c.maxWidth > 0 ? gfx::measureText(c.text, f, c.maxWidth) : gfx::measureLine(c.text, f);
        Rect end = gfx::caretRectInText(c.text, f, c.text.size(), c.maxWidth);
        EXPECT_LE(end.maxY(), measured.height + 0.01);
        if (c.maxWidth <= 0) {
            EXPECT_NEAR(end.minX(), measured.width, 1.0) << c.text;
        }
    }
    // Far outside the text: its ends.
    EXPECT_EQ(gfx::textIndexAtPoint("abc", f, gfx::Point(-50, -50)), 0u);
    EXPECT_EQ(gfx::textIndexAtPoint("abc", f, gfx::Point(500, 500)), 3u);
    EXPECT_EQ(gfx::textIndexAtPoint("", f, gfx::Point(5, 5)), 0u);
    Rect empty = gfx::caretRectInText("", f, 7);
    EXPECT_EQ(empty.origin, gfx::Point(0, 0));
    EXPECT_NEAR(empty.size.height, f.lineHeight(), 0.01);
}
