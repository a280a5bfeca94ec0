#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace fnd {
class Timer;
}

namespace ui {

// The screen's frames. Layer animations and then display links tick on each one, before the
// host draws it. A host that shows frames drives them (setHostDriven), calling frame() for every
// frame it makes and making frames while wantsFrames() holds. Otherwise a repeating timer on the
// main run loop makes them, 60 a second of the run loop's clock, while anything wants them.
// Main thread only.
class FrameClock {
public:
    static constexpr double kFrameInterval = 1.0 / 60.0;
    // Client orders: the animator first, so display links see this frame's presentation values.
    static constexpr int kAnimatorOrder = 0;
    static constexpr int kDisplayLinkOrder = 100;

    using ClientId = std::uint64_t;
    using Callback = std::function<void(double frameTime)>;

    static FrameClock& shared();

    // Called with each frame's clock time until removed; lower orders first, equal ones in the
    // order added. A client is a request for frames: while there is one, frames come. Removal
    // is safe from inside any callback (a removed client is not called after).
    ClientId addClient(int order, Callback callback);
    void removeClient(ClientId id);
    bool wantsFrames() const { return !clients_.empty(); }
    // Clock time of the frame being made, or of the last one (0 before the first).
    double frameTime() const { return frameTime_; }
    std::uint64_t frameCount() const { return frameCount_; }

    // ---- for hosts ----
    void setHostDriven(bool driven);
    bool isHostDriven() const { return hostDriven_; }
    // One frame at the given clock time: every client, in order. Not re-entered.
    void frame(double time);

private:
    FrameClock() = default;
    void updateTimer();

    struct Client {
        ClientId id;
        int order;
        std::shared_ptr<Callback> callback;
    };
    std::vector<Client> clients_;
    ClientId nextId_ = 1;
    bool hostDriven_ = false;
    bool inFrame_ = false;
    double frameTime_ = 0;
    std::uint64_t frameCount_ = 0;
    std::shared_ptr<fnd::Timer> timer_;
};

}  // namespace ui
