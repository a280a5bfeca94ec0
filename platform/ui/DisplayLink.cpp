/*
 * Drives a per-frame callback either from the shared FrameClock, when the link was added on the
 * main thread, or from a repeating timer on the adding thread's run loop. create builds the only
 * kind of instance, a shared one, which both tick paths reach through weak pointers. Pausing,
 * invalidating and destruction all stop the ticking source.
 */
#include "ui/DisplayLink.h"

#include "fnd/Clock.h"
#include "fnd/RunLoop.h"
#include "ui/FrameClock.h"

namespace ui {

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    return std::make_shared<DisplayLink>(Private{}, std::move(callback));
}

DisplayLink::~DisplayLink() { stopTicking(); }

void DisplayLink::addToCurrentRunLoop() {
    if (!valid_ || added_) return;
    added_ = true;
    // Decided once, when added; every later start uses the source chosen here.
    onMainLoop_ = fnd::RunLoop::isMainThread();
    if (!paused_) startTicking();
}

void DisplayLink::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    if (!added_ || !valid_) return;
    if (paused)
        stopTicking();
    else
        startTicking();
}

void DisplayLink::startTicking() {
    // Weakly held: a link its owner dropped is not called, whatever is pending.
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    if (onMainLoop_) {
        if (client_) return;
        client_ = FrameClock::shared().addClient(FrameClock::kDisplayLinkOrder, [weak](double time) {
            if (auto self = weak.lock()) self->onFrame(time);
        });
        return;
    }
    if (timer_) return;
    timer_ = fnd::Timer::scheduled(kFrameDuration, true, [weak](fnd::Timer&) {
        if (auto self = weak.lock()) self->onFrame(fnd::sharedClock()->now());
    });
}

void DisplayLink::stopTicking() {
    if (client_) FrameClock::shared().removeClient(client_);
    client_ = 0;
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void DisplayLink::onFrame(double time) {
    timestamp_ = time;
    if (paused_ || !callback_) return;
    // With frameInterval 3, the counter reaches 1 and 2 without a call, and the third frame calls
    // back and resets it. The timestamp above changes on every frame, including skipped or paused
    // ones.
    if (++skipped_ < frameInterval_) return;
    skipped_ = 0;
    auto keep = shared_from_this();  // the callback may drop the owner's reference
    Callback cb = callback_;          // and invalidate the link
    cb(*this);
}

void DisplayLink::invalidate() {
    valid_ = false;
    stopTicking();
    callback_ = nullptr;
}

}  // namespace ui
