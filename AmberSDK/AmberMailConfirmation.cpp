/*
 * Keeps at most one open alert, together with the mailto: link it asks about. A click or a
 * dismissal clears both before anything else, so a click from an older alert opens nothing. Only a
 * button other than cancel opens the link, and beforeOpening runs just before it does.
 */
#include "AmberMailConfirmation.h"

#include "fnd/Localization.h"
#include "fnd/Strings.h"
#include "ui/Application.h"

namespace korvane {

AmberMailConfirmation::AmberMailConfirmation(std::function<void()> beforeOpening)
    : beforeOpening_(std::move(beforeOpening)) {}

AmberMailConfirmation::~AmberMailConfirmation() { dismiss(); }

bool AmberMailConfirmation::ask(const std::string& mailtoURL) {
    // The prefix is matched without case, so "MAILTO:" is asked about too.
    if (!fnd::hasPrefixIgnoringCase(mailtoURL, "mailto:")) return false;
    // Any earlier question is taken away unanswered.
    dismiss();
    pending_ = mailtoURL;
    std::string address = mailtoURL.substr(7);
    if (auto q = address.find('?'); q != std::string::npos) address.resize(q);
    alert_ = std::make_shared<ui::AlertView>(fnd::L("Write an E-mail?"),
                                             fnd::percentUnescape(address).value_or(address), this, fnd::L("Cancel"));
    alert_->addButtonWithTitle(fnd::L("OK"));
    alert_->show();
    return true;
}

void AmberMailConfirmation::dismiss() {
    pending_.reset();
    if (!alert_) return;
    auto alert = std::move(alert_);
    // The delegate is cleared before the dismissal, so dismissing cannot call back into this
    // object.
    alert->setDelegate(nullptr);
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
}

void AmberMailConfirmation::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) {
    // Clicks from any alert other than the current one are ignored.
    if (&alert != alert_.get()) return;
    std::optional<std::string> mail = std::move(pending_);
    pending_.reset();
    alert.setDelegate(nullptr);
    alert_.reset();
    // The cancel button, or no pending link, opens nothing.
    if (index == alert.cancelButtonIndex() || !mail) return;
    if (beforeOpening_) beforeOpening_();
    ui::Application::shared().openURL(*mail);
}

}  // namespace korvane
