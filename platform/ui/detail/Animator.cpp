/*
 * A single Animator holds weak references to layers with animations. While any layer is watched,
 * it also holds a frame clock client whose callback runs tick. Each tick marks entries started or
 * ended against the clock and drops layers with nothing left to run. It then makes the did-start
 * and did-stop callbacks in time order. deferStop batches calls into one run-loop post, which
 * reset cancels by raising the generation.
 */
#include "ui/detail/Animator.h"

#include <algorithm>
#include <cmath>

#include "fnd/Clock.h"
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"

namespace ui::detail {

Animator& Animator::shared() {
    static Animator* a = new Animator;  // alive until exit: layers dying late still report
    return *a;
}

double Animator::now() const { return fnd::sharedClock()->now(); }

void Animator::watch(const std::shared_ptr<Layer>& layer) {
    // A layer already watched is not added twice, but frames are still requested in case they had
    // stopped.
    for (const auto& w : layers_)
        if (w.lock() == layer) {
            ensureFrames();
            return;
        }
    layers_.push_back(layer);
    ensureFrames();
}

void Animator::ensureFrames() {
    if (client_) return;
    client_ = FrameClock::shared().addClient(FrameClock::kAnimatorOrder, [this](double) { tick(); });
}

void Animator::stopFrames() {
    if (!client_) return;
    FrameClock::shared().removeClient(client_);
    client_ = 0;
}

void Animator::deferStop(std::function<void()> call) {
    deferred_.push_back(std::move(call));
    if (drainPosted_) return;
    drainPosted_ = true;
    std::uint64_t gen = generation_;
    fnd::RunLoop::current().post([this, gen] {
        // A drain posted before reset() sees a newer generation and does nothing.
        if (gen != generation_) return;
        drainPosted_ = false;
        // Calls are moved out and drainPosted_ cleared before any runs, so a deferStop made from
        // inside a call starts a new batch on a later turn.
        auto calls = std::move(deferred_);
        deferred_.clear();
        for (auto& c : calls) c();
    });
}

void Animator::reset() {
    ++generation_;
    deferred_.clear();
    drainPosted_ = false;
    layers_.clear();
    stopFrames();
}

void Animator::tick() {
    // A tick reached from inside one of its own callbacks is ignored.
    if (ticking_) return;
    ticking_ = true;
    const double t = now();
    struct Call {
        double when;
        int kind;  // 0 start, 1 stop
        std::uint64_t order;
        std::shared_ptr<Animation> animation;
    };
    std::vector<Call> calls;
    std::vector<std::weak_ptr<Layer>> still;
    for (const auto& w : layers_) {
        auto layer = w.lock();
        if (!layer) continue;
        auto& entries = layer->mutableAnimationEntries();
        bool live = false;
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->stopped) {
                ++it;
                continue;
            }
            if (!it->started && t >= it->begin) {
                it->started = true;
                calls.push_back({it->begin, 0, it->order, it->animation});
            }
            // Start and stop can both be found in one tick. Example: begin 1.0, duration 0.5,
            // ticked at 2.0, records a start at 1.0 and a stop at 1.5, and the sort puts the start
            // first.
            double end = it->begin + it->animation->activeDuration();
            if (it->started && t >= end) {
                calls.push_back({end, 1, it->order, it->animation});
                Compositor::noteChange();  // the last frame of it is due
                if (it->animation->removedOnCompletion) {
                    it = entries.erase(it);
                    continue;
                }
                it->stopped = true;
                ++it;
                continue;
            }
            live = true;
            ++it;
        }
        if (live) still.push_back(layer);
    }
    // The list is replaced before any callback runs, so a layer watched from a callback joins the
    // new list and keeps frames coming.
    layers_ = std::move(still);
    std::stable_sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) {
        if (a.when != b.when) return a.when < b.when;
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.order < b.order;
    });
    for (auto& c : calls) {
        Animation& a = *c.animation;
        if (c.kind == 0) {
            if (AnimationDelegate* d = a.liveDelegate()) d->animationDidStart(a);
            if (a.onStart) a.onStart(a);
        } else {
            if (AnimationDelegate* d = a.liveDelegate()) d->animationDidStop(a, true);
            if (a.onStop) a.onStop(a, true);
        }
    }
    // Frames stop only after callbacks have had their chance to add animations.
    if (layers_.empty()) stopFrames();
    ticking_ = false;
}

}  // namespace ui::detail
