#pragma once
#include <memory>
#include <string>

#include "core/PasswordPromptPresenter.h"
#include "dialogs/TextPromptView.h"

namespace korvane {

class PasswordPromptView;

// How a password prompt was answered. The defaults do nothing.
class PasswordPromptViewDelegate {
public:
    virtual ~PasswordPromptViewDelegate() = default;
    virtual void passwordPromptViewSuccessed(PasswordPromptView& prompt) { (void)prompt; }
    virtual void passwordPromptViewFailed(PasswordPromptView& prompt) { (void)prompt; }
    virtual void passwordPromptViewCanceled(PasswordPromptView& prompt) { (void)prompt; }
};

// A text prompt with secure entry that checks the typed password itself against the digest
// stored in the settings under its key, and tells its owner whether it matched (or that it was
// cancelled). The prompt closes after every answer; asking again is the owner's choice. The
// typed text goes nowhere but into the comparison. Main thread only.
class PasswordPromptView : public TextPromptView, public TextPromptViewDelegate {
public:
    PasswordPromptView(const std::string& title, PasswordPromptViewDelegate* delegate,
                       const std::string& passwordPrefKey, const std::string& identifier);

    PasswordPromptViewDelegate* delegatePasswordPromptView() const { return passwordDelegate_; }
    void setDelegatePasswordPromptView(PasswordPromptViewDelegate* d) { passwordDelegate_ = d; }  // not owned
    const std::string& passwordPrefKey() const { return passwordPrefKey_; }
    void setPasswordPrefKey(std::string key) { passwordPrefKey_ = std::move(key); }

    void textPromptViewOK(TextPromptView& prompt, const std::string& text) override;
    void textPromptViewCancel(TextPromptView& prompt) override;

private:
    PasswordPromptViewDelegate* passwordDelegate_ = nullptr;
    std::string passwordPrefKey_;
};

// Shows the password lock's prompts as drawn password prompts (for setPasswordPromptPresenter).
PasswordPromptPresenter drawnPasswordPromptPresenter();

}  // namespace korvane
