#pragma once
#include <memory>

#include "settings/PrefPanelTableCell.h"
#include "ui/TextInputTraits.h"

namespace ui {
class TextField;
}

namespace korvane {

// A text field right of the title, storing its text at every change.
class PrefPanelPSTextFieldSpecifierCell : public PrefPanelTableCell {
public:
    using PrefPanelTableCell::PrefPanelTableCell;
    ~PrefPanelPSTextFieldSpecifierCell() override;

    // "IsSecure", false when absent.
    bool isSecure() const;
    // From "KeyboardType", "AutoCapitalizationType" and "AutocorrectionType".
    ui::KeyboardType getKeyboardType() const;
    ui::TextAutocapitalizationType getAutocapitalizationType() const;
    ui::TextAutocorrectionType getAutocorrectionType() const;
    void textChangeAction();
    // The screen becomes the field's delegate.
    void setValueDelegate(ui::TextFieldDelegate* delegate) override;
    void setUIValues() override;
    void setupCell() override;

    const std::shared_ptr<ui::TextField>& textField() const { return textField_; }
    void setTextField(std::shared_ptr<ui::TextField> field) { textField_ = std::move(field); }

private:
    std::shared_ptr<ui::TextField> textField_;
};

}  // namespace korvane
