/*
 * Tracks network reachability for one process-wide checker by polling on the main run loop.
 * Starting arms a repeating timer plus an immediate poll. Each poll passes only a change of flags
 * to setNetworkTypeFromFlags, which counts it and maps the flags to the type that
 * networkTypeString turns into a short code.
 */
#include "TealNetworkChecker.h"

#include "fnd/RunLoop.h"
#include "net/Interfaces.h"

namespace korvane {

TealNetworkChecker& TealNetworkChecker::sharedChecker() {
    // A function-local static is initialised once, so the first caller creates and enables the
    // checker.
    static TealNetworkChecker* checker = [] {
        auto* c = new TealNetworkChecker();  // lives for the whole process
        c->setEnabled(true);
        return c;
    }();
    return *checker;
}

void TealNetworkChecker::setEnabled(bool enabled) {
    if (enabled == isEnabled()) return;
    if (enabled)
        startNetworkChecking();
    else
        stopNetworkChecking();
}

void TealNetworkChecker::startNetworkChecking() {
    networkType_ = kNotChecking;
    if (watching_) return;
    watching_ = true;
    // Clearing the last flags makes the first poll after a start always report, even if
    // reachability matches what was seen before the stop.
    lastFlags_.reset();
    // The first look comes on the next turn of the main loop, like a reachability callback;
    // after that only changes are reported.
    auto poller = fnd::Timer::make(kPollInterval, true, [this](fnd::Timer&) { poll(); });
    timer_ = poller;
    fnd::RunLoop::main().addTimer(poller);
    fnd::RunLoop::main().performAfterDelay(this, "poll", 0, [this] { poll(); });
}

void TealNetworkChecker::stopNetworkChecking() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    fnd::RunLoop::main().cancelPerformRequests(this, "poll");
    watching_ = false;
    networkType_ = kNotChecking;
}

void TealNetworkChecker::poll() {
    if (!watching_) return;
    std::uint32_t flags = net::isNetworkReachable() ? kFlagReachable : 0;
    // Unchanged flags return early, so changeCount counts only real transitions.
    if (lastFlags_ == flags) return;
    lastFlags_ = flags;
    setNetworkTypeFromFlags(flags);
}

void TealNetworkChecker::setNetworkTypeFromFlags(std::uint32_t flags) {
    ++changeCount_;
    if (!(flags & kFlagReachable))
        networkType_ = kNotReachable;
    else
        networkType_ = (flags & kFlagIsCellular) ? kCellular : kReachable;
}

std::optional<std::string> TealNetworkChecker::networkTypeString() const {
    switch (networkType_) {
        case kReachable: return std::string("wi");
        case kCellular: return std::string("ed");
        default: return std::nullopt;
    }
}

}  // namespace korvane
