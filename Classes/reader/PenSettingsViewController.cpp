/*
 * Builds the pen picker from fixed layout metrics: a white view two button columns wide and seven
 * rows high. The colour buttons fill down the columns, and the three size buttons sit in the lower
 * rows of the second column. The two cursor images lie behind the buttons. A tap moves the
 * matching cursor onto the tapped button with an animation and reports the palette entry named by
 * the button's tag to the delegate. The index setters place a cursor without animation, and the
 * lookups map a colour or size back to its position in the shared NoteConfig palette.
 */
#include "reader/PenSettingsViewController.h"

#include <cmath>

#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "engine/ImageUtil.h"
#include "reader/NoteConfig.h"
#include "ui/Screen.h"

namespace korvane {

// Index meanings, as loadView and viewDidLoad use them: 0 to 3 are the left, top, right and bottom
// margins; 4 and 5 the column and row gaps; 6 and 7 the button width and height; 8 the rows per
// column; 9 and 10 a colour swatch's size; 11 the column step (88 + 1 = 89); 12 four row steps.
// Any other index gives 0.
int PenSettingsViewController::getIntValue(int index) {
    const bool tablet = isTablet();
    switch (index) {
        case 0: case 1: case 2: case 3: return 4;
        case 4: case 5: return 1;
        case 6: return 88;
        case 7: return tablet ? 44 : 32;
        case 8: return 7;
        case 9: return 64;
        case 10: return tablet ? 22 : 12;
        case 11: return getIntValue(6) + getIntValue(4);
        case 12: return 4 * (getIntValue(7) + getIntValue(5));
        default: return 0;
    }
}

// Components match within half of one 8-bit step, so a colour that went through 0–255 integers and
// back still finds its entry. The first match wins.
int PenSettingsViewController::getColorIndex(const gfx::Color& color) {
    NoteConfig& config = NoteConfig::sharedConfig();
    auto same = [](double a, double b) { return std::abs(a - b) < 0.5 / 255; };
    for (int i = 0; i < config.getNumPalettePenColors(); ++i) {
        const gfx::Color c = config.getPalettePenColor(i);
        if (same(c.red, color.red) && same(c.green, color.green) && same(c.blue, color.blue) &&
            same(c.alpha, color.alpha))
            return i;
    }
    // -1 means no entry; setColorCursorIndex(-1) then leaves the cursor where it is.
    return -1;
}

// The size must match exactly; the first equal entry wins.
int PenSettingsViewController::getSizeIndex(int size) {
    NoteConfig& config = NoteConfig::sharedConfig();
    for (int i = 0; i < config.getNumPalettePenSizes(); ++i)
        if (config.getPalettePenSize(i) == size) return i;
    return -1;
}

// With the metrics, the width is 4 + 2×88 + 1 + 4 = 185 points. The height is 4 + 7 button heights
// + 6 one-point gaps + 4: 322 on a tablet (height 44) and 238 on a phone (height 32).
void PenSettingsViewController::loadView() {
    const double w = getIntValue(0) + 2 * getIntValue(6) + getIntValue(4) + getIntValue(2);
    const double h = getIntValue(1) + 7 * getIntValue(7) + 6 * getIntValue(5) + getIntValue(3);
    auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, w, h));
    view->setBackgroundColor(gfx::Color::whiteColor());
    setView(view);
    setContentSizeForViewInPopover(gfx::Size{w, h});
}

void PenSettingsViewController::viewDidLoad() {
    ui::View& v = *view();
    // The cursors are added first so that the buttons added after them draw on top. They start far
    // off screen until moveCursor places them.
    for (auto* cursor : {&cursorColor_, &cursorSize_}) {
        *cursor = std::make_shared<ui::ImageView>(ui::StretchableImage(loadImageNamed("btn_palette_cursor.png")));
        (*cursor)->setFrame(gfx::Rect(-1000, -1000, getIntValue(6), getIntValue(7)));
        (*cursor)->setContentMode(ui::ContentMode::ScaleToFill);
        v.addSubview(*cursor);
    }
    // One row step is the button height plus the one-point row gap.
    const double cw = getIntValue(6), ch = getIntValue(7), step = ch + getIntValue(5);
    static const char* kSizeImages[] = {"btn_palette_pen_size2.png", "btn_palette_pen_size16.png",
                                        "btn_palette_pen_size24.png"};
    for (int i = 0; i < 3; ++i) {
        auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
        b->setImage(ui::StretchableImage(loadImageNamed(kSizeImages[i])));
        // The sizes sit in the second column (x = left margin + column step), in rows 4 to 6,
        // below colours 7 to 10 in that column. The tag is the palette size index that a tap
        // reports.
        b->setFrame(gfx::Rect(getIntValue(11) + getIntValue(0), getIntValue(1) + 4 * step + step * i, cw, ch));
        b->setContentMode(ui::ContentMode::Center);
        b->setTag(i);
        b->addTarget(this, &PenSettingsViewController::onSelectedPenSize, ui::kControlEventTouchUpInside);
        v.addSubview(b);
        sizeButtons_.push_back(b);
    }
    NoteConfig& config = NoteConfig::sharedConfig();
    const double scale = ui::Screen::mainScreen().scale();
    for (int i = 0; i < config.getNumPalettePenColors(); ++i) {
        const auto c = config.getPalettePenColorInt(i);
        gfx::ImagePtr image;
        auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
        // Fully opaque white gets a prepared image. Every other colour gets a generated swatch at
        // the swatch size times the screen scale, in device pixels.
        if (c[0] == 255 && c[1] == 255 && c[2] == 255 && c[3] == 255) {
            image = loadImageNamed(isTablet() ? "btn_white.png" : "btn_white_iphone.png");
        } else {
            // Opaque: a translucent swatch took on the dark cursor behind the chosen one.
            image = ImageUtil::createCGImageWithWidth(int(getIntValue(9) * scale), int(getIntValue(10) * scale),
                                                      NoteConfig::lookOnWhite(config.getPalettePenColor(i)));
            // Setting the scale makes the pixel image show at the swatch size in points.
            if (image) image = image->withScale(scale);
        }
        b->setImage(ui::StretchableImage(image));
        // Colours fill down a column of 7 rows, then the next column: index 9 lands in column 1,
        // row 2.
        const int col = i / getIntValue(8), row = i % getIntValue(8);
        b->setFrame(gfx::Rect(getIntValue(0) + getIntValue(11) * col, getIntValue(1) + step * row, cw, ch));
        b->setContentMode(ui::ContentMode::Center);
        b->setTag(i);
        b->addTarget(this, &PenSettingsViewController::onSelectedColor, ui::kControlEventTouchUpInside);
        v.addSubview(b);
        colorButtons_.push_back(b);
    }
    // Indices set before the view loaded take effect here; -1 leaves that cursor off screen.
    moveCursor(cursorColor_.get(), colorButtons_, colorCursorIndex_, false);
    moveCursor(cursorSize_.get(), sizeButtons_, sizeCursorIndex_, false);
}

void PenSettingsViewController::moveCursor(ui::ImageView* cursor, const std::vector<std::shared_ptr<ui::Button>>& buttons,
                                           int index, bool animated) {
    // An out-of-range index (including -1), or no cursor yet because the view has not loaded,
    // leaves the cursor as it is.
    if (!cursor || index < 0 || index >= int(buttons.size())) return;
    const gfx::Rect frame = buttons[size_t(index)]->frame();
    if (animated) {
        // The animation holds only a weak reference, so a cursor that is gone before the animation
        // runs is not touched.
        std::weak_ptr<ui::View> weak = cursor->sharedFromThis();
        ui::View::animate(0.2, [weak, frame] {
            if (auto c = weak.lock()) c->setFrame(frame);
        });
    } else {
        cursor->setFrame(frame);
    }
}

// Before the view loads, only the index is kept; viewDidLoad places the cursor for it.
void PenSettingsViewController::setColorCursorIndex(int index) {
    colorCursorIndex_ = index;
    setColorCursorPosition(index, false);
}

void PenSettingsViewController::setSizeCursorIndex(int index) {
    sizeCursorIndex_ = index;
    setSizeCursorPosition(index, false);
}

// Moves only the cursor. colorCursorIndex_ stays as it was, so a tap in onSelectedColor does not
// change it either.
void PenSettingsViewController::setColorCursorPosition(int index, bool animated) {
    moveCursor(cursorColor_.get(), colorButtons_, index, animated);
}

void PenSettingsViewController::setSizeCursorPosition(int index, bool animated) {
    moveCursor(cursorSize_.get(), sizeButtons_, index, animated);
}

// The tag is the palette index given in viewDidLoad. Without a delegate the cursor still moves.
void PenSettingsViewController::onSelectedColor(ui::Control& button) {
    setColorCursorPosition(button.tag(), true);
    if (delegate_)
        delegate_->penSettingsViewControllerSelectedColor(*this, NoteConfig::sharedConfig().getPalettePenColor(button.tag()));
}

void PenSettingsViewController::onSelectedPenSize(ui::Control& button) {
    setSizeCursorPosition(button.tag(), true);
    if (delegate_)
        delegate_->penSettingsViewControllerSelectedSize(*this, NoteConfig::sharedConfig().getPalettePenSize(button.tag()));
}

}  // namespace korvane
