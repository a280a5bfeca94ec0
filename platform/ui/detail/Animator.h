#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fnd/RunLoop.h"

namespace ui {
class Layer;
}

namespace ui::detail {

// Drives layer animations on the screen's frames (FrameClock), asked for while any layer has
// animations: starts them (did-start callbacks), and finishes them (removing those that ask for
// it, then the did-stop callbacks in the order they ended).
class Animator {
public:
    static Animator& shared();

    double now() const;
    void watch(const std::shared_ptr<Layer>& layer);
    // One step at the current clock time (each frame calls this; tests may too).
    void tick();
    // A did-stop call for an animation that was removed early, delivered on the next turn.
    // Calls for the next run-loop turn (did-stop of animations removed early, blocks that
    // animated nothing); reset() drops those not yet made.
    void deferStop(std::function<void()> call);
    bool isRunning() const { return client_ != 0; }
    // Forgets every watched layer and stops asking for frames.
    void reset();

private:
    void ensureFrames();
    void stopFrames();
    std::vector<std::weak_ptr<Layer>> layers_;
    std::uint64_t client_ = 0;  // the frame clock's, while frames are wanted
    bool ticking_ = false;
    std::vector<std::function<void()>> deferred_;
    bool drainPosted_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace ui::detail
