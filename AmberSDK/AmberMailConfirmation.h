#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/AlertView.h"

namespace korvane {

// Asks the user before a mailto: link of an ad's page goes to the mail program: the question
// names the address, and only OK hands the link on. One question at a time: a new link replaces
// the open question, and the question goes with its owner. Main thread only.
class AmberMailConfirmation : public ui::AlertViewDelegate {
public:
    // `beforeOpening` runs just before the link is handed to the platform (the owner tells its
    // listener that the user leaves the application).
    explicit AmberMailConfirmation(std::function<void()> beforeOpening = {});
    ~AmberMailConfirmation() override;
    AmberMailConfirmation(const AmberMailConfirmation&) = delete;
    AmberMailConfirmation& operator=(const AmberMailConfirmation&) = delete;

    // Shows the question for a mailto: URL; anything else is not asked about (false).
    bool ask(const std::string& mailtoURL);
    // Takes the question away unanswered: nothing opens.
    void dismiss();
    bool isAsking() const { return alert_ && alert_->isVisible(); }
    const std::shared_ptr<ui::AlertView>& alert() const { return alert_; }

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;

private:
    std::function<void()> beforeOpening_;
    std::shared_ptr<ui::AlertView> alert_;
    std::optional<std::string> pending_;
};

}  // namespace korvane
