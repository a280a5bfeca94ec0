/*
 * Builds a text field with the caller's placeholder, starting text and delegate, plus fixed
 * settings: the default keyboard, a "Done" return key, no automatic capitalisation or correction,
 * and a clear button while editing.
 */
#include "settings/TextFieldUtils.h"

#include "ui/TextField.h"

namespace korvane {

std::shared_ptr<ui::TextField> textFieldWithPlaceFolder(const std::optional<std::string>& placeholder,
                                                        const std::optional<std::string>& defaultString,
                                                        ui::TextFieldDelegate* delegate) {
    auto field = std::make_shared<ui::TextField>();
    field->setPlaceholder(placeholder);
    // An absent default gives an empty starting text, so only the placeholder shows.
    field->setText(defaultString.value_or(""));
    field->setDelegate(delegate);
    field->setKeyboardType(ui::KeyboardType::Default);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    return field;
}

}  // namespace korvane
