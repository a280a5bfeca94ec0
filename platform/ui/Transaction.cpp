/*
 * Keeps a per-thread stack of transaction settings. begin pushes a copy of the innermost entry (or
 * the defaults), commit pops it, and every getter and setter works on the innermost entry.
 */
#include "ui/Transaction.h"

#include <vector>

namespace ui {

namespace {

struct Settings {
    bool disableActions = false;
    double duration = 0.25;
    TimingFunction timing{TimingFunction::Name::Default};
};

std::vector<Settings>& stack() {
    static thread_local std::vector<Settings> s;
    return s;
}

// Outside any transaction the setters write to a scratch copy that is reset on each call, so a
// setting made there does not stick.
Settings& top() {
    static thread_local Settings outside;
    auto& s = stack();
    if (s.empty()) {
        outside = Settings();  // outside any transaction the defaults hold
        return outside;
    }
    return s.back();
}

}  // namespace

void Transaction::begin() {
    auto& s = stack();
    s.push_back(s.empty() ? Settings() : s.back());
}

void Transaction::commit() {
    auto& s = stack();
    if (!s.empty()) s.pop_back();
}

bool Transaction::disableActions() { return top().disableActions; }
void Transaction::setDisableActions(bool disable) { top().disableActions = disable; }
double Transaction::animationDuration() { return top().duration; }
void Transaction::setAnimationDuration(double seconds) {
    // A negative duration leaves the previous value in place.
    if (seconds >= 0) top().duration = seconds;
}
TimingFunction Transaction::animationTimingFunction() { return top().timing; }
void Transaction::setAnimationTimingFunction(const TimingFunction& f) { top().timing = f; }
void Transaction::reset() { stack().clear(); }

}  // namespace ui
