/*
 * Places a text field beside the title and stores its text through the specifier on every edit.
 * setUIValues sizes the field from the title's measured width, fills it with the stored value as
 * text, and applies secure entry, keyboard, capitalization and correction traits read from the
 * specifier's string entries; last, it registers the field as the cell's value input.
 * setValueDelegate also makes that delegate the field's delegate. setupCell must run first,
 * because the other methods use textField_ without a check.
 */
#include "settings/PrefPanelPSTextFieldSpecifierCell.h"

#include "gfx/Font.h"
#include "settings/SettingsTexts.h"
#include "ui/Label.h"
#include "ui/TextField.h"

namespace korvane {

namespace {
// Only a string entry gives text; any other entry counts as absent, which leads to the defaults
// below.
std::string textEntry(const fnd::Value* v) { return v && v->isString() ? *v->string() : std::string(); }
}  // namespace

PrefPanelPSTextFieldSpecifierCell::~PrefPanelPSTextFieldSpecifierCell() {
    if (textField_) {
        textField_->removeTarget(this);
        // Clearing the target and the delegate stops the field from calling into this cell or the
        // delegate after the cell is gone.
        textField_->setDelegate(nullptr);
    }
}

bool PrefPanelPSTextFieldSpecifierCell::isSecure() const {
    const fnd::Value* v = entry("IsSecure");
    // A missing entry means false; any other entry is converted with toBool.
    return v && v->toBool();
}

ui::KeyboardType PrefPanelPSTextFieldSpecifierCell::getKeyboardType() const {
    const std::string t = textEntry(entry("KeyboardType"));
    // The names match exactly and case-sensitively; a missing or unknown name gives ASCIICapable.
    if (t == "NumbersAndPunctuation") return ui::KeyboardType::NumbersAndPunctuation;
    if (t == "NumberPad") return ui::KeyboardType::NumberPad;
    if (t == "URL") return ui::KeyboardType::URL;
    if (t == "EmailAddress") return ui::KeyboardType::EmailAddress;
    return ui::KeyboardType::ASCIICapable;
}

ui::TextAutocapitalizationType PrefPanelPSTextFieldSpecifierCell::getAutocapitalizationType() const {
    const std::string t = textEntry(entry("AutoCapitalizationType"));
    // A missing or unknown name gives None.
    if (t == "Words") return ui::TextAutocapitalizationType::Words;
    if (t == "Sentences") return ui::TextAutocapitalizationType::Sentences;
    if (t == "AllCharacters") return ui::TextAutocapitalizationType::AllCharacters;
    return ui::TextAutocapitalizationType::None;
}

ui::TextAutocorrectionType PrefPanelPSTextFieldSpecifierCell::getAutocorrectionType() const {
    const std::string t = textEntry(entry("AutocorrectionType"));
    // Anything but "Yes" or "No" gives Default.
    if (t == "Yes") return ui::TextAutocorrectionType::Yes;
    if (t == "No") return ui::TextAutocorrectionType::No;
    return ui::TextAutocorrectionType::Default;
}

void PrefPanelPSTextFieldSpecifierCell::setupCell() {
    PrefPanelTableCell::setupCell();
    textField_ = std::make_shared<ui::TextField>();
    textField_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    textField_->setTextColor(kSettingsValueColor);
    textField_->setAdjustsFontSizeToFitWidth(true);
    textField_->setReturnKeyType(ui::ReturnKeyType::Done);
    textField_->addTarget(
        this, [this](ui::Control&, ui::Event*) { textChangeAction(); }, ui::kControlEventEditingChanged);
    contentView().addSubview(textField_);
}

void PrefPanelPSTextFieldSpecifierCell::setValueDelegate(ui::TextFieldDelegate* delegate) {
    textField_->setDelegate(delegate);
    PrefPanelTableCell::setValueDelegate(delegate);
}

void PrefPanelPSTextFieldSpecifierCell::setUIValues() {
    PrefPanelTableCell::setUIValues();
    setTitle();
    const std::string& title = titleLabel()->text();
    const bool hasTitle = !title.empty();
    // An empty title is measured as a single space, so the size still comes from the font's line
    // height; hasTitle goes to prefPanelTextFieldFrame with that size.
    gfx::Size titleSize = gfx::measureLine(hasTitle ? title : std::string(" "), titleLabel()->font());
    textField_->setFrame(prefPanelTextFieldFrame(contentView().bounds().size, titleSize, hasTitle));
    // Without a specifier the field's text is left as it is; a specifier without a stored value
    // clears it.
    if (setting()) {
        std::optional<fnd::Value> value = setting()->getValue();
        textField_->setText(value ? prefPanelValueText(*value) : std::string());
    }
    textField_->setSecureTextEntry(isSecure());
    textField_->setKeyboardType(getKeyboardType());
    textField_->setAutocapitalizationType(getAutocapitalizationType());
    textField_->setAutocorrectionType(getAutocorrectionType());
    setValueInput(textField_.get());
}

void PrefPanelPSTextFieldSpecifierCell::textChangeAction() {
    // Even empty text is stored, as a string value.
    if (setting()) setting()->setValue(fnd::Value(textField_->text()));
}

}  // namespace korvane
