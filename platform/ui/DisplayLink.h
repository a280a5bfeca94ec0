#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace fnd {
class RunLoop;
class Timer;
}

namespace ui {

// Calls back once per screen frame until invalidated. On the main run loop the frames are the
// host's (FrameClock): the callback comes after the frame's animation step, before the frame is
// drawn. A link added to another thread's loop ticks on a timer of that loop, 60 a second of the
// run loop's clock. The link is held by its owner only: one dropped is never called again.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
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
    // A paused link asks for no frames.
    void setPaused(bool paused);
    // Frames per callback (1: every frame).
    int frameInterval() const { return frameInterval_; }
    void setFrameInterval(int n) { frameInterval_ = n < 1 ? 1 : n; }
    // Clock time of the frame being called back for, and of one frame.
    double timestamp() const { return timestamp_; }
    double duration() const { return kFrameDuration * frameInterval_; }

    struct Private {};
    DisplayLink(Private, Callback callback) : callback_(std::move(callback)) {}

private:
    void onFrame(double time);
    void startTicking();
    void stopTicking();

    Callback callback_;
    bool added_ = false;
    bool onMainLoop_ = false;
    std::uint64_t client_ = 0;           // on the main loop: the frame clock's
    std::shared_ptr<fnd::Timer> timer_;  // on another loop
    bool valid_ = true;
    bool paused_ = false;
    int frameInterval_ = 1;
    int skipped_ = 0;
    double timestamp_ = 0;
};

}  // namespace ui
