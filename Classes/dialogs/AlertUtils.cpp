/*
 * Builds each alert function on one path. The function makes a self-owning AlertViewDelegate
 * holding the caller's operations, and present shows an alert with that delegate and drops its own
 * reference. Button order carries the meaning: the delegate reads index 0 as OK in plain alerts
 * and the last index as Cancel in choice alerts.
 */
#include "dialogs/AlertUtils.h"

#include <memory>

#include "dialogs/AlertViewDelegate.h"
#include "fnd/Localization.h"
#include "ui/AlertView.h"

namespace korvane {

namespace {

// The alert shows itself until it is answered; the function lets go of it right away.
void present(const std::string& title, const std::string& message, AlertViewDelegate* delegate,
             const std::vector<std::string>& buttons) {
    // No dedicated cancel button: "Cancel" is an ordinary last button.
    auto alert = std::make_shared<ui::AlertView>(title, message, delegate, std::nullopt, buttons);
    alert->show();
}

}  // namespace

void showAlert(const std::string& title, const std::string& message) {
    // With an empty operation the OK press is still handled and the delegate still releases
    // itself, but nothing is called.
    showAlertWithTarget(title, message, std::function<void()>());
}

void showAlertWithTarget(const std::string& title, const std::string& message, std::function<void()> onOK) {
    AlertViewDelegate* d = AlertViewDelegate::create(nullptr, std::move(onOK), nullptr);
    present(title, message, d, {fnd::L("OK")});
}

void showConfirmAlert(const std::string& title, const std::string& message,
                      const std::optional<std::string>& confirmButtonTitle, std::function<void()> onOK,
                      std::function<void()> onCancel) {
    AlertViewDelegate* d = AlertViewDelegate::create(nullptr, std::move(onOK), std::move(onCancel));
    // With no confirm title the button falls back to the localized "OK", so index 0 always
    // confirms and index 1 cancels.
    present(title, message, d, {confirmButtonTitle.value_or(fnd::L("OK")), fnd::L("Cancel")});
}

void showChoiceAlert(const std::string& title, const std::string& message, const std::vector<std::string>& buttonTitles,
                     std::function<void(int, const std::any&)> onSelect, std::function<void()> onCancel,
                     std::any object) {
    AlertViewDelegate* d = AlertViewDelegate::create(std::move(onSelect), nullptr, std::move(onCancel), std::move(object));
    std::vector<std::string> buttons = buttonTitles;
    // "Cancel" has to be last, because the delegate treats a press on the last index as a cancel;
    // for example, titles {A, B} put "Cancel" at index 2.
    buttons.push_back(fnd::L("Cancel"));
    present(title, message, d, buttons);
}

}  // namespace korvane
