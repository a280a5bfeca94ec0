#pragma once
#include <string>

#include "dialogs/DrawnAlertView.h"
#include "dialogs/TextPromptViewDelegate.h"
#include "ui/TextField.h"

namespace korvane {

// Asks for one line of text: a drawn alert with a text field and the buttons "Cancel" (index 0)
// and "OK" (index 1), shown with the keyboard up. The return key counts as OK, also for an empty
// field. It answers once: OK with the text, or cancel. The identifier tells an owner's prompts
// apart. The owner may drop the prompt after show(); the delegate is not owned. Main thread only.
class TextPromptView : public DrawnAlertView, public DrawnAlertViewDelegate, public ui::TextFieldDelegate {
public:
    TextPromptView(const std::string& title, TextPromptViewDelegate* delegate, const std::string& identifier);

    TextPromptViewDelegate* promptDelegate() const { return promptDelegate_; }
    void setPromptDelegate(TextPromptViewDelegate* delegate) { promptDelegate_ = delegate; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    // Tells the delegate of a cancel and closes the prompt (animated).
    void cancel();

    // ---- the alert's and the field's calls ----
    void alertViewClickedButtonAtIndex(DrawnAlertView& alert, int index) override;
    void alertViewCancel(DrawnAlertView& alert) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    TextPromptViewDelegate* promptDelegate_ = nullptr;
    std::string identifier_;
};

}  // namespace korvane
