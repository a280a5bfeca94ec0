/*
 * Reads the current date from the test hook when one is set; otherwise it takes system time in
 * whole microseconds and converts it from Unix seconds.
 */
#include "fnd/Date.h"

#include <atomic>
#include <chrono>

namespace fnd {

namespace {
std::atomic<Date::NowFunction> gNow{nullptr};
}

Date Date::now() {
    if (auto fn = gNow.load()) return Date(fn());
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return fromUnix(static_cast<double>(us) / 1e6);
}

double Date::timeIntervalSinceNow() const { return ref_ - now().ref_; }

void Date::setNowFunctionForTesting(NowFunction fn) { gNow.store(fn); }

}  // namespace fnd
