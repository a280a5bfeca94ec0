#include "ui/DisplayLink.h"

#include "fnd/Clock.h"
#include "fnd/RunLoop.h"

namespace ui {

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    return std::make_shared<DisplayLink>(Private{}, std::move(callback));
}

DisplayLink::~DisplayLink() {
    if (timer_) timer_->invalidate();
}

void DisplayLink::addToCurrentRunLoop() {
    if (!valid_ || timer_) return;
    // Dropping the last reference to the link invalidates the timer (see the destructor).
    timer_ = fnd::Timer::scheduled(kFrameDuration, true, [this](fnd::Timer&) {
        timestamp_ = fnd::sharedClock()->now();
        if (paused_ || !callback_) return;
        if (++skipped_ < frameInterval_) return;
        skipped_ = 0;
        Callback keep = callback_;  // the callback may invalidate the link
        keep(*this);
    });
}

void DisplayLink::invalidate() {
    valid_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    callback_ = nullptr;
}

}  // namespace ui
