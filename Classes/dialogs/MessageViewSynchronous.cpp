/*
 * Blocks a background thread until the user answers an alert shown on the main thread. Each show()
 * posts a choice alert to the main run loop and waits on a fresh shared Answer. The alert's
 * callbacks fill it under its mutex and wake the waiter.
 */
#include "dialogs/MessageViewSynchronous.h"

#include "dialogs/AlertUtils.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"

namespace korvane {

MessageViewSynchronous::MessageViewSynchronous(std::string title, std::string message, std::vector<std::string> buttons)
    : title_(std::move(title)), message_(std::move(message)), buttons_(std::move(buttons)),
      answer_(std::make_shared<Answer>()) {}

void MessageViewSynchronous::show() {
    // Each show gets its own answer, so a late close from an earlier alert writes only to the
    // answer it captured.
    auto answer = std::make_shared<Answer>();
    answer_ = answer;
    // The alert runs on the main thread, so waiting there could never end; the call returns at
    // once as cancelled.
    if (fnd::RunLoop::isMainThread()) {
#ifndef NDEBUG
        KV_ASSERT(false, "MessageViewSynchronous::show on the main thread would wait for itself");
#endif
        fnd::logLine("MessageViewSynchronous: shown on the main thread; answered as cancelled");
        answer->canceled = true;
        answer->dialogDidClose = true;
        return;
    }
    auto close = [answer](int index, bool canceled) {
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->selectedButtonIndex = index;
        answer->canceled = canceled;
        answer->dialogDidClose = true;
        answer->condition.notify_all();
    };
    // The texts are copied into the task, since it runs later on another thread.
    fnd::RunLoop::main().post([title = title_, message = message_, buttons = buttons_, close] {
        showChoiceAlert(
            title, message, buttons, [close](int index, const std::any&) { close(index, false); },
            [close] { close(-1, true); });
    });
    std::unique_lock<std::mutex> lock(answer->mutex);
    // The predicate guards against spurious wake-ups and against a close that lands before the
    // wait starts.
    answer->condition.wait(lock, [&] { return answer->dialogDidClose; });
}

// Reads under the same mutex the main thread writes with.
int MessageViewSynchronous::selectedButtonIndex() const {
    std::lock_guard<std::mutex> lock(answer_->mutex);
    return answer_->selectedButtonIndex;
}

bool MessageViewSynchronous::canceled() const {
    std::lock_guard<std::mutex> lock(answer_->mutex);
    return answer_->canceled;
}

}  // namespace korvane
