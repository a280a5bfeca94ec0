/*
 * Builds the floating pen toolbar: a strip of pen, eraser, undo, redo, paging and show or hide
 * buttons, a cursor image marking the current tool, and popover pickers for pen colour and size
 * and for eraser size. Tool choice and pen settings live in NoteConfig's shared config; the menu
 * reads them to draw button images and writes them back from taps and picker callbacks. Each
 * button either calls a NoteMenu action or forwards directly to the weak delegate. The menu has to
 * come from make(), since the forwarding buttons capture a weak pointer to the shared menu.
 * setCompacted swaps between the full and the collapsed button sets.
 */
#include "reader/NoteMenu.h"

#include <cstdlib>

#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "dialogs/FlatPopoverController.h"
#include "gfx/Context.h"
#include "reader/NoteConfig.h"
#include "ui/PopoverController.h"
#include "ui/Screen.h"

namespace korvane {

namespace {
// Side of every button; the strip is this times the button count plus 8 for the 4-point margins.
constexpr double kButtonSize = 44;
constexpr double kStripHeight = 48;
// The white ground of a pen's dot lies this far inside the button, within the cursor's frame.
constexpr double kGroundInset = 8;
// Indexed by eraser size index 0..2; the same list supplies the eraser size picker's images.
const char* const kEraserImages[] = {"btn_eraser_s.png", "btn_eraser_m.png", "btn_eraser_l.png"};
}  // namespace

std::shared_ptr<NoteMenu> NoteMenu::make() {
    auto menu = std::make_shared<NoteMenu>();
    // Button targets hold the menu weakly, so the buttons come once it is shared.
    menu->initButtons();
    return menu;
}

NoteMenu::NoteMenu() : FloatingView(gfx::Rect(0, 0, 704, 44)) {
    if (gfx::ImagePtr bg = loadImageNamed("floating_view_bg.png")) {
        const gfx::Size s = bg->size();
        // Stretched from the image's centre point, so the corners keep their shape at any strip
        // width.
        backgroundImageView()->setImage(ui::StretchableImage(bg, int(s.width / 2), int(s.height / 2)));
    }
    NoteConfig& config = NoteConfig::sharedConfig();
    // A stored eraser size above the largest allowed one is reset to the smallest.
    if (config.getEraserSize() > NoteConfig::kEraserSizes.back()) config.setEraserSize(NoteConfig::kEraserSizes.front());
}

// The pickers hold this menu as a raw delegate pointer, so it is cleared before the menu goes.
NoteMenu::~NoteMenu() {
    for (auto& p : penSettings_)
        if (p) p->setDelegate(nullptr);
    if (eraserSize_) eraserSize_->setDelegate(nullptr);
    dismissPopovers();
}

// Three dot images by pen size: up to 2, up to 8, and above. Example: size 5 gives
// btn_pen_size16.png.
std::string NoteMenu::getPenSizeImage(int size) {
    if (size <= 2) return "btn_pen_size2.png";
    if (size <= 8) return "btn_pen_size16.png";
    return "btn_pen_size24.png";
}

// First index whose allowed size is at least the stored one, so a size between two entries rounds
// up; -1 when it exceeds every entry.
int NoteMenu::getEraserSizeIndex() {
    const int size = NoteConfig::sharedConfig().getEraserSize();
    for (size_t i = 0; i < NoteConfig::kEraserSizes.size(); ++i)
        if (NoteConfig::kEraserSizes[i] >= size) return int(i);
    return -1;
}

std::shared_ptr<ui::Button> NoteMenu::buttonWithImage(const char* name, void (NoteMenu::*action)(ui::Control&)) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setFrame(gfx::Rect(0, 0, kButtonSize, kButtonSize));
    b->setImage(ui::StretchableImage(loadImageNamed(name)));
    b->setContentMode(ui::ContentMode::Center);
    // A null action leaves the button without a target; the delegate overload adds its own.
    if (action) b->addTarget(this, action, ui::kControlEventTouchUpInside);
    return b;
}

std::shared_ptr<ui::Button> NoteMenu::buttonWithImage(const char* name, void (NoteMenuDelegate::*report)()) {
    auto b = buttonWithImage(name, static_cast<void (NoteMenu::*)(ui::Control&)>(nullptr));
    // sharedFromThis needs the menu already owned by a shared pointer, which is why make() calls
    // initButtons after construction.
    std::weak_ptr<NoteMenu> weak = std::static_pointer_cast<NoteMenu>(sharedFromThis());
    // The weak capture makes a tap after the menu is gone do nothing, and a missing delegate is
    // skipped as well.
    b->addTarget(this, ui::Control::Action([weak, report](ui::Control&, ui::Event*) {
                     if (auto menu = weak.lock())
                         if (auto d = menu->delegate_.lock()) ((*d).*report)();
                 }),
                 ui::kControlEventTouchUpInside);
    return b;
}

// The pen's dot on a white ground of its own, in the colour a stroke shows on a white page: laid
// straight on the dark strip or the cursor, a translucent pen looked nothing like its stroke.
void NoteMenu::setButtonImage(ui::Button& button, const gfx::Color& color, int size) {
    // Drawn at screen scale into a bitmap 44 points square; the ground is inset a further half
    // point so its 1-point outline falls on pixel centres.
    const double scale = ui::Screen::mainScreen().scale();
    const int side = int(kButtonSize * scale);
    auto context = gfx::Context::createBitmap(side, side, scale);
    // If no bitmap can be made, the button keeps its current image.
    if (!context) return;
    const gfx::Rect all(0, 0, kButtonSize, kButtonSize);
    context->addRoundedRect(all.insetBy(kGroundInset + 0.5, kGroundInset + 0.5), 6);
    context->setFillColor(gfx::Color::whiteColor());
    context->setStrokeColor(gfx::Color::white(0x9a / 255.0));
    context->setLineWidth(1);
    context->drawPath(gfx::PathDrawingMode::FillStroke);
    if (gfx::ImagePtr mask = loadImageNamed(getPenSizeImage(size))) {
        // The size image serves only as a mask, so its shape counts, not its colours; the area is
        // filled with the pen colour as it looks on white.
        context->clipToMask(all, *mask);
        context->setFillColor(NoteConfig::lookOnWhite(color));
        context->fillRect(all);
    }
    if (gfx::ImagePtr image = context->makeImage()) button.setImage(ui::StretchableImage(image));
}

void NoteMenu::updateEraserButton() {
    const int index = getEraserSizeIndex();
    // A size beyond every entry shows the largest eraser image.
    buttonEraser_->setImage(ui::StretchableImage(loadImageNamed(kEraserImages[index < 0 ? 2 : index])));
}

void NoteMenu::initButtons() {
    NoteConfig& config = NoteConfig::sharedConfig();
    for (int i = 0; i < 3; ++i) {
        penButtons_[size_t(i)] = buttonWithImage("btn_pen_size2.png", &NoteMenu::onPen);
        // The tag is the pen index, which onPen reads back as the tool type.
        penButtons_[size_t(i)]->setTag(i);
        setButtonImage(*penButtons_[size_t(i)], config.getPenColor(i), config.getPenSize(i));
    }
    buttonEraser_ = buttonWithImage(kEraserImages[0], &NoteMenu::onEraser);
    updateEraserButton();
    buttonUndo_ = buttonWithImage("btn_undo.png", &NoteMenuDelegate::noteMenuOnUndo);
    buttonRedo_ = buttonWithImage("btn_redo.png", &NoteMenuDelegate::noteMenuOnRedo);
    buttonHide_ = buttonWithImage("btn_forward.png", &NoteMenuDelegate::noteMenuOnHide);
    buttonClear_ = buttonWithImage("btn_trash.png", &NoteMenuDelegate::noteMenuOnClear);
    buttonNextNote_ = buttonWithImage("btn_jump_forward.png", &NoteMenuDelegate::noteMenuOnNextNote);
    buttonPrevNote_ = buttonWithImage("btn_jump_back.png", &NoteMenuDelegate::noteMenuOnPrevNote);
    buttonNext_ = buttonWithImage("btn_forward.png", &NoteMenuDelegate::noteMenuOnNext);
    buttonPrev_ = buttonWithImage("btn_back.png", &NoteMenuDelegate::noteMenuOnPrev);
    buttonMoveToolbar_ = buttonWithImage("btn_movemenu.png", &NoteMenu::onMoveToolbar);
    buttonEnable_ = buttonWithImage("btn_note.png", &NoteMenu::onEnable);
    buttonDisable_ = buttonWithImage("btn_close.png", &NoteMenu::onDisable);
    buttonCancel_ = buttonWithImage("btn_close.png", &NoteMenuDelegate::noteMenuOnCancel);

    // Starts with the full set; compacted_ is set false once the cursor is placed.
    buttons_ = buttonsEnabled();
    layoutButtons(false);
    cursor_ = std::make_shared<ui::ImageView>(ui::StretchableImage(loadImageNamed("btn_cursor.png")));
    cursor_->setContentMode(ui::ContentMode::Center);
    cursor_->setUserInteractionEnabled(false);
    // Inserted just above the background, so it sits below every button.
    insertSubviewAbove(cursor_, backgroundImageView().get());
    placeCursorOnCurrentTool(false);
    compacted_ = false;
}

void NoteMenu::placeCursorOnCurrentTool(bool animated) {
    const int type = NoteConfig::sharedConfig().getCurrentToolType();
    // The eraser type, or any value outside 0..2, puts the cursor on the eraser.
    const auto& button = type == NoteConfig::kEraserToolType || type < 0 || type > 2 ? buttonEraser_ : penButtons_[size_t(type)];
    setCursorPosition(button->frame(), animated);
}

std::vector<std::shared_ptr<ui::Button>> NoteMenu::buttonsEnabled() const {
    // Tablets get 13 buttons with paging; other devices get 7, with one pen and no paging.
    if (isTablet())
        return {penButtons_[0], penButtons_[1], penButtons_[2], buttonEraser_, buttonClear_,
                buttonUndo_, buttonRedo_, buttonPrevNote_, buttonPrev_, buttonNext_,
                buttonNextNote_, buttonMoveToolbar_, buttonDisable_};
    return {penButtons_[0], buttonEraser_, buttonClear_, buttonUndo_, buttonRedo_, buttonMoveToolbar_, buttonDisable_};
}

std::vector<std::shared_ptr<ui::Button>> NoteMenu::buttonsDisabled() const {
    // The collapsed set keeps paging and moving, and swaps the tools and disable for enable and
    // cancel.
    return {buttonEnable_, buttonPrevNote_, buttonPrev_, buttonNext_, buttonNextNote_, buttonMoveToolbar_, buttonCancel_};
}

// The right edge is kept, so the strip grows or shrinks leftward. Example: 13 buttons give a width
// of 44 × 13 + 8 = 580.
void NoteMenu::layoutButtons(bool animated) {
    const gfx::Rect old = frame();
    const double width = kButtonSize * double(buttons_.size()) + 8;
    const gfx::Rect next(old.origin.x + old.size.width - width, old.origin.y, width, kStripHeight);
    if (animated) {
        std::weak_ptr<ui::View> weak = sharedFromThis();
        ui::View::animate(0.3, [weak, next] {
            if (auto v = weak.lock()) v->setFrame(next);
        });
    } else {
        setFrame(next);
    }
    gfx::Point center;
    // The first button sits at (4, 2); each next one is centred one button width further right, so
    // they touch edge to edge.
    for (size_t i = 0; i < buttons_.size(); ++i) {
        ui::Button& b = *buttons_[i];
        const gfx::Size s = b.frame().size;
        if (i == 0) {
            b.setFrame(gfx::Rect(4, 2, s.width, s.height));
            center = gfx::Point{4 + s.width / 2, 2 + s.height / 2};
        } else {
            center.x += s.width;
            b.setFrame(gfx::Rect(center.x - s.width / 2, center.y - s.height / 2, s.width, s.height));
        }
        addSubview(buttons_[i]);
    }
    // Behind the buttons, so it rings the chosen pen's ground and does not tint it.
    if (cursor_) insertSubviewAbove(cursor_, backgroundImageView().get());
}

// The position is stored first. 0 is the top and 1 the bottom, 2 points from the edge,
// right-aligned with a 4-point margin on tablets and centred elsewhere; any other value moves the
// menu to the origin.
void NoteMenu::setPosition(int position, bool animated) {
    NoteConfig::sharedConfig().setNoteMenuPosition(position);
    ui::View* parent = superview();
    // Without a superview the host size is zero, so positions are computed against an empty area.
    const gfx::Size host = parent ? parent->bounds().size : gfx::Size{};
    gfx::Rect f = frame();
    if (position == 0 || position == 1) {
        f.origin.x = isTablet() ? host.width - f.size.width - 4 : (host.width - f.size.width) / 2;
        f.origin.y = position == 0 ? 2 : host.height - kStripHeight - 2;
    } else {
        f.origin = gfx::Point{0, 0};
    }
    if (animated) {
        std::weak_ptr<ui::View> weak = sharedFromThis();
        ui::View::animate(0.3, [weak, f] {
            if (auto v = weak.lock()) v->setFrame(f);
        });
    } else {
        setFrame(f);
    }
}

int NoteMenu::position() const { return NoteConfig::sharedConfig().noteMenuPosition(); }

void NoteMenu::setCompacted(bool compacted) {
    compacted_ = compacted;
    // The old set is removed first, since layoutButtons only adds subviews.
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_ = compacted ? buttonsDisabled() : buttonsEnabled();
    cursor_->setHidden(compacted);
    layoutButtons(true);
    // Once the full set is back, the cursor is moved to the current tool without animation.
    if (!compacted) placeCursorOnCurrentTool(false);
}

void NoteMenu::dismissPopovers() {
    for (auto& p : penSettingsPopover_)
        if (p) p->dismissPopoverAnimated(false);
    if (eraserSizePopover_) eraserSizePopover_->dismissPopoverAnimated(false);
    for (auto& p : penSettingsFlatPopover_)
        if (p) p->dismissPopoverAnimated(false);
    if (eraserSizeFlatPopover_) eraserSizeFlatPopover_->dismissPopoverAnimated(false);
}

bool NoteMenu::isPickerVisible() const {
    for (const auto& p : penSettingsPopover_)
        if (p && p->isPopoverVisible()) return true;
    for (const auto& p : penSettingsFlatPopover_)
        if (p && p->isPopoverVisible()) return true;
    return (eraserSizePopover_ && eraserSizePopover_->isPopoverVisible()) ||
           (eraserSizeFlatPopover_ && eraserSizeFlatPopover_->isPopoverVisible());
}

// Tablets get a system popover, created once per slot and reused; other devices get a flat popover
// shown in the superview's coordinates, and nothing when the menu has no superview.
void NoteMenu::present(ui::ViewController& picker, const gfx::Rect& buttonFrame,
                       std::shared_ptr<ui::PopoverController>& popover, std::shared_ptr<FlatPopoverController>& flat) {
    auto content = std::static_pointer_cast<ui::ViewController>(picker.shared_from_this());
    if (isTablet()) {
        if (!popover) popover = ui::PopoverController::make(content);
        // Only the eraser size picker sets its popover size from its own content.
        if (auto* size = dynamic_cast<PenSizeViewController*>(&picker)) popover->setPopoverContentSize(size->calcViewSize());
        popover->presentPopoverFromRect(buttonFrame, this, ui::kPopoverArrowDirectionAny, true);
    } else {
        ui::View* parent = superview();
        if (!parent) return;
        if (!flat) flat = std::make_shared<FlatPopoverController>(content);
        flat->presentPopoverFromRect(convertRectTo(buttonFrame, parent), parent->sharedFromThis(),
                                     ui::kPopoverArrowDirectionAny, true);
    }
}

void NoteMenu::showPenSetting(int pen) {
    if (pen < 0 || pen > 2) return;
    auto& picker = penSettings_[size_t(pen)];
    if (!picker) {
        picker = std::make_shared<PenSettingsViewController>();
        // The pen index is stored as a string identifier, which the picker callbacks parse back
        // with atoi.
        picker->setIdentifier(std::to_string(pen));
        picker->setDelegate(this);
    }
    present(*picker, penButtons_[size_t(pen)]->frame(), penSettingsPopover_[size_t(pen)],
            penSettingsFlatPopover_[size_t(pen)]);
    NoteConfig& config = NoteConfig::sharedConfig();
    picker->view();  // the cursors need the buttons
    const int colour = PenSettingsViewController::getColorIndex(config.getPenColor(pen));
    const int size = PenSettingsViewController::getSizeIndex(config.getPenSize(pen));
    // A negative index means the stored colour or size is not among the picker's options, and that
    // cursor is left where it was.
    if (colour >= 0) picker->setColorCursorIndex(colour);
    if (size >= 0) picker->setSizeCursorIndex(size);
}

void NoteMenu::showEraserSize() {
    if (!eraserSize_) {
        std::vector<gfx::ImagePtr> images;
        for (const char* name : kEraserImages) images.push_back(loadImageNamed(name));
        eraserSize_ = std::make_shared<PenSizeViewController>(std::move(images), 1);
        eraserSize_->setDelegate(this);
    }
    present(*eraserSize_, buttonEraser_->frame(), eraserSizePopover_, eraserSizeFlatPopover_);
}

void NoteMenu::setCursorPosition(const gfx::Rect& rect, bool animated) {
    if (!cursor_) return;
    if (animated) {
        std::weak_ptr<ui::View> weak = cursor_;
        ui::View::animate(0.2, [weak, rect] {
            if (auto v = weak.lock()) v->setFrame(rect);
        });
    } else {
        cursor_->setFrame(rect);
    }
}

void NoteMenu::onPen(ui::Control& button) {
    NoteConfig& config = NoteConfig::sharedConfig();
    const int pen = button.tag();
    // Tapping the pen that is already current opens its settings; a tap on another pen only
    // selects it.
    if (config.getCurrentToolType() == pen) showPenSetting(pen);
    config.setCurrentToolType(pen);
    setCursorPosition(button.frame(), true);
    if (auto d = delegate_.lock()) d->noteMenuOnPen();
}

void NoteMenu::onEraser(ui::Control& button) {
    NoteConfig& config = NoteConfig::sharedConfig();
    // As with pens: a second tap on the eraser opens its size picker.
    if (config.getCurrentToolType() == NoteConfig::kEraserToolType) showEraserSize();
    config.setCurrentToolType(NoteConfig::kEraserToolType);
    setCursorPosition(button.frame(), true);
    if (auto d = delegate_.lock()) d->noteMenuOnEraser();
}

// Toggles between top and bottom; from any other position the menu goes to the top.
void NoteMenu::onMoveToolbar(ui::Control&) { setPosition(position() == 0 ? 1 : 0, true); }

void NoteMenu::onEnable(ui::Control&) {
    // The delegate is told before the button set changes.
    if (auto d = delegate_.lock()) d->noteMenuOnEnable();
    setCompacted(false);
}

void NoteMenu::onDisable(ui::Control&) {
    if (auto d = delegate_.lock()) d->noteMenuOnDisable();
    setCompacted(true);
}

void NoteMenu::penSettingsViewControllerSelectedColor(PenSettingsViewController& picker, const gfx::Color& color) {
    // atoi reads a bad identifier as 0; an index outside 0..2 is ignored.
    const int pen = std::atoi(picker.identifier().c_str());
    if (pen < 0 || pen > 2) return;
    NoteConfig& config = NoteConfig::sharedConfig();
    config.setPenColor(pen, color);
    // The button is redrawn from what the config stores, not from the picked value.
    setButtonImage(*penButtons_[size_t(pen)], config.getPenColor(pen), config.getPenSize(pen));
}

void NoteMenu::penSettingsViewControllerSelectedSize(PenSettingsViewController& picker, int size) {
    const int pen = std::atoi(picker.identifier().c_str());
    if (pen < 0 || pen > 2) return;
    NoteConfig& config = NoteConfig::sharedConfig();
    config.setPenSize(pen, size);
    setButtonImage(*penButtons_[size_t(pen)], config.getPenColor(pen), config.getPenSize(pen));
}

void NoteMenu::penSizeViewControllerSelectedItem(PenSizeViewController&, int index) {
    // Indices outside the three eraser sizes are ignored, and the picker then stays open.
    if (index < 0 || index > 2) return;
    NoteConfig::sharedConfig().setEraserSize(NoteConfig::kEraserSizes[size_t(index)]);
    updateEraserButton();
    // The picker closes after a choice, whichever kind of popover showed it.
    if (eraserSizePopover_) eraserSizePopover_->dismissPopoverAnimated(true);
    if (eraserSizeFlatPopover_) eraserSizeFlatPopover_->dismissPopoverAnimated(true);
}

}  // namespace korvane
