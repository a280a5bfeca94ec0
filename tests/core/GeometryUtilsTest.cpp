#include <gtest/gtest.h>

#include "core/GeometryUtils.h"

using namespace korvane;

TEST(GeometryUtils, FitSizeInSize) {
    struct Case { gfx::Size source, bounds, fitted; };
    const Case cases[] = {
        {{100, 200}, {300, 300}, {150, 300}},  // taller: to the height
        {{400, 100}, {200, 200}, {200, 50}},   // wider: to the width
        {{100, 120}, {100, 50}, {42, 50}},     // rounding by +0.5
        {{300, 310}, {100, 300}, {100, 103}},  // taller but still too wide: then to the width
        {{300, 100}, {300, 50}, {150, 50}},    // wider but still too tall: then to the height
        {{10, 10}, {300, 200}, {200, 200}},    // square sources go by width first, enlarging
        {{0, 10}, {300, 200}, {0, 0}},         // nothing to scale
        // A very thin source keeps at least one unit of its thin side.
        {{4000, 1}, {960, 720}, {960, 1}},
        {{4000, 2}, {960, 720}, {960, 1}},
        {{1, 1000}, {480, 720}, {1, 720}},
    };
    for (const auto& c : cases) {
        gfx::Size got = fitSizeInSize(c.source, c.bounds);
        EXPECT_EQ(got, c.fitted) << c.source.width << "x" << c.source.height << " -> " << got.width << "x" << got.height;
    }
    EXPECT_FLOAT_EQ(distanceBetweenPoints({0, 0}, {3, 4}), 5.0f);
    EXPECT_EQ(midPoint({0, 0}, {3, 5}), gfx::Point(1.5, 2.5));
}
