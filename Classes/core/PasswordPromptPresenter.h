#pragma once
#include <functional>
#include <memory>
#include <string>

namespace korvane {

// How a password prompt was answered: the typed password matched the digest stored under the
// prompt's settings key, did not match, or the prompt was cancelled (its Cancel button, the
// application resigning active, or its owner closing it).
enum class PasswordPromptAnswer { Successed, Failed, Canceled };

// What a password prompt is made with.
struct PasswordPromptRequest {
    std::string title;
    std::string passwordPrefKey;  // the settings key whose stored digest the password must match
    std::string identifier;       // lets an owner with several prompts tell them apart
};

// A password prompt on screen, as its owner holds it.
class PasswordPromptHandle {
public:
    virtual ~PasswordPromptHandle() = default;
    // Closes the prompt; a prompt that has not answered yet answers Canceled.
    virtual void cancel() = 0;
};

// Shows password prompts for the password lock and the start-up password. A prompt answers at
// most once, on the main thread, never from inside showPasswordPrompt. The dialogs install the
// drawn password prompt (setPasswordPromptPresenter); while none is installed every prompt
// answers Canceled on the next run-loop turn, so nothing locked opens without its password.
using PasswordPromptAnswerHandler = std::function<void(PasswordPromptAnswer)>;
using PasswordPromptPresenter = std::function<std::shared_ptr<PasswordPromptHandle>(
    const PasswordPromptRequest& request, PasswordPromptAnswerHandler answer)>;

std::shared_ptr<PasswordPromptHandle> showPasswordPrompt(const PasswordPromptRequest& request,
                                                         PasswordPromptAnswerHandler answer);
// Null restores the built-in presenter. Main thread only.
void setPasswordPromptPresenter(PasswordPromptPresenter presenter);

}  // namespace korvane
