// View animation blocks: changes recorded between begin and commit become layer animations.
#include <cmath>
#include <limits>

#include "fnd/RunLoop.h"
#include "ui/View.h"
#include "ui/detail/Animator.h"

namespace ui {

namespace {

// One property change on one layer. The layer is held weakly, so a layer freed before commit is
// skipped there.
struct Record {
    std::weak_ptr<Layer> layer;
    std::string key;
    AnimationValue from, to;
};

// Settings of one begin/commit pair. Without setters it lasts 0.2 s with ease-in-out, starts at
// once and does not repeat.
struct Block {
    std::string id;
    void* context = nullptr;
    double duration = 0.2;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    double repeatCount = 0;
    bool autoreverses = false;
    bool fromCurrent = false;
    bool allowUserInteraction = false;
    ViewAnimationTransition transition = ViewAnimationTransition::None;
    std::weak_ptr<View> transitionView;
    ViewAnimationDelegate* delegate = nullptr;
    std::weak_ptr<const void> delegateLifetime;  // told only while it lives
    std::function<void(const std::string&, void*)> willStart;
    std::function<void(const std::string&, bool, void*)> didStop;
    std::function<void(bool)> completion;
    // Holds at most one record per layer and key, because recordAnimation merges repeats.
    std::vector<Record> records;
};

// The callbacks of one committed block, shared by its animations.
struct Group {
    Block block;
    // Counts the animations not yet stopped. `finished` is cleared as soon as any of them stops
    // unfinished.
    int remaining = 0;
    bool finished = true;
    bool started = false;
    bool stopped = false;

    // The delegate is called only while its lifetime pointer is unexpired. A delegate whose
    // lifetime pointer is empty is never called.
    ViewAnimationDelegate* liveDelegate() const {
        return block.delegate && !block.delegateLifetime.expired() ? block.delegate : nullptr;
    }
    // Runs at most once: the delegate first, then the block's willStart callback.
    void start() {
        if (started) return;
        started = true;
        if (ViewAnimationDelegate* d = liveDelegate()) d->animationWillStart(block.id, block.context);
        if (block.willStart) block.willStart(block.id, block.context);
    }
    // Runs at most once and calls start first, so willStart always comes before didStop, even when
    // no animation ever began. After that come the delegate, the didStop callback and the
    // completion, in that order.
    void stop(bool f) {
        if (stopped) return;
        stopped = true;
        start();
        if (ViewAnimationDelegate* d = liveDelegate()) d->animationDidStop(block.id, f, block.context);
        if (block.didStop) block.didStop(block.id, f, block.context);
        if (block.completion) block.completion(f);
    }
};

// Stack of open blocks, with the innermost at the back. Setters and recording touch only that
// block.
std::vector<Block>& blocks() {
    static std::vector<Block> b;
    return b;
}

// While false, recordAnimation drops every change, so a commit finds nothing to animate.
bool& enabled() {
    static bool e = true;
    return e;
}

Block* currentBlock() { return blocks().empty() ? nullptr : &blocks().back(); }

// EaseInOut falls through to the ease-in-ease-out timing after the switch.
TimingFunction timingFor(AnimationCurve c) {
    switch (c) {
        case AnimationCurve::EaseIn: return TimingFunction(TimingFunction::Name::EaseIn);
        case AnimationCurve::EaseOut: return TimingFunction(TimingFunction::Name::EaseOut);
        case AnimationCurve::Linear: return TimingFunction(TimingFunction::Name::Linear);
        case AnimationCurve::EaseInOut: break;
    }
    return TimingFunction(TimingFunction::Name::EaseInEaseOut);
}

}  // namespace

namespace detail {
// False outside any block; otherwise the innermost block's flag.
bool viewAnimationBeginsFromCurrentState() {
    Block* b = currentBlock();
    return b && b->fromCurrent;
}
}  // namespace detail

// Records a change only inside an open block, while animations are enabled, and when `from` holds
// a value. A later change of the same key on the same layer replaces only `to` and keeps the first
// `from`: opacity 1→0.5 and then 0.5→0 leaves one record 1→0. The from==to test comes after that
// merge, so a change back to the start still updates the existing record, which commit then skips.
void View::recordAnimation(const char* key, const AnimationValue& from, const AnimationValue& to) {
    Block* b = currentBlock();
    if (!b || !enabled() || std::holds_alternative<std::monostate>(from)) return;
    for (auto& r : b->records)
        if (r.key == key && r.layer.lock() == layer_) {
            r.to = to;
            return;
        }
    if (from == to) return;
    b->records.push_back(Record{layer_, key, from, to});
}

// A nested begin hides the outer block's settings until it is committed.
void View::beginAnimations(const std::string& animationID, void* context) {
    Block b;
    b.id = animationID;
    b.context = context;
    blocks().push_back(std::move(b));
}

// The popped block moves into a shared Group. Every animation's callbacks capture the group, so it
// lives until the last one stops.
void View::commitAnimations() {
    if (blocks().empty()) return;
    auto group = std::make_shared<Group>();
    group->block = std::move(blocks().back());
    blocks().pop_back();
    Block& b = group->block;

    struct Pending {
        std::shared_ptr<Layer> layer;
        std::shared_ptr<Animation> animation;
        std::string key;
    };
    std::vector<Pending> pending;
    // A duration of zero or less builds no animation. The records are dropped and the group is
    // stopped with finished set to true.
    if (b.duration > 0) {
        for (auto& r : b.records) {
            auto layer = r.layer.lock();
            if (!layer || r.from == r.to) continue;
            auto a = BasicAnimation::make(r.key);
            a->fromValue = r.from;
            a->toValue = r.to;
            a->duration = b.duration;
            a->delay = b.delay;
            a->timingFunction = timingFor(b.curve);
            a->repeatCount = b.repeatCount;
            a->autoreverses = b.autoreverses;
            a->allowsUserInteraction = b.allowUserInteraction;
            // The old value holds through the delay.
            a->fillMode = FillMode::Backwards;
            pending.push_back({layer, a, r.key});
        }
        auto view = b.transitionView.lock();
        if (view && b.transition != ViewAnimationTransition::None) {
            using T = Transition::Type;
            // Indexed by the transition's numeric value, so this array's order must match the enum
            // order that follows None.
            static const T kTypes[] = {T::Fade, T::FlipFromLeft, T::FlipFromRight, T::CurlUp, T::CurlDown};
            auto a = Transition::make(kTypes[int(b.transition)]);
            a->duration = b.duration;
            a->delay = b.delay;
            a->timingFunction = timingFor(b.curve);
            pending.push_back({view->layerPtr(), a, "transition"});
        }
    }
    b.records.clear();
    // With nothing to animate, stop is handed to the Animator's deferStop instead of being called
    // here. The lambda's capture keeps the group alive until then.
    if (pending.empty()) {
        detail::Animator::shared().deferStop([group] { group->stop(true); });
        return;
    }
    // Set before any addAnimation, so no onStop can bring the count to zero while animations are
    // still being added.
    group->remaining = int(pending.size());
    for (auto& p : pending) {
        p.animation->onStart = [group](Animation&) { group->start(); };
        // Example: with three animations and one cancelled, finished turns false, and the third
        // stop calls stop(false).
        p.animation->onStop = [group](Animation&, bool finished) {
            if (!finished) group->finished = false;
            if (--group->remaining == 0) group->stop(group->finished);
        };
        p.layer->addAnimation(p.animation, p.key);
    }
}

// A null view clears the transition. The bool argument is ignored.
void View::setAnimationTransition(ViewAnimationTransition transition, View* view, bool) {
    Block* b = currentBlock();
    if (!b) return;
    b->transition = view ? transition : ViewAnimationTransition::None;
    b->transitionView = view ? view->sharedFromThis() : nullptr;
}

void View::setAnimationDuration(double s) {
    // Non-finite values are ignored. A negative duration is kept, but commit then makes no
    // animation.
    if (Block* b = currentBlock(); b && std::isfinite(s)) b->duration = s;
}
void View::setAnimationDelay(double s) {
    // Negative delays are clamped, so -1 becomes 0.
    if (Block* b = currentBlock(); b && std::isfinite(s)) b->delay = std::max(0.0, s);
}
void View::setAnimationCurve(AnimationCurve c) {
    if (Block* b = currentBlock()) b->curve = c;
}
void View::setAnimationRepeatCount(double n) {
    // Clamped at 0, and NaN also becomes 0 through std::max. Infinity passes through and is used
    // for kAnimationOptionRepeat.
    if (Block* b = currentBlock()) b->repeatCount = std::max(0.0, n);
}
void View::setAnimationRepeatAutoreverses(bool a) {
    if (Block* b = currentBlock()) b->autoreverses = a;
}
void View::setAnimationBeginsFromCurrentState(bool f) {
    if (Block* b = currentBlock()) b->fromCurrent = f;
}
void View::setAnimationDelegate(ViewAnimationDelegate* d) {
    if (Block* b = currentBlock()) {
        b->delegate = d;
        b->delegateLifetime = d ? d->lifetime() : std::weak_ptr<const void>();
    }
}
void View::setAnimationWillStartCallback(std::function<void(const std::string&, void*)> cb) {
    if (Block* b = currentBlock()) b->willStart = std::move(cb);
}
void View::setAnimationDidStopCallback(std::function<void(const std::string&, bool, void*)> cb) {
    if (Block* b = currentBlock()) b->didStop = std::move(cb);
}
void View::setAnimationsEnabled(bool e) { enabled() = e; }
bool View::areAnimationsEnabled() { return enabled(); }
// Open blocks are dropped without a commit, so their callbacks and completions never run.
void View::resetAnimationBlocks() {
    blocks().clear();
    enabled() = true;
}
// Stays false inside a block while animations are disabled.
bool View::isInAnimationBlock() { return currentBlock() && enabled(); }

void View::animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion) {
    animate(duration, 0, kAnimationOptionNone, changes, std::move(completion));
}

void View::animate(double duration, double delay, unsigned options, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
    beginAnimations();
    setAnimationDuration(duration);
    setAnimationDelay(delay);
    // The curve is read from the two bits starting at bit 16 of the options.
    setAnimationCurve(AnimationCurve((options >> 16) & 3));
    if (options & kAnimationOptionRepeat) setAnimationRepeatCount(std::numeric_limits<double>::infinity());
    setAnimationRepeatAutoreverses((options & kAnimationOptionAutoreverse) != 0);
    setAnimationBeginsFromCurrentState((options & kAnimationOptionBeginFromCurrentState) != 0);
    // beginAnimations has just pushed a block, so currentBlock is non-null here.
    currentBlock()->allowUserInteraction = (options & kAnimationOptionAllowUserInteraction) != 0;
    currentBlock()->completion = std::move(completion);
    // The changes run while this block is innermost, so the property changes they make are
    // recorded into it.
    if (changes) changes();
    commitAnimations();
}

}  // namespace ui
