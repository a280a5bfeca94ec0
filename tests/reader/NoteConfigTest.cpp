/*
 * Checks the shared note-tool settings: pen defaults that differ between phone and pad, choices
 * that stay once set, and the fixed pen colour and size palettes, including what an out-of-range
 * index gives.
 */
#include <gtest/gtest.h>

#include "core/CoreTestSupport.h"
#include "reader/NoteConfig.h"

using namespace korvane;

namespace {

class NoteConfigTest : public kvtest::HomeTest {};

// One shared config object serves both idioms; after useDevice it gives pen 0 size 8 and a pink
// colour on a phone, 2 and blue on a pad, while pen 2, the eraser and the menu position agree.
TEST_F(NoteConfigTest, DefaultsDifferByDeviceAndChoicesAreKept) {
    struct Case {
        fnd::DeviceFacts::Idiom idiom;
        int pen0Size;
        gfx::Color pen0Color;
    } cases[] = {
        {fnd::DeviceFacts::Idiom::Phone, 8, gfx::Color(255 / 255.0, 3 / 255.0, 160 / 255.0, 90 / 255.0)},
        {fnd::DeviceFacts::Idiom::Pad, 2, gfx::Color(0, 28 / 255.0, 168 / 255.0, 1)},
    };
    NoteConfig& config = NoteConfig::sharedConfig();
    for (const Case& c : cases) {
        useDevice(c.idiom, 1);
        EXPECT_EQ(config.getCurrentToolType(), 0);
        EXPECT_EQ(config.getPenSize(0), c.pen0Size);
        EXPECT_EQ(config.getPenSize(2), 20);
        EXPECT_EQ(config.getEraserSize(), 40);
        EXPECT_EQ(config.noteMenuPosition(), 1);
        const gfx::Color got = config.getPenColor(0);
        EXPECT_NEAR(got.red, c.pen0Color.red, 1e-6);
        EXPECT_NEAR(got.alpha, c.pen0Color.alpha, 1e-6);
    }
    // kEraserToolType reads back as tool type 3.
    config.setCurrentToolType(NoteConfig::kEraserToolType);
    config.setPenSize(1, 20);
    // Palette colour 8 has blue 168/255, which pen 2 then carries.
    config.setPenColor(2, config.getPalettePenColor(8));
    config.setNoteMenuPosition(0);
    EXPECT_EQ(config.getCurrentToolType(), 3);
    EXPECT_EQ(config.getPenSize(1), 20);
    EXPECT_NEAR(config.getPenColor(2).blue, 168 / 255.0, 1e-6);
    EXPECT_EQ(config.noteMenuPosition(), 0);
}

TEST_F(NoteConfigTest, PalettesHoldTheFixedColoursAndSizes) {
    NoteConfig& config = NoteConfig::sharedConfig();
    ASSERT_EQ(config.getNumPalettePenColors(), 11);
    EXPECT_EQ(config.getPalettePenColorInt(0), (std::array<int, 4>{0, 182, 223, 90}));
    EXPECT_EQ(config.getPalettePenColorInt(10), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_NEAR(config.getPalettePenColor(4).green, 82 / 255.0, 1e-9);
    EXPECT_EQ(config.getPalettePenSize(0), 2);
    EXPECT_EQ(config.getPalettePenSize(2), 20);
    // A bad index stays inside the palette.
    EXPECT_EQ(config.getPalettePenSize(7), 20);
    // Index 7 just above gave 20, the same as index 2, and -1 gives colour 0's parts.
    EXPECT_EQ(config.getPalettePenColorInt(-1), config.getPalettePenColorInt(0));
}

}  // namespace
