#pragma once
#include <memory>
#include <string>
#include <vector>

#include "gfx/Color.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/ViewController.h"

namespace korvane {

class PenSettingsViewController;

class PenSettingsViewControllerDelegate {
public:
    virtual ~PenSettingsViewControllerDelegate() = default;
    virtual void penSettingsViewControllerSelectedColor(PenSettingsViewController& picker, const gfx::Color& color) = 0;
    virtual void penSettingsViewControllerSelectedSize(PenSettingsViewController& picker, int size) = 0;
};

// The picker of one pen: the 11 palette colours and the 3 pen sizes, each choice marked by a
// cursor. A choice is reported and the picker stays open.
class PenSettingsViewController : public ui::ViewController {
public:
    // Layout metrics by index (phone or tablet values); see the picker's layout.
    static int getIntValue(int index);

    // Not owned; the owner clears it before it goes.
    PenSettingsViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PenSettingsViewControllerDelegate* delegate) { delegate_ = delegate; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    // The palette index of the colour or size, or -1.
    static int getColorIndex(const gfx::Color& color);
    static int getSizeIndex(int size);
    int colorCursorIndex() const { return colorCursorIndex_; }
    int sizeCursorIndex() const { return sizeCursorIndex_; }
    void setColorCursorIndex(int index);
    void setSizeCursorIndex(int index);
    // -1 leaves the cursor where it is.
    void setColorCursorPosition(int index, bool animated);
    void setSizeCursorPosition(int index, bool animated);

    const std::shared_ptr<ui::ImageView>& cursorColor() const { return cursorColor_; }
    const std::shared_ptr<ui::ImageView>& cursorSize() const { return cursorSize_; }
    const std::vector<std::shared_ptr<ui::Button>>& colorButtons() const { return colorButtons_; }
    const std::vector<std::shared_ptr<ui::Button>>& sizeButtons() const { return sizeButtons_; }

    void onSelectedColor(ui::Control& button);
    void onSelectedPenSize(ui::Control& button);

    void loadView() override;
    void viewDidLoad() override;

private:
    void moveCursor(ui::ImageView* cursor, const std::vector<std::shared_ptr<ui::Button>>& buttons, int index,
                    bool animated);

    PenSettingsViewControllerDelegate* delegate_ = nullptr;
    std::string identifier_;
    std::shared_ptr<ui::ImageView> cursorColor_, cursorSize_;
    std::vector<std::shared_ptr<ui::Button>> colorButtons_, sizeButtons_;
    int colorCursorIndex_ = -1, sizeCursorIndex_ = -1;
};

}  // namespace korvane
