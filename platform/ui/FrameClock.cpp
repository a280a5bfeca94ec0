/*
 * Keeps a list of frame callbacks sorted by order and calls them all on each frame, whether
 * frame() is invoked by the host or by the clock's own main-run-loop timer. updateTimer runs after
 * every change to the client list or to host driving. It keeps a timer exactly while frames are
 * not host driven and at least one client exists.
 */
#include "ui/FrameClock.h"

#include <algorithm>

#include "fnd/Clock.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"

namespace ui {

FrameClock& FrameClock::shared() {
    static FrameClock* clock = new FrameClock();  // alive until exit: timers may hold it
    return *clock;
}

FrameClock::ClientId FrameClock::addClient(int order, Callback callback) {
    KV_ASSERT(fnd::RunLoop::isMainThread(), "frames are the main thread's");
    ClientId id = nextId_++;
    // An empty callback still uses up an id but is never stored, so removing that id does nothing.
    if (!callback) return id;
    // upper_bound places the new client after all clients with the same order; with orders 0, 100,
    // 100, another 100 goes to the end.
    auto at = std::upper_bound(clients_.begin(), clients_.end(), order,
                               [](int o, const Client& c) { return o < c.order; });
    clients_.insert(at, Client{id, order, std::make_shared<Callback>(std::move(callback))});
    updateTimer();
    return id;
}

void FrameClock::removeClient(ClientId id) {
    auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.id == id; });
    if (it == clients_.end()) return;
    std::shared_ptr<Callback> dropped = std::move(it->callback);  // may be running: kept alive
    clients_.erase(it);
    updateTimer();
}

void FrameClock::setHostDriven(bool driven) {
    hostDriven_ = driven;
    updateTimer();
}

void FrameClock::updateTimer() {
    bool want = !hostDriven_ && !clients_.empty();
    if (want == (timer_ != nullptr)) return;
    if (!want) {
        timer_->invalidate();
        timer_.reset();
        return;
    }
    // The timer captures this, which stays valid because the shared clock is never destroyed.
    timer_ = fnd::Timer::make(kFrameInterval, true, [this](fnd::Timer&) { frame(fnd::sharedClock()->now()); });
    fnd::RunLoop::main().addTimer(timer_);
}

void FrameClock::frame(double time) {
    // A nested call from inside a callback is dropped rather than run as a second frame.
    if (inFrame_) return;
    inFrame_ = true;
    frameTime_ = time;
    ++frameCount_;
    std::vector<std::pair<ClientId, std::shared_ptr<Callback>>> due;
    // A snapshot: clients added during this frame wait for the next one, and each callback stays
    // alive here even if it is removed meanwhile.
    for (const auto& c : clients_) due.emplace_back(c.id, c.callback);
    for (auto& [id, cb] : due) {
        // Removed by an earlier client of this frame.
        const ClientId wanted = id;
        bool live = std::any_of(clients_.begin(), clients_.end(), [wanted](const Client& c) { return c.id == wanted; });
        if (!live) continue;
        // A callback that throws a std::exception is logged, so later clients still run and
        // inFrame_ is still cleared.
        try {
            (*cb)(time);
        } catch (const std::exception& e) {
            fnd::logLine(fnd::format("FrameClock: a frame callback threw an exception: %s", e.what()));
        }
    }
    inFrame_ = false;
}

}  // namespace ui
