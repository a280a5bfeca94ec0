#pragma once
#include <memory>
#include <optional>
#include <string>

#include "ui/AlertView.h"

namespace ui {
class TextField;
}

namespace korvane {

// The system alert with a white text field laid over it (260 x 25 at (12, 45)), raised by 130
// points so that it stays clear of the keyboard. Main thread only.
class AlertPrompt : public ui::AlertView {
public:
    AlertPrompt(const std::string& title, const std::string& message, ui::AlertViewDelegate* delegate,
                const std::optional<std::string>& cancelButtonTitle, const std::string& okButtonTitle);

    ui::TextField& textField() const { return *textField_; }
    // Shows the alert with the field, which takes the keyboard focus.
    void show();
    std::string enteredText() const;

private:
    std::shared_ptr<ui::TextField> textField_;
};

}  // namespace korvane
