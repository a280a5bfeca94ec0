/*
 * Lays a white text field over the system alert once the alert has shown, because the base show
 * builds the alert's content first and the field has to go on top of it.
 */
#include "dialogs/AlertPrompt.h"

#include "ui/TextField.h"

namespace korvane {

AlertPrompt::AlertPrompt(const std::string& title, const std::string& message, ui::AlertViewDelegate* delegate,
                         const std::optional<std::string>& cancelButtonTitle, const std::string& okButtonTitle)
    : ui::AlertView(title, message, delegate, cancelButtonTitle, {okButtonTitle}),
      textField_(std::make_shared<ui::TextField>(gfx::Rect(12, 45, 260, 25))) {
    textField_->setBackgroundColor(gfx::Color::whiteColor());
}

void AlertPrompt::show() {
    // The alert builds its content as it shows; the field goes over it afterwards.
    ui::AlertView::show();
    // When the base show did not make the alert visible, no field is added and nothing is moved.
    if (!isVisible()) return;
    addSubview(textField_);
    setTransform(gfx::AffineTransform::makeTranslation(0, -130));
    // Focus comes last, once the field is inside the alert.
    textField_->becomeFirstResponder();
}

std::string AlertPrompt::enteredText() const { return textField_->text(); }

}  // namespace korvane
