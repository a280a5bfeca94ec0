#pragma once
#include <functional>
#include <memory>

namespace fnd {
class Timer;
}

namespace ui {

// Calls back once per display frame (60 per second of the run loop's clock) on the run loop it
// was added to, until invalidated.
class DisplayLink {
public:
    using Callback = std::function<void(DisplayLink&)>;
    static constexpr double kFrameDuration = 1.0 / 60.0;

    static std::shared_ptr<DisplayLink> create(Callback callback);
    ~DisplayLink();

    // Starts the callbacks on the current thread's run loop.
    void addToCurrentRunLoop();
    // Stops for good and drops the callback.
    void invalidate();
    bool isValid() const { return valid_; }
    bool isPaused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }
    // Frames per callback (1: every frame).
    int frameInterval() const { return frameInterval_; }
    void setFrameInterval(int n) { frameInterval_ = n < 1 ? 1 : n; }
    // Clock time of the frame being called back for, and of one frame.
    double timestamp() const { return timestamp_; }
    double duration() const { return kFrameDuration * frameInterval_; }

    struct Private {};
    DisplayLink(Private, Callback callback) : callback_(std::move(callback)) {}

private:
    Callback callback_;
    std::shared_ptr<fnd::Timer> timer_;
    bool valid_ = true;
    bool paused_ = false;
    int frameInterval_ = 1;
    int skipped_ = 0;
    double timestamp_ = 0;
};

}  // namespace ui
