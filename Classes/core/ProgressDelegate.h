#pragma once
#include <string>

namespace korvane {

// Receives the progress of a long operation (clearing caches, generating caches). Every call
// arrives on the main thread. All operations are optional: the defaults do nothing.
class ProgressDelegate {
public:
    virtual ~ProgressDelegate() = default;
    virtual void didStart() {}
    // progress runs from 0 to 1.
    virtual void updateWithTitle(const std::string& title, const std::string& detail, float progress) {
        (void)title;
        (void)detail;
        (void)progress;
    }
    virtual void didFinish() {}
};

}  // namespace korvane
