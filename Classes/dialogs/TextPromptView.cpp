/*
 * Drives the text prompt's answer. The prompt is its own alert delegate and its own field
 * delegate. The OK button, the return key and cancel() each send the answer to promptDelegate_,
 * while the alert's own cancel path reaches the delegate through alertViewCancel. The indices 0
 * and 1 match the button order given to the base constructor.
 */
#include "dialogs/TextPromptView.h"

#include "fnd/Localization.h"

namespace korvane {

namespace {
constexpr int kCancelIndex = 0;
constexpr int kOKIndex = 1;
}  // namespace

TextPromptView::TextPromptView(const std::string& title, TextPromptViewDelegate* delegate, const std::string& identifier)
    : DrawnAlertView(title, std::string(), nullptr, fnd::L("Cancel"), {fnd::L("OK")}),
      promptDelegate_(delegate),
      identifier_(identifier) {
    setDelegate(this);
    setStyle(Style::TextInput);
    ui::TextField& field = inputTextField();
    field.setDelegate(this);
    field.setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field.setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field.setAutocorrectionType(ui::TextAutocorrectionType::No);
}

void TextPromptView::cancel() {
    // isDismissed makes a second call do nothing, whether the prompt was answered by a button or
    // by the return key.
    if (isDismissed()) return;  // answered already
    // keep holds the prompt while the delegate runs and the dismissal completes.
    auto keep = sharedFromThis();
    if (promptDelegate_) promptDelegate_->textPromptViewCancel(*this);
    dismissWithClickedButtonIndex(kCancelIndex, true);
}

void TextPromptView::alertViewClickedButtonAtIndex(DrawnAlertView&, int index) {
    // Cancel comes through alertViewCancel, which follows this call.
    if (index == kOKIndex && promptDelegate_) promptDelegate_->textPromptViewOK(*this, inputTextField().text());
}

void TextPromptView::alertViewCancel(DrawnAlertView&) {
    if (promptDelegate_) promptDelegate_->textPromptViewCancel(*this);
}

bool TextPromptView::textFieldShouldReturn(ui::TextField& field) {
    // The return key is ignored when the prompt is not showing or has already answered.
    if (!isVisible() || isDismissed()) return false;
    auto keep = sharedFromThis();
    field.resignFirstResponder();
    if (promptDelegate_) promptDelegate_->textPromptViewOK(*this, field.text());
    dismissWithClickedButtonIndex(kOKIndex, true);
    return false;
}

}  // namespace korvane
