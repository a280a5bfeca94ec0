/*
 * Turns the generic text prompt into a password check. The view is its own text-prompt delegate:
 * on OK it compares the text with the stored password through SecurityManager, then reports
 * success, failure or cancel to a separate password delegate. The anonymous DrawnPasswordPrompt
 * wraps one such view for the password lock and turns those three callbacks into one call of a
 * stored handler. drawnPasswordPromptPresenter() creates the prompt, shows it and returns it as a
 * cancellable handle.
 */
#include "dialogs/PasswordPromptView.h"

#include "core/SecurityManager.h"

namespace korvane {

PasswordPromptView::PasswordPromptView(const std::string& title, PasswordPromptViewDelegate* delegate,
                                       const std::string& passwordPrefKey, const std::string& identifier)
    : TextPromptView(title, nullptr, identifier), passwordDelegate_(delegate), passwordPrefKey_(passwordPrefKey) {
    // The base is built without a delegate; the view then routes its own OK and Cancel through the
    // overrides below.
    setPromptDelegate(this);
    inputTextField().setSecureTextEntry(true);
}

void PasswordPromptView::textPromptViewOK(TextPromptView&, const std::string& text) {
    // The comparison runs even when there is no delegate; its result is then simply dropped.
    bool matches = SecurityManager::isEqualToPassword(passwordPrefKey_, text);
    if (!passwordDelegate_) return;
    if (matches)
        passwordDelegate_->passwordPromptViewSuccessed(*this);
    else
        passwordDelegate_->passwordPromptViewFailed(*this);
}

void PasswordPromptView::textPromptViewCancel(TextPromptView&) {
    if (passwordDelegate_) passwordDelegate_->passwordPromptViewCanceled(*this);
}

namespace {

// The password lock's handle on a drawn prompt: passes its one answer on, and closes it when
// the lock cancels. Dropping the handle leaves the prompt answering nobody.
class DrawnPasswordPrompt : public PasswordPromptHandle,
                            public PasswordPromptViewDelegate,
                            public std::enable_shared_from_this<DrawnPasswordPrompt> {
public:
    DrawnPasswordPrompt(const PasswordPromptRequest& request, PasswordPromptAnswerHandler answer)
        : answer_(std::move(answer)),
          prompt_(std::make_shared<PasswordPromptView>(request.title, this, request.passwordPrefKey,
                                                       request.identifier)) {}
    // Detaches the view, so any callback that arrives after this handle is gone reaches nobody.
    ~DrawnPasswordPrompt() override { prompt_->setDelegatePasswordPromptView(nullptr); }

    void show() { prompt_->show(); }
    void cancel() override {
        // Keeps this handle alive while the prompt closes, in case closing reports back to a
        // receiver that drops the handle.
        auto keep = shared_from_this();
        // After an answer has been delivered, answer_ is empty, so a later cancel does not close
        // the prompt again.
        if (answer_) prompt_->cancel();
        answer_ = nullptr;
    }
    void passwordPromptViewSuccessed(PasswordPromptView&) override { deliver(PasswordPromptAnswer::Successed); }
    void passwordPromptViewFailed(PasswordPromptView&) override { deliver(PasswordPromptAnswer::Failed); }
    void passwordPromptViewCanceled(PasswordPromptView&) override { deliver(PasswordPromptAnswer::Canceled); }

private:
    void deliver(PasswordPromptAnswer a) {
        // The receiver may drop this handle while it hears the answer.
        auto keep = shared_from_this();
        // Moving the handler out before calling it means a second callback finds it empty, so at
        // most one answer is delivered.
        auto answer = std::move(answer_);
        answer_ = nullptr;
        if (answer) answer(a);
    }

    PasswordPromptAnswerHandler answer_;
    std::shared_ptr<PasswordPromptView> prompt_;
};

}  // namespace

PasswordPromptPresenter drawnPasswordPromptPresenter() {
    return [](const PasswordPromptRequest& request, PasswordPromptAnswerHandler answer) {
        // Shared ownership is required so that shared_from_this works in cancel and deliver; the
        // returned handle is what keeps the prompt alive.
        auto prompt = std::make_shared<DrawnPasswordPrompt>(request, std::move(answer));
        prompt->show();
        return std::static_pointer_cast<PasswordPromptHandle>(prompt);
    };
}

}  // namespace korvane
