/*
 * Times a span by reading the reference-date clock at start and again at stop. The factories
 * return an owned watch that is already running, so a caller only needs stop and then description.
 */
#include "core/StopWatch.h"

#include "fnd/Date.h"
#include "fnd/Log.h"

namespace korvane {

std::unique_ptr<StopWatch> StopWatch::stopWatch() {
    auto w = std::make_unique<StopWatch>();
    w->start();
    return w;
}

std::unique_ptr<StopWatch> StopWatch::stopWatchWithName(std::string name) {
    auto w = stopWatch();
    w->setName(std::move(name));
    return w;
}

// reset does not restart the clock; start must be called again before stop gives a meaningful
// span.
void StopWatch::reset() { startTime_ = endTime_ = elapsedTime_ = 0; }

void StopWatch::start() { startTime_ = fnd::Date::now().timeIntervalSinceReferenceDate(); }

void StopWatch::stop() {
    endTime_ = fnd::Date::now().timeIntervalSinceReferenceDate();
    elapsedTime_ = endTime_ - startTime_;
}

// Elapsed seconds are shown as milliseconds, so 1.5 s gives "[load] 1500.000 [ms]".
std::string StopWatch::description() const {
    return fnd::format("[%s] %.3f [ms]", name_.c_str(), elapsedTime_ * 1000.0);
}

}  // namespace korvane
