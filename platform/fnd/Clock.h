#pragma once
#include <memory>
#include <mutex>

namespace fnd {

// Monotonic time in seconds. Run loops, timers and animations read the process-wide shared
// clock, so a test can install a ManualClock and drive time without sleeping.
class Clock {
public:
    virtual ~Clock();
    virtual double now() const = 0;
    // False for a clock that only moves when told to: a loop waiting on it then sleeps until
    // the clock changes instead of for a stretch of real time.
    virtual bool advancesByItself() const { return true; }
};

// std::chrono::steady_clock.
class RealClock : public Clock {
public:
    double now() const override;
};

// Time that moves only when a test says so. Thread-safe; every change wakes the run loops,
// so one thread may advance the clock while another thread's loop waits on it.
class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 0.0) : now_(start) {}
    double now() const override;
    bool advancesByItself() const override { return false; }
    void advance(double seconds);  // negative or NaN is ignored: the clock never runs backwards here
    void set(double seconds);      // any value, also backwards (for tests of clock oddities)

private:
    mutable std::mutex mutex_;
    double now_;
};

// The clock the run loops read. The first use makes a RealClock; passing nullptr restores one.
// Install a different clock before scheduling timers: fire dates are times of the clock that
// was shared when they were scheduled.
std::shared_ptr<Clock> sharedClock();
void setSharedClock(std::shared_ptr<Clock> clock);

// Wakes every waiting run loop so it re-reads the clock. ManualClock calls it on each change;
// another clock that jumps should call it too.
void notifyClockChanged();

}  // namespace fnd
