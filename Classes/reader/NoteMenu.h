#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "reader/FloatingView.h"
#include "reader/NoteMenuDelegate.h"
#include "reader/PenSettingsViewController.h"
#include "reader/PenSizeViewController.h"
#include "ui/Application.h"
#include "ui/Button.h"

namespace ui {
class PopoverController;
}

namespace korvane {

class FlatPopoverController;

// The floating toolbar of note mode: pens, eraser, clear, undo, redo, jumps between pages and
// pages with notes, moving the strip between top and bottom, switching drawing on and off and
// leaving. A second tap on the selected pen or eraser opens its picker (the platform popover on a
// tablet, our flat popover on a phone). It keeps the pen setup itself and reports the rest to its
// delegate. Made through make(); main thread only.
class NoteMenu : public FloatingView, public PenSizeViewControllerDelegate, public PenSettingsViewControllerDelegate {
public:
    static std::shared_ptr<NoteMenu> make();
    NoteMenu();
    ~NoteMenu() override;

    std::shared_ptr<NoteMenuDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NoteMenuDelegate>& delegate) { delegate_ = delegate; }

    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
    std::vector<std::shared_ptr<ui::Button>> buttonsEnabled() const;
    std::vector<std::shared_ptr<ui::Button>> buttonsDisabled() const;
    const std::shared_ptr<ui::Button>& buttonEraser() const { return buttonEraser_; }
    const std::shared_ptr<ui::Button>& penButton(int pen) const { return penButtons_[size_t(pen)]; }
    const std::shared_ptr<ui::Button>& buttonUndo() const { return buttonUndo_; }
    const std::shared_ptr<ui::Button>& buttonRedo() const { return buttonRedo_; }
    const std::shared_ptr<ui::Button>& buttonMoveToolbar() const { return buttonMoveToolbar_; }
    const std::shared_ptr<ui::Button>& buttonEnable() const { return buttonEnable_; }
    const std::shared_ptr<ui::Button>& buttonDisable() const { return buttonDisable_; }
    const std::shared_ptr<ui::Button>& buttonCancel() const { return buttonCancel_; }
    const std::shared_ptr<ui::ImageView>& cursor() const { return cursor_; }

    // The pen-button mask for a pen size, and the eraser-size index (-1 above the largest).
    static std::string getPenSizeImage(int size);
    static int getEraserSizeIndex();

    void layoutButtons(bool animated);
    // 0 top, 1 bottom, stored in the pen setup.
    void setPosition(int position, bool animated = false);
    int position() const;
    bool compacted() const { return compacted_; }
    void setCompacted(bool compacted);
    // Pickers do not follow a rotation; they close.
    void rotateToOrientation(ui::InterfaceOrientation) { dismissPopovers(); }
    void dismissPopovers();
    void showPenSetting(int pen);
    void showEraserSize();
    void setCursorPosition(const gfx::Rect& rect, bool animated);

    // The pickers once made (null before first use).
    const std::shared_ptr<PenSettingsViewController>& penSettings(int pen) const { return penSettings_[size_t(pen)]; }
    const std::shared_ptr<PenSizeViewController>& eraserSize() const { return eraserSize_; }
    bool isPickerVisible() const;

    void onPen(ui::Control& button);
    void onEraser(ui::Control& button);
    void onMoveToolbar(ui::Control& button);
    void onEnable(ui::Control& button);
    void onDisable(ui::Control& button);

    void penSettingsViewControllerSelectedColor(PenSettingsViewController& picker, const gfx::Color& color) override;
    void penSettingsViewControllerSelectedSize(PenSettingsViewController& picker, int size) override;
    void penSizeViewControllerSelectedItem(PenSizeViewController& picker, int index) override;

private:
    void initButtons();
    std::shared_ptr<ui::Button> buttonWithImage(const char* name, void (NoteMenu::*action)(ui::Control&));
    std::shared_ptr<ui::Button> buttonWithImage(const char* name, void (NoteMenuDelegate::*report)());
    void setButtonImage(ui::Button& button, const gfx::Color& color, int size);
    void updateEraserButton();
    void present(ui::ViewController& picker, const gfx::Rect& buttonFrame, std::shared_ptr<ui::PopoverController>& popover,
                 std::shared_ptr<FlatPopoverController>& flat);
    void placeCursorOnCurrentTool(bool animated);

    std::weak_ptr<NoteMenuDelegate> delegate_;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    std::shared_ptr<ui::Button> buttonEraser_;
    std::array<std::shared_ptr<ui::Button>, 3> penButtons_;
    std::shared_ptr<ui::Button> buttonUndo_, buttonRedo_, buttonHide_, buttonClear_, buttonNextNote_, buttonPrevNote_,
        buttonNext_, buttonPrev_, buttonMoveToolbar_, buttonEnable_, buttonDisable_, buttonCancel_;
    std::shared_ptr<ui::ImageView> cursor_;
    std::array<std::shared_ptr<PenSettingsViewController>, 3> penSettings_;
    std::shared_ptr<PenSizeViewController> eraserSize_;
    std::array<std::shared_ptr<ui::PopoverController>, 3> penSettingsPopover_;
    std::shared_ptr<ui::PopoverController> eraserSizePopover_;
    std::array<std::shared_ptr<FlatPopoverController>, 3> penSettingsFlatPopover_;
    std::shared_ptr<FlatPopoverController> eraserSizeFlatPopover_;
    bool compacted_ = false;
};

}  // namespace korvane
