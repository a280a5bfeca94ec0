#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvane {

// A choice dialog a background thread waits on: show() has the main thread put up an alert with
// one button per title and "Cancel" last, and returns once the user has chosen. The answer is
// handed over under a lock; an answer that comes after the waiting object is gone is dropped.
// Owned by the caller.
class MessageViewSynchronous {
public:
    MessageViewSynchronous(std::string title, std::string message, std::vector<std::string> buttons);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& buttons() const { return buttons_; }

    // Background threads only. The main thread would wait for itself: there the call is refused
    // (an assertion in debug builds; in release builds it answers at once as cancelled).
    void show();
    // The chosen title's index, or -1 after Cancel.
    int selectedButtonIndex() const;
    bool canceled() const;

private:
    // What the main thread hands to the waiting one.
    struct Answer {
        std::mutex mutex;
        std::condition_variable condition;
        bool dialogDidClose = false;
        int selectedButtonIndex = -1;
        bool canceled = false;
    };

    std::string title_;
    std::string message_;
    std::vector<std::string> buttons_;
    std::shared_ptr<Answer> answer_;
};

}  // namespace korvane
