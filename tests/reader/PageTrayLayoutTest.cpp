// The page tray's arithmetic: fitting and placing the page, the zoom tiles of a level, the note
// view over the visible part, and link boxes becoming areas.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "reader/PageTrayLayout.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using korvane::PDFTextProperty;

// The image keeps its aspect ratio and is rounded on the fitted side: 1000 x 1500 in 320 x 460
// scales by min(0.32, 0.3067) to 306.67 x 460. That gives 307 wide with 13 points spare, which
// positions 0, 4 and 8 put at x 0, 6.5 and 13. A 100 x 100 image is scaled up, and position 9
// lands where 0 does.
TEST(PageTrayLayout, FittingAndPlacingThePage) {
    const struct {
        std::optional<Size> image;
        int position;
        Size frame;
        Rect expected;
    } cases[] = {
        {Size(1000, 1500), 4, Size(320, 460), Rect(6.5, 0, 307, 460)},  // 306.67 rounds to 307, centred
        {Size(1000, 1500), 0, Size(320, 460), Rect(0, 0, 307, 460)},    // pinned to the top-left
        {Size(1000, 1500), 8, Size(320, 460), Rect(13, 0, 307, 460)},
        {Size(1500, 1000), 4, Size(320, 460), Rect(0, 123.5, 320, 213)},
        {Size(1500, 1000), 1, Size(320, 460), Rect(0, 123.5, 320, 213)},
        {Size(1500, 1000), 2, Size(320, 460), Rect(0, 247, 320, 213)},
        {Size(1500, 1000), 5, Size(320, 460), Rect(0, 247, 320, 213)},
        {Size(1500, 1000), 3, Size(320, 460), Rect(0, 0, 320, 213)},
        {Size(100, 100), 7, Size(320, 460), Rect(0, 70, 320, 320)},
        {std::nullopt, 4, Size(320, 460), Rect(0, 0, 320, 460)},  // no image: the whole tray
        {Size(1000, 1500), 9, Size(320, 460), Rect(0, 0, 307, 460)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(korvane::fitPageContent(c.image, c.position, c.frame), c.expected) << c.position;
}

TEST(PageTrayLayout, TilesOfALevel) {
    // A phone page image (480 x 720) shown at 640 x 960 (level 1), tiles of 480 x 480.
    const korvane::TileGrid grid(Size(640, 960), Size(480, 720), 1, Size(480, 480));
    // Tile frames are 320 x 320 points in display coordinates, so column 1, row 2 starts at (320,
    // 640).
    EXPECT_EQ(grid.tileFrame(0, 0), Rect(0, 0, 320, 320));
    EXPECT_EQ(grid.tileFrame(1, 2), Rect(320, 640, 320, 320));
    // 320 points of the 640-wide display over a 480-pixel image is 240 image pixels, which
    // tileSource gives as fractions of the image: 240 / 480 = 0.5 across and 240 / 720 down.
    EXPECT_EQ(grid.tileSource(1, 2), Rect(0.5, 2 * 240.0 / 720, 0.5, 240.0 / 720));
    EXPECT_EQ(grid.tileDestination(), Rect(0, 0, 480, 480));
    const struct {
        Rect visible;
        korvane::TileRange range;
    } cases[] = {
        {Rect(0, 0, 320, 480), {0, 0, 1, 1}},
        {Rect(330, 500, 320, 480), {1, 1, 2, 3}},    // the last column and row are limited
        {Rect(-100, -50, 200, 100), {0, 0, 0, 0}},   // none below 0
        {Rect(0, 0, 2000, 2000), {0, 0, 2, 3}},
    };
    // Each edge of the visible rect maps to floor(coordinate / 320), clamped at 0 and at 640 / 320
    // = 2 and 960 / 320 = 3. So x 330 to 650 gives columns 1 to 2, and y 500 to 980 gives rows 1
    // to 3.
    for (const auto& c : cases) EXPECT_EQ(grid.rangeFor(c.visible, Size(640, 960)), c.range) << c.visible.origin.x;

    // Level -1: one tile covers the page twice over.
    const korvane::TileGrid small(Size(320, 480), Size(480, 720), -1, Size(480, 480));
    // At level -1 a 480-pixel tile spans 960 image pixels, which is 2 image widths and 960 / 720
    // image heights.
    EXPECT_EQ(small.tileSource(0, 0), Rect(0, 0, 2, 960.0 / 720));
    // A default range contains no tile, not even (0, 0).
    EXPECT_FALSE(korvane::TileRange().contains(0, 0));
}

TEST(PageTrayLayout, NoteViewOverTheVisiblePart) {
    const Rect content(0, 0, 320, 480);
    const Size image(480, 720);
    // The frame is the visible rect itself, and the source rect scales it by image over content,
    // 480 / 320 = 1.5, so (10, 20, 100, 50) becomes (15, 30, 150, 75).
    auto placed = korvane::noteViewPlacement(Rect(10, 20, 100, 50), content, image);
    EXPECT_EQ(placed.frame, Rect(10, 20, 100, 50));
    EXPECT_EQ(placed.srcRect, Rect(15, 30, 150, 75));
    // An empty, zero-width or null visible rect gives zero rects for both.
    for (const Rect& gone : {Rect(0, 0, 0, 0), Rect(10, 10, 0, 40), Rect::null()}) {
        placed = korvane::noteViewPlacement(gone, content, image);
        EXPECT_EQ(placed.frame, Rect(0, 0, 0, 0));
        EXPECT_EQ(placed.srcRect, Rect(0, 0, 0, 0));
    }
}

// Horizontal boxes on one line join into their union (x 10 to 26, tallest height 12) until one
// starts left of the box, and vertical ones join while going down. Link areas flip y within the
// crop box: (792 - 700 - 12) x 0.5 = 40, and (200 - 150 - 20) x 2 = 60.
TEST(PageTrayLayout, LinkBoxesAndAreas) {
    auto h = [](double x, double y, double w, double hgt) { return PDFTextProperty(Point(x, y), Size(w, hgt), false); };
    auto v = [](double x, double y, double w, double hgt) { return PDFTextProperty(Point(x, y), Size(w, hgt), true); };
    const struct {
        const char* name;
        std::vector<PDFTextProperty> rects;
        std::vector<Rect> boxes;
    } cases[] = {
        {"one line", {h(10, 700, 5, 10), h(15, 700, 6, 12), h(21, 700, 5, 10)}, {Rect(10, 700, 16, 12)}},
        {"the next line starts left of the box",
         {h(300, 700, 5, 10), h(305, 700, 5, 10), h(72, 688, 5, 10), h(77, 688, 5, 10)},
         {Rect(300, 700, 10, 10), Rect(72, 688, 10, 10)}},
        {"a vertical column going down",
         {v(100, 700, 10, 10), v(100, 690, 12, 10), v(100, 680, 10, 10)}, {Rect(100, 680, 12, 30)}},
        {"a vertical box above starts anew", {v(100, 700, 10, 10), v(100, 720, 10, 10)},
         {Rect(100, 700, 10, 10), Rect(100, 720, 10, 10)}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(korvane::mergeLinkBoxes(c.rects), c.boxes) << c.name;

    // A US Letter page shown at half size: y flips.
    EXPECT_EQ(korvane::linkAreaRect(Rect(72, 700, 100, 12), Rect(0, 0, 612, 792), Size(306, 396)),
              Rect(36, 40, 50, 6));
    // A crop box away from the origin.
    EXPECT_EQ(korvane::linkAreaRect(Rect(110, 150, 40, 20), Rect(100, 100, 200, 100), Size(400, 200)),
              Rect(20, 60, 80, 40));
}
