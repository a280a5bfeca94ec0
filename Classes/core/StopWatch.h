/*
 * Declares a stopwatch that keeps raw start and end readings in seconds and the span between them.
 * Only stop updates that span, and the name is used only by the description text.
 */
#pragma once
#include <memory>
#include <string>

namespace korvane {

// Elapsed-time measurement in seconds on the reference-date clock.
class StopWatch {
public:
    static std::unique_ptr<StopWatch> stopWatch();
    static std::unique_ptr<StopWatch> stopWatchWithName(std::string name);

    void reset();
    void start();
    void stop();
    std::string description() const;  // "[name] 12.345 [ms]"

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    double startTime() const { return startTime_; }
    double endTime() const { return endTime_; }
    double elapsedTime() const { return elapsedTime_; }

private:
    std::string name_;
    // All three readings start at zero, so elapsedTime reads 0 until the first stop.
    double startTime_ = 0, endTime_ = 0, elapsedTime_ = 0;
};

}  // namespace korvane
