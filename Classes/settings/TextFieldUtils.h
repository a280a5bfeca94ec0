#pragma once
#include <memory>
#include <optional>
#include <string>

namespace ui {
class TextField;
class TextFieldDelegate;
}  // namespace ui

namespace korvane {

// A text field for a settings row or an editor: the placeholder, the starting text and the
// delegate (not owned), the default keyboard with a "Done" return key, no automatic
// capitalisation or correction, and a clear button while editing.
std::shared_ptr<ui::TextField> textFieldWithPlaceFolder(const std::optional<std::string>& placeholder,
                                                        const std::optional<std::string>& defaultString,
                                                        ui::TextFieldDelegate* delegate);

}  // namespace korvane
