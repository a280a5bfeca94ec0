/*
 * Implements the real and manual clocks and the process-wide shared clock. Readers copy the shared
 * pointer under a lock. Every change to a ManualClock, and every swap of the shared clock, wakes
 * the waiting run loops through notifyClockChanged.
 */
#include "fnd/Clock.h"

#include <chrono>
#include <cmath>

namespace fnd {

Clock::~Clock() = default;

double RealClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::advance(double seconds) {
    // This test also rejects NaN, because every comparison with NaN is false; a zero step is
    // dropped as well and wakes nothing.
    if (!(seconds > 0)) return;
    {
        std::lock_guard lock(mutex_);
        now_ += seconds;
    }
    // The notification runs after the lock is released, so a woken loop can call now() without
    // waiting on this mutex.
    notifyClockChanged();
}

void ManualClock::set(double seconds) {
    if (std::isnan(seconds)) return;
    {
        std::lock_guard lock(mutex_);
        now_ = seconds;
    }
    notifyClockChanged();
}

namespace {
struct Shared {
    std::mutex mutex;
    std::shared_ptr<Clock> clock;
};
Shared& shared() {
    static Shared* s = new Shared;  // alive until exit: loops on other threads may still read it
    return *s;
}
}  // namespace

std::shared_ptr<Clock> sharedClock() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.clock) s.clock = std::make_shared<RealClock>();
    return s.clock;
}

void setSharedClock(std::shared_ptr<Clock> clock) {
    Shared& s = shared();
    std::shared_ptr<Clock> old;
    {
        std::lock_guard lock(s.mutex);
        // The old clock is held in old, so it is released only when the function returns, outside
        // the lock.
        old = std::move(s.clock);
        s.clock = clock ? std::move(clock) : std::make_shared<RealClock>();
    }
    notifyClockChanged();
}

}  // namespace fnd
