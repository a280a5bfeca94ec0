/*
 * Implements the one-field text screen. The controller builds its grouped table in loadView and
 * serves that table's one row. It puts Cancel and Done bar buttons in viewDidLoad, and it focuses
 * the field once the screen appears. The text field is made lazily by textFolderName, and the row,
 * the focus call and onEnter all reach it through that method. Done and the return key both go
 * through onEnter, which ignores empty text and leaves closing to the delegate. onCancel tells the
 * delegate and then closes the screen itself.
 */
#include "dialogs/TextFieldViewController.h"

#include "core/DeviceUtils.h"
#include "core/ThemeManager.h"
#include "dialogs/TableViewCellUtils.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"

namespace korvane {

TextFieldViewController::TextFieldViewController(TextFieldViewDelegate* delegate, const std::string& title,
                                                 const std::optional<std::string>& placefolder,
                                                 const std::optional<std::string>& defaultString)
    : delegate_(delegate), placefolder_(placefolder), defaultString_(defaultString) {
    setTitle(title);
}

TextFieldViewController::~TextFieldViewController() {
    // The field and the table are shared objects that can outlive this controller, so their raw
    // pointers back to it are cleared here.
    if (textFolderName_) textFolderName_->setDelegate(nullptr);
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

ui::TextField& TextFieldViewController::textFolderName() {
    if (!textFolderName_) {
        textFolderName_ = std::make_shared<ui::TextField>();
        // Both optionals are read only here, on first creation; later changes to them do not reach
        // an existing field.
        textFolderName_->setPlaceholder(placefolder_);
        textFolderName_->setText(defaultString_.value_or(""));
        textFolderName_->setKeyboardType(ui::KeyboardType::Default);
        textFolderName_->setReturnKeyType(ui::ReturnKeyType::Done);
        textFolderName_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
        textFolderName_->setAutocorrectionType(ui::TextAutocorrectionType::No);
        textFolderName_->setClearButtonMode(ui::TextFieldViewMode::Always);
        textFolderName_->setDelegate(this);
    }
    return *textFolderName_;
}

void TextFieldViewController::presentFromController(ui::ViewController& controller) {
    // shared_from_this requires the controller to be owned by a shared_ptr already; the navigation
    // controller then holds it.
    auto navigation = std::make_shared<ui::NavigationController>(shared_from_this());
    if (isTablet()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    controller.presentModalViewController(navigation, true);
}

void TextFieldViewController::loadView() {
    // The table's fixed 400 × 580 starting size is also the popover content size set in
    // viewDidLoad.
    tableView_ = std::make_shared<ui::TableView>(gfx::Rect(0, 0, 400, 580), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    setView(tableView_);
}

void TextFieldViewController::viewDidLoad() {
    setContentSizeForViewInPopover(view()->bounds().size);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The call helper turns a member action into a bar-button handler. The handler holds the
    // controller weakly, so the bar items do not keep it alive.
    auto call = [weak](void (TextFieldViewController::*op)()) {
        return [weak, op](ui::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<TextFieldViewController>(weak.lock())) ((*self).*op)();
        };
    };
    navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, call(&TextFieldViewController::onCancel)));
    navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, call(&TextFieldViewController::onEnter)));
}

void TextFieldViewController::viewWillAppear(bool) {
    if (auto* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false);
        ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), isTablet());
    }
}

void TextFieldViewController::viewDidAppear(bool) { textFolderName().becomeFirstResponder(); }

bool TextFieldViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

void TextFieldViewController::onEnter() {
    ui::TextField& field = textFolderName();
    // Empty text is ignored, and the keyboard stays up.
    if (field.text().empty()) return;
    field.resignFirstResponder();
    if (delegate_) delegate_->textFieldViewControllerOnEnter(*this, field.text());
}

// Unlike onEnter, this closes the screen, after the delegate has heard of the cancel; keep holds
// the controller through the dismissal.
void TextFieldViewController::onCancel() {
    auto keep = shared_from_this();
    textFolderName().resignFirstResponder();
    if (delegate_) delegate_->textFieldViewControllerOnCancel(*this);
    dismissModalViewController(true);
}

int TextFieldViewController::numberOfRowsInSection(ui::TableView&, int) { return 1; }

std::shared_ptr<ui::TableViewCell> TextFieldViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                  const ui::IndexPath&) {
    // This makes sure textFolderName_ exists before its pointer is handed to the row builder.
    textFolderName();
    // No title, so the field spans the row from x = 9.
    return cell(std::nullopt, textFolderName_);
}

std::optional<std::string> TextFieldViewController::titleForHeaderInSection(ui::TableView&, int) {
    return std::string();
}

bool TextFieldViewController::textFieldShouldReturn(ui::TextField& field) {
    // The focus is dropped even when onEnter then ignores empty text. Returning false leaves the
    // return key with no further default handling.
    field.resignFirstResponder();
    onEnter();
    return false;
}

}  // namespace korvane
