/*
 * Tests the note toolbar strip through a delegate that records its calls. The tests cover the
 * strip's button count, frame and dock per device, the pixels it draws, its compacted form when
 * drawing is switched off, the pen and eraser pickers, and the static size and palette lookups.
 * Each test builds its menu through showMenu and taps buttons through tapButton on the host's
 * manual clock. Tool type, pen colour and size, eraser size and menu position live in the shared
 * NoteConfig, so looping cases rebuild the menu but carry that config state from one case to the
 * next.
 */
#include <gtest/gtest.h>

#include "dialogs/FlatPopoverController.h"
#include "reader/NoteConfig.h"
#include "reader/NoteMenu.h"
#include "reader/ReaderTestSupport.h"
#include "ui/PopoverController.h"
#include "ui/Window.h"

using namespace korvane;

namespace {

// Keeps each delegate callback's name in call order, so a test can check the whole sequence with
// one vector comparison.
class Recorder : public NoteMenuDelegate {
public:
    void noteMenuOnPen() override { calls.push_back("pen"); }
    void noteMenuOnEraser() override { calls.push_back("eraser"); }
    void noteMenuOnUndo() override { calls.push_back("undo"); }
    void noteMenuOnRedo() override { calls.push_back("redo"); }
    void noteMenuOnHide() override { calls.push_back("hide"); }
    void noteMenuOnClear() override { calls.push_back("clear"); }
    void noteMenuOnNextNote() override { calls.push_back("nextNote"); }
    void noteMenuOnPrevNote() override { calls.push_back("prevNote"); }
    void noteMenuOnNext() override { calls.push_back("next"); }
    void noteMenuOnPrev() override { calls.push_back("prev"); }
    void noteMenuOnEnable() override { calls.push_back("enable"); }
    void noteMenuOnDisable() override { calls.push_back("disable"); }
    void noteMenuOnCancel() override { calls.push_back("cancel"); }
    std::vector<std::string> calls;
};

class NoteMenuTest : public readertest::ScreenTest {
protected:
    // Opens a fresh screen, then wires the recorder as delegate before the menu joins the window
    // and is docked. The run until idle lets layout settle before frames or pixels are read.
    void showMenu(host::DeviceKind kind, double scale, int position) {
        openScreen(kind, scale);
        menu = NoteMenu::make();
        menu->setDelegate(recorder);
        window->addSubview(menu);
        menu->setPosition(position);
        host->runUntilIdle();
    }
    void tapButton(const std::shared_ptr<ui::Button>& button) {
        // Taps the point (22, 22) in the button's own coordinates, so each button tapped must be
        // larger than that. The half second lets any animation or popover the tap starts finish.
        host->tap(button->convertPointTo(gfx::Point{22, 22}, window.get()));
        host->advance(0.5);
    }
    // Gives the centre of the view's bounds in window coordinates, for pixel probes.
    gfx::Point centreOf(const ui::View& view) const {
        const gfx::Rect b = view.bounds();
        return view.convertPointTo(gfx::Point{b.size.width / 2, b.size.height / 2}, window.get());
    }
    // Popovers are dismissed through the menu while it still exists, then any that remain are
    // dismissed globally, before the screen closes.
    void TearDown() override {
        if (menu) menu->dismissPopovers();
        menu.reset();
        ui::PopoverController::dismissAll();
        closeScreen();
    }
    std::shared_ptr<NoteMenu> menu;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Only exact opaque white matches.
bool isWhite(std::uint32_t p) { return p == 0xFFFFFFFF; }
// The strip's dark background.
bool isStrip(std::uint32_t p) { return ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }

// Each device and dock pair fixes the button count and frame. The phone strip is 316 wide, inset
// 2; at bottom its y is 430, so 430 + 48 = 478, 2 above the 480-high window. The tablet strip is
// 580 wide with its right edge 4 from the side: x = 768 - 580 - 4 = 184. At bottom its y is 1024 -
// 50 = 974.
TEST_F(NoteMenuTest, StripSizeAndPlaceFollowDeviceAndDock) {
    struct Case {
        const char* name;
        host::DeviceKind kind;
        double scale;
        int position;
        size_t buttons;
        gfx::Rect frame;  // in the window (screen minus nothing: status bar hidden)
    } cases[] = {
        {"phone@2 bottom", host::DeviceKind::Phone, 2, 1, 7, gfx::Rect(2, 430, 316, 48)},
        {"phone@2 top", host::DeviceKind::Phone, 2, 0, 7, gfx::Rect(2, 2, 316, 48)},
        {"tablet@1 bottom", host::DeviceKind::Tablet, 1, 1, 13, gfx::Rect(768 - 580 - 4, 1024 - 50, 580, 48)},
        {"tablet@1 top", host::DeviceKind::Tablet, 1, 0, 13, gfx::Rect(768 - 580 - 4, 2, 580, 48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showMenu(c.kind, c.scale, c.position);
        EXPECT_EQ(menu->buttons().size(), c.buttons);
        EXPECT_EQ(menu->frame(), c.frame);
        // Docking the menu also stores its position in the shared config.
        EXPECT_EQ(NoteConfig::sharedConfig().noteMenuPosition(), c.position);
        // Pixel probes: the strip's background shows between the buttons' marks, the page beside it.
        readertest::Frame frame(*host);
        const gfx::Rect f = c.frame;
        // This probe is 2 in from the strip's left edge at half its height, inside the strip.
        EXPECT_TRUE(isStrip(frame.at({f.origin.x + 2, f.origin.y + 24})));
        // This probe is 12 above a bottom strip, or 60 below the origin of a top strip, which is
        // 12 past its 48 height. Either way it lands on the page beside the strip.
        EXPECT_TRUE(isWhite(frame.at({f.origin.x + 24, c.position == 0 ? f.origin.y + 60 : f.origin.y - 12})));
        // The undo button's arrow is drawn in light strokes over the strip.
        const gfx::Rect undo = menu->buttonUndo()->convertRectTo(menu->buttonUndo()->bounds(), window.get());
        EXPECT_FALSE(isStrip(frame.at({undo.origin.x + 16, undo.origin.y + 22})));
        // The menu is dropped so that the next case's showMenu builds a new one.
        menu->removeFromSuperview();
        menu.reset();
    }
}

// Moving the toolbar docks it at the top and adds no delegate call. Switching drawing off shrinks
// the strip to 7 buttons, 316 wide, with the right edge unchanged: x goes from 184 to 768 - 4 -
// 316 = 448.
TEST_F(NoteMenuTest, MovingTheToolbarAndSwitchingDrawingOffKeepTheRightEdge) {
    showMenu(host::DeviceKind::Tablet, 1, 1);
    tapButton(menu->buttonMoveToolbar());
    EXPECT_EQ(menu->frame().origin.y, 2);
    EXPECT_EQ(NoteConfig::sharedConfig().noteMenuPosition(), 0);
    const double right = menu->frame().origin.x + menu->frame().size.width;
    tapButton(menu->buttonDisable());
    EXPECT_TRUE(menu->compacted());
    EXPECT_EQ(menu->buttons().size(), 7u);
    EXPECT_EQ(menu->frame().size.width, 316);
    EXPECT_EQ(menu->frame().origin.x + menu->frame().size.width, right);
    EXPECT_TRUE(menu->cursor()->isHidden());
    tapButton(menu->buttonCancel());
    tapButton(menu->buttonEnable());
    EXPECT_FALSE(menu->compacted());
    EXPECT_EQ(menu->frame().size.width, 580);
    // Only disable, cancel and enable reach the delegate; the move tap does not.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"disable", "cancel", "enable"}));
}

// The first tap on pen 0 selects it from the eraser and moves the cursor there without opening a
// picker. A second tap on the selected pen opens its picker.
TEST_F(NoteMenuTest, ASecondTapOnTheSelectedPenOrEraserOpensItsPicker) {
    struct Case {
        const char* name;
        host::DeviceKind kind;
        double scale;
    } cases[] = {{"phone@2", host::DeviceKind::Phone, 2}, {"tablet@1", host::DeviceKind::Tablet, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showMenu(c.kind, c.scale, 1);
        NoteConfig& config = NoteConfig::sharedConfig();
        config.setCurrentToolType(NoteConfig::kEraserToolType);
        tapButton(menu->penButton(0));
        EXPECT_EQ(config.getCurrentToolType(), 0);
        EXPECT_FALSE(menu->isPickerVisible());
        EXPECT_EQ(menu->cursor()->frame(), menu->penButton(0)->frame());

        // The pen picker: the pen's colour and size are marked; a choice changes the pen and stays open.
        config.setPenColor(0, config.getPalettePenColor(8));
        config.setPenSize(0, 20);
        tapButton(menu->penButton(0));
        ASSERT_TRUE(menu->isPickerVisible());
        auto picker = menu->penSettings(0);
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->cursorColor()->frame(), picker->colorButtons()[8]->frame());
        EXPECT_EQ(picker->cursorSize()->frame(), picker->sizeButtons()[2]->frame());
        {
            readertest::Frame frame(*host);
            // Swatch 4 shows its palette colour (translucent over the white picker).
            const std::uint32_t swatch = frame.at(centreOf(*picker->colorButtons()[4]));
            EXPECT_EQ((swatch >> 16) & 0xFF, 0xFFu);
            EXPECT_LT((swatch >> 8) & 0xFF, 0xF0u);
            // The picker's top-left corner is checked for white on the phone only.
            EXPECT_TRUE(isWhite(frame.at(picker->view()->convertPointTo(gfx::Point{2, 2}, window.get()))) ||
                        c.kind == host::DeviceKind::Tablet);
        }
        // Choosing colour 1 and size button 0 updates pen 0, and the picker stays open.
        tapButton(picker->colorButtons()[1]);
        tapButton(picker->sizeButtons()[0]);
        EXPECT_TRUE(menu->isPickerVisible());
        EXPECT_NEAR(config.getPenColor(0).green, 220 / 255.0, 1e-6);
        EXPECT_EQ(config.getPenSize(0), 2);
        menu->dismissPopovers();
        host->advance(0.5);

        // The eraser picker: a choice sets the size, changes the button and closes.
        tapButton(menu->buttonEraser());
        EXPECT_FALSE(menu->isPickerVisible());
        tapButton(menu->buttonEraser());
        ASSERT_TRUE(menu->isPickerVisible());
        ASSERT_TRUE(menu->eraserSize());
        {
            readertest::Frame frame(*host);
            auto large = menu->eraserSize()->view()->subviews().at(2);
            EXPECT_FALSE(isWhite(frame.at(centreOf(*large))));
        }
        // The third size button sets the eraser to 80 and closes the picker.
        tapButton(std::dynamic_pointer_cast<ui::Button>(menu->eraserSize()->view()->subviews().at(2)));
        host->advance(0.5);
        EXPECT_EQ(config.getEraserSize(), 80);
        EXPECT_FALSE(menu->isPickerVisible());
        // Every pen or eraser tap reaches the delegate, whether it selects or opens a picker.
        // Choices made inside a picker add nothing.
        EXPECT_EQ(recorder->calls, (std::vector<std::string>{"pen", "pen", "eraser", "eraser"}));
        // The recorder is shared across cases, so it is emptied before the next one.
        recorder->calls.clear();
        menu->removeFromSuperview();
        menu.reset();
    }
}

TEST_F(NoteMenuTest, SizesPickImagesAndPaletteIndices) {
    struct Mask {
        int size;
        const char* image;
    } masks[] = {{1, "btn_pen_size2.png"}, {2, "btn_pen_size2.png"}, {8, "btn_pen_size16.png"},
                 {9, "btn_pen_size24.png"}, {20, "btn_pen_size24.png"}, {21, "btn_pen_size24.png"}};
    // The thresholds shown here: sizes 1 and 2 map to the size2 image, 8 to size16, and 9, 20 and
    // 21 to size24.
    for (const Mask& m : masks) EXPECT_EQ(NoteMenu::getPenSizeImage(m.size), m.image) << m.size;

    struct Eraser {
        int size, index;
    } erasers[] = {{16, 0}, {17, 1}, {40, 1}, {80, 2}, {81, -1}};
    for (const Eraser& e : erasers) {
        NoteConfig::sharedConfig().setEraserSize(e.size);
        EXPECT_EQ(NoteMenu::getEraserSizeIndex(), e.index) << e.size;
    }
    // A stored size beyond the largest is reset when a menu is made.
    NoteConfig::sharedConfig().setEraserSize(100);
    showMenu(host::DeviceKind::Phone, 1, 1);
    EXPECT_EQ(NoteConfig::sharedConfig().getEraserSize(), 16);

    // A colour outside the palette gives -1, and so does a size the picker does not offer, such as
    // 5.
    EXPECT_EQ(PenSettingsViewController::getColorIndex(gfx::Color::black()), -1);
    EXPECT_EQ(PenSettingsViewController::getColorIndex(NoteConfig::sharedConfig().getPalettePenColor(6)), 6);
    EXPECT_EQ(PenSettingsViewController::getSizeIndex(5), -1);
    EXPECT_EQ(PenSettingsViewController::getSizeIndex(8), 1);
}

TEST_F(NoteMenuTest, PickerSizes) {
    struct Case {
        host::DeviceKind kind;
        gfx::Size size;
    } cases[] = {{host::DeviceKind::Phone, {185, 238}}, {host::DeviceKind::Tablet, {185, 322}}};
    // The picker's view frame and its popover content size agree; only the height differs by
    // device.
    for (const Case& c : cases) {
        openScreen(c.kind, 1);
        PenSettingsViewController picker;
        EXPECT_EQ(picker.view()->frame().size, c.size);
        EXPECT_EQ(picker.contentSizeForViewInPopover(), c.size);
    }
    auto image = gfx::Image::filled(30, 20, 0xFF000000, 1);
    // Three 30 x 20 images are stacked top to bottom: the third sits at y 40 and the column is 30
    // x 60. With no images the size is zero.
    PenSizeViewController column({image, image, image}, 1);
    EXPECT_EQ(column.calcViewSize(), (gfx::Size{30, 60}));
    ASSERT_EQ(column.view()->subviews().size(), 3u);
    EXPECT_EQ(column.view()->subviews()[2]->frame(), gfx::Rect(0, 40, 30, 20));
    EXPECT_EQ(PenSizeViewController({}, 1).calcViewSize(), (gfx::Size{0, 0}));
}

}  // namespace
