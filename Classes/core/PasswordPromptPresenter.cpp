/*
 * Hands each password prompt to the installed presenter or, when none is installed, to a prompt
 * that answers Canceled on a later main run-loop turn. The presenter lives in one process-wide
 * function slot that is never destroyed and that setPasswordPromptPresenter overwrites.
 */
#include "core/PasswordPromptPresenter.h"

#include "fnd/RunLoop.h"

namespace korvane {

namespace {

// Stands in while no prompt can be drawn: nobody can type a password, so it is cancelled.
class UnansweredPrompt : public PasswordPromptHandle, public std::enable_shared_from_this<UnansweredPrompt> {
public:
    explicit UnansweredPrompt(PasswordPromptAnswerHandler answer) : answer_(std::move(answer)) {}
    void start() {
        // The posted task holds a shared pointer, so the prompt lives until it has answered even
        // if its owner drops the handle; posting instead of cancelling here keeps the answer out
        // of showPasswordPrompt.
        fnd::RunLoop::main().post([self = shared_from_this()] { self->cancel(); });
    }
    void cancel() override {
        // The handler is moved out and cleared before it is called, so whichever of the owner's
        // cancel and the posted cancel comes second finds nothing and the prompt answers once.
        auto answer = std::move(answer_);
        answer_ = nullptr;
        if (answer) answer(PasswordPromptAnswer::Canceled);
    }

private:
    PasswordPromptAnswerHandler answer_;
};

PasswordPromptPresenter& installedPresenter() {
    static auto* presenter = new PasswordPromptPresenter;
    return *presenter;
}

}  // namespace

std::shared_ptr<PasswordPromptHandle> showPasswordPrompt(const PasswordPromptRequest& request,
                                                         PasswordPromptAnswerHandler answer) {
    // An empty function tests false, so a null set through setPasswordPromptPresenter falls
    // through to the cancelling prompt.
    if (const auto& presenter = installedPresenter()) return presenter(request, std::move(answer));
    auto prompt = std::make_shared<UnansweredPrompt>(std::move(answer));
    prompt->start();
    return prompt;
}

void setPasswordPromptPresenter(PasswordPromptPresenter presenter) { installedPresenter() = std::move(presenter); }

}  // namespace korvane
