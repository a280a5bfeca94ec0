/*
 * Declares a popover picker made of image buttons, and the delegate interface it reports the
 * chosen index to. The controller keeps its images and its grid width from construction on.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "gfx/Image.h"
#include "ui/Control.h"
#include "ui/ViewController.h"

namespace korvane {

class PenSizeViewController;

class PenSizeViewControllerDelegate {
public:
    virtual ~PenSizeViewControllerDelegate() = default;
    // index is the position of the tapped image in images(), taken from the button's tag.
    virtual void penSizeViewControllerSelectedItem(PenSizeViewController& picker, int index) = 0;
};

// A column of image buttons; the eraser-size picker.
class PenSizeViewController : public ui::ViewController {
public:
    // A numRows below 1 becomes 1, so the divisions and remainders in calcViewSize and loadView
    // never use zero. The value serves as the number of columns.
    PenSizeViewController(std::vector<gfx::ImagePtr> images, int numRows = 1)
        : numRows_(numRows < 1 ? 1 : numRows), images_(std::move(images)) {}

    // Not owned; the owner clears it before it goes.
    PenSizeViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PenSizeViewControllerDelegate* delegate) { delegate_ = delegate; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    const std::vector<gfx::ImagePtr>& images() const { return images_; }
    int numRows() const { return numRows_; }

    gfx::Size calcViewSize() const;
    void loadView() override;
    void onSelectedPenSize(ui::Control& button);

private:
    PenSizeViewControllerDelegate* delegate_ = nullptr;
    std::string identifier_;
    int numRows_;
    std::vector<gfx::ImagePtr> images_;
};

}  // namespace korvane
