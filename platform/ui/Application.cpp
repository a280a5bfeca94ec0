/*
 * Keeps the single process-wide application object, which moves the lifecycle between inactive,
 * active and background, telling the delegate first and then posting a notification. It keeps the
 * registered windows in level order and turns raw finger input from the host into Touch objects
 * and events for the windows that hold them. Launch schedules activation on the run loop, tagged
 * with a generation that reset() bumps so that a stale activation is dropped. Touch bookkeeping in
 * touches_, ignoredFingers_ and taps_ persists across handleTouches calls, and cancelTouch and
 * cancelAllTouches feed cancel inputs back through handleTouches. Status bar settings are stored
 * here, and the bar's frame is computed from the main screen's bounds.
 */
#include "ui/Application.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fnd/Clock.h"
#include "fnd/NotificationCenter.h"
#include "fnd/RunLoop.h"
#include "fnd/Trace.h"
#include "ui/Orientation.h"
#include "ui/Screen.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

using gfx::Point;
using gfx::Rect;

Application& Application::shared() {
    static Application* app = new Application();  // lives until exit, like the process
    return *app;
}

// Notifications without user info go through here, with the application as their object.
void Application::post(const char* name) { fnd::NotificationCenter::defaultCenter().post(name, this); }

// ---- lifecycle ----

void Application::launch(const fnd::Dictionary& options) {
    // A second launch is ignored, so launch options are handled once per launch or reset.
    if (launched_) return;
    launched_ = true;
    state_ = ApplicationState::Inactive;
    // Without a delegate, launching counts as successful; a false result only suppresses the URL
    // hand-over below, not the notification or the activation.
    bool ok = delegate_ ? delegate_->didFinishLaunching(*this, options) : true;
    post(kApplicationDidFinishLaunchingNotification);
    auto url = options.find(kLaunchOptionsURLKey);
    // The URL reaches the delegate only when the option holds a string; a missing source
    // application is passed as an empty string and the annotation as an empty value.
    if (ok && delegate_ && url != options.end() && url->second.string()) {
        auto src = options.find(kLaunchOptionsSourceApplicationKey);
        const std::string* source = src != options.end() ? src->second.string() : nullptr;
        delegate_->openURL(*this, *url->second.string(), source ? *source : std::string(), fnd::Value());
    }
    // Activation comes once the launch has returned to the run loop.
    std::uint64_t gen = generation_;
    // Capturing the generation lets reset() cancel this activation, since reset increments
    // generation_. The state check skips it if the host already moved the application to
    // background or active before this turn ran.
    fnd::RunLoop::current().post([this, gen] {
        if (gen == generation_ && state_ == ApplicationState::Inactive) becomeActive();
    });
}

void Application::becomeActive() {
    // A repeat call while active does nothing, so did-become-active is never sent twice in a row.
    if (state_ == ApplicationState::Active) return;
    state_ = ApplicationState::Active;
    if (delegate_) delegate_->didBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    // Only an active application resigns; from inactive or background nothing is sent.
    if (state_ != ApplicationState::Active) return;
    // Observers and the delegate see the application still active, then it is inactive.
    if (delegate_) delegate_->willResignActive(*this);
    post(kApplicationWillResignActiveNotification);
    state_ = ApplicationState::Inactive;
}

void Application::enterBackground() {
    if (state_ == ApplicationState::Background) return;
    // Touches are cancelled before any lifecycle callback, so views get their cancel while the
    // state is still the old one; resignActive then speaks only when coming from active.
    cancelAllTouches();
    resignActive();
    state_ = ApplicationState::Background;
    if (delegate_) delegate_->didEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background) return;
    // The state is already inactive while the delegate and observers hear will-enter-foreground;
    // becomeActive completes the move.
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->willEnterForeground(*this);
    post(kApplicationWillEnterForegroundNotification);
    becomeActive();
}

void Application::terminate() {
    // There is no terminated state: the state stays inactive, or background if it was already
    // there.
    resignActive();
    if (delegate_) delegate_->willTerminate(*this);
    post(kApplicationWillTerminateNotification);
}

bool Application::handOverURL(const std::string& url, const std::string& source, const fnd::Value& annotation) {
    // Before launch, the URL becomes a launch option and reaches the delegate from launch() after
    // didFinishLaunching; the result is true whatever the delegate does.
    if (!launched_) {
        fnd::Dictionary options;
        options[kLaunchOptionsURLKey] = fnd::Value(url);
        if (!source.empty()) options[kLaunchOptionsSourceApplicationKey] = fnd::Value(source);
        launch(options);
        return true;
    }
    bool taken = false;
    // From the background, the foreground steps are done inline instead of through
    // enterForeground, so the delegate's openURL runs between will-enter-foreground and
    // did-become-active.
    if (state_ == ApplicationState::Background) {
        state_ = ApplicationState::Inactive;
        if (delegate_) delegate_->willEnterForeground(*this);
        post(kApplicationWillEnterForegroundNotification);
        if (delegate_) taken = delegate_->openURL(*this, url, source, annotation);
        becomeActive();
        return taken;
    }
    if (delegate_) taken = delegate_->openURL(*this, url, source, annotation);
    return taken;
}

void Application::receiveMemoryWarning() {
    if (delegate_) delegate_->didReceiveMemoryWarning(*this);
    post(kApplicationDidReceiveMemoryWarningNotification);
}

// ---- windows ----

std::vector<Window*> Application::windows() const {
    // A copy is sorted so windows_ keeps its own order; stable_sort preserves that order among
    // windows of equal level, which is how orderFront brings a window forward within its level.
    std::vector<Window*> w = windows_;
    std::stable_sort(w.begin(), w.end(), [](Window* a, Window* b) { return a->windowLevel() < b->windowLevel(); });
    return w;
}

void Application::registerWindow(Window* w) {
    if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
}

void Application::unregisterWindow(Window* w) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    // Touches that began in this window keep living but lose their window pointer, so their later
    // input is no longer converted to window points and sendEvent skips them.
    if (keyWindow_ == w) keyWindow_ = nullptr;
    for (auto& [finger, t] : touches_)
        if (t->window_ == w) t->window_ = nullptr;
}

void Application::orderFront(Window* w) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    windows_.push_back(w);
}

void Application::setKeyWindow(Window* w) {
    if (keyWindow_ == w) return;
    Window* old = keyWindow_;
    keyWindow_ = w;
    // keyWindow_ changes before the callbacks, so both windows already see the new key window.
    if (old) old->resignKeyWindow();
    if (w) w->becomeKeyWindow();
}

Window* Application::windowAtPoint(const Point& p) const {
    auto ws = windows();
    // Walks front to back; the first visible, interactive window whose pointInside accepts the
    // point wins, even if a window behind it also contains it.
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        Window* w = *it;
        if (w->isHidden() || !w->isUserInteractionEnabled()) continue;
        if (w->pointInside(w->convertPointFromScreen(p), nullptr)) return w;
    }
    return nullptr;
}

void Application::sendEvent(Event& event) {
    std::vector<Window*> targets;
    // A window gets the event once even when several touches are in it; touches without a window
    // are not delivered.
    for (const auto& t : event.allTouches())
        if (t->window_ && std::find(targets.begin(), targets.end(), t->window_) == targets.end())
            targets.push_back(t->window_);
    for (Window* w : targets) w->sendEvent(event);
}

void Application::updateWindows() {
    // All windows are laid out before the first layer tree is committed.
    for (Window* w : windows()) View::updateTree(*w);
    for (Window* w : windows()) w->layer().commitTree();
}

// ---- touches ----

void Application::handleTouches(const std::vector<FingerInput>& inputs) {
    const double now = fnd::sharedClock()->now();
    // Every held touch starts each call as stationary with previous equal to current, so only
    // fingers named in inputs appear moved, ended or cancelled in this event.
    for (auto& [finger, t] : touches_) {
        t->phase_ = TouchPhase::Stationary;
        t->previous_ = t->location_;
    }
    // Tap records older than kMultiTapInterval can no longer raise a tap count.
    taps_.erase(std::remove_if(taps_.begin(), taps_.end(),
                               [&](const Tap& t) { return now - t.time > kMultiTapInterval; }),
                taps_.end());

    bool changed = false;
    for (const auto& in : inputs) {
        auto found = touches_.find(in.finger);
        if (in.phase == TouchPhase::Began) {
            // A finger already tracked, or one refused or cancelled earlier, cannot begin again
            // until it ends or is cancelled.
            if (found != touches_.end() || ignoredFingers_.count(in.finger)) continue;  // already down
            Window* w = windowAtPoint(in.location);
            Point wp = w ? w->convertPointFromScreen(in.location) : in.location;
            View* v = w ? w->hitTest(wp, nullptr) : nullptr;
            if (fnd::adTraceOn()) {
                // Which view a finger went to, and what holds it: a tap on a banner that went
                // elsewhere is seen here.
                std::string chain;
                for (View* a = v; a && chain.size() < 400; a = a->superview())
                    chain += " < " + fnd::traceTypeName(typeid(*a));
                fnd::adTrace("finger %d down at %.0f,%.0f on %p%s", in.finger, wp.x, wp.y, static_cast<void*>(v),
                             chain.c_str());
            }
            // The new finger is checked against the fingers already down: another holder that is
            // exclusive, or a new view that is exclusive while another view holds a touch, blocks
            // delivery. A second finger on the same view needs multiple touch enabled, and no hit
            // view means no delivery.
            bool deliver = v != nullptr;
            for (const auto& [f, t] : touches_) {
                View* holder = t->view();
                if (!deliver || !holder) break;
                if (holder != v && holder->isExclusiveTouch()) deliver = false;
                if (holder != v && v->isExclusiveTouch()) deliver = false;
                if (holder == v && !v->isMultipleTouchEnabled()) deliver = false;
            }
            // A view that does not take the finger keeps it from intercepting views too only
            // when it has none above it.
            bool interceptable = false;
            // A refused touch is still tracked, with viewTakesIt_ false, when the hit view or one
            // of its superviews intercepts touches; otherwise the finger is ignored until it
            // lifts.
            for (View* a = v; a && !deliver && !interceptable; a = a->superview())
                interceptable = a->interceptsTouches();
            if (!deliver && !interceptable) {
                ignoredFingers_.insert(in.finger);
                continue;
            }
            auto t = std::make_shared<Touch>(Touch::Private{}, in.finger);
            t->viewTakesIt_ = deliver;
            t->phase_ = TouchPhase::Began;
            t->timestamp_ = t->beganAt_ = now;
            // v and w are non-null here, because a touch is kept only with a hit view and a hit
            // view comes only from a window.
            t->view_ = v->sharedFromThis();
            t->windowRef_ = w->sharedFromThis();
            t->window_ = w;
            // Locations are kept in window points; start_ is the origin for the tap movement
            // check.
            t->location_ = t->previous_ = t->start_ = wp;
            t->tapCount_ = 1;
            // Picks the newest tap record within kMultiTapDistance of this press, compared in
            // screen points. For example, a lift with count 1 leaves a record, and a nearby press
            // within the interval gets count 2 and consumes that record so it is not counted from
            // twice.
            auto near = taps_.end();
            for (auto it = taps_.begin(); it != taps_.end(); ++it)
                if (gfx::distance(it->location, in.location) <= kMultiTapDistance &&
                    (near == taps_.end() || it->time > near->time))
                    near = it;
            if (near != taps_.end()) {
                t->tapCount_ = near->count + 1;
                taps_.erase(near);
            }
            touches_[in.finger] = t;
            changed = true;
            continue;
        }
        if (found == touches_.end()) {
            // Lifting or cancelling an ignored finger clears it, so its next press is handled
            // again.
            if (in.phase == TouchPhase::Ended || in.phase == TouchPhase::Cancelled) ignoredFingers_.erase(in.finger);
            continue;
        }
        Touch& t = *found->second;
        Point wp = t.window_ ? t.window_->convertPointFromScreen(in.location) : in.location;
        if (in.phase == TouchPhase::Moved) {
            // A move landing on the same window point changes nothing and alone produces no event.
            if (wp == t.location_) continue;
            t.location_ = wp;
            t.phase_ = TouchPhase::Moved;
        } else if (in.phase == TouchPhase::Ended) {
            t.location_ = wp;
            t.phase_ = TouchPhase::Ended;
        } else if (in.phase == TouchPhase::Cancelled) {
            // A cancel keeps the last location; the input's point is not used.
            t.phase_ = TouchPhase::Cancelled;
        } else {
            // Other phases, such as Stationary, change nothing.
            continue;
        }
        // Straying farther than kTapMaxMovement from the start ends the touch's chance of counting
        // as a tap.
        if (gfx::distance(t.location_, t.start_) > kTapMaxMovement) t.tapCount_ = 0;
        t.timestamp_ = now;
        changed = true;
    }
    // Holding longer than kTapHoldLimit also zeroes the tap count, and this is checked on every
    // call, even one without changes.
    for (auto& [finger, t] : touches_)
        if (now - t->beganAt_ > kTapHoldLimit) t->tapCount_ = 0;
    // Without a change, no event is sent and no touch is removed.
    if (!changed) return;

    TouchSet all;
    for (auto& [finger, t] : touches_) all.push_back(t);
    // The event carries every tracked touch, stationary ones included.
    Event event(now, all);
    sendEvent(event);

    for (auto it = touches_.begin(); it != touches_.end();) {
        Touch& t = *it->second;
        // After delivery, ended taps are recorded in screen points for the next press, and ended
        // or cancelled touches are dropped, so views see a final phase once.
        if (t.phase_ == TouchPhase::Ended && t.tapCount_ > 0 && t.window_)
            taps_.push_back(Tap{t.window_->convertPointToScreen(t.location_), now, t.tapCount_});
        if (t.phase_ == TouchPhase::Ended || t.phase_ == TouchPhase::Cancelled)
            it = touches_.erase(it);
        else
            ++it;
    }
}

void Application::cancelTouch(const Touch* touch) {
    for (auto& [finger, t] : touches_) {
        if (t.get() != touch) continue;
        int f = finger;
        // handleTouches erases this entry from touches_, so the loop returns at once instead of
        // advancing.
        handleTouches({FingerInput{f, TouchPhase::Cancelled, Point()}});
        // The finger is still down: its later moves and lift are dropped.
        ignoredFingers_.insert(f);
        return;
    }
}

void Application::cancelAllTouches() {
    std::vector<FingerInput> inputs;
    for (auto& [finger, t] : touches_) inputs.push_back(FingerInput{finger, TouchPhase::Cancelled, Point()});
    // The cancelled fingers are not added to the ignore set; their later moves find no touch and
    // are dropped, while a fresh press on the same finger starts a new touch.
    ignoredFingers_.clear();
    if (!inputs.empty()) handleTouches(inputs);
}

// ---- status bar ----

void Application::setStatusBarOrientation(InterfaceOrientation o, bool) {
    // The animated flag is not used. Will carries the new orientation while statusBarOrientation()
    // still returns the old one; did carries the old one after the change.
    if (o == statusBarOrientation_) return;
    InterfaceOrientation old = statusBarOrientation_;
    fnd::Dictionary will;
    will[kStatusBarOrientationUserInfoKey] = fnd::Value(std::int64_t(o));
    fnd::NotificationCenter::defaultCenter().post(kApplicationWillChangeStatusBarOrientationNotification, this, will);
    statusBarOrientation_ = o;
    fnd::Dictionary did;
    did[kStatusBarOrientationUserInfoKey] = fnd::Value(std::int64_t(old));
    fnd::NotificationCenter::defaultCenter().post(kApplicationDidChangeStatusBarOrientationNotification, this, did);
}

void Application::setStatusBarHidden(bool hidden, StatusBarAnimation animation) {
    // The animation is recorded even when the hidden state stays the same.
    lastStatusBarAnimation_ = animation;
    if (hidden == statusBarHidden_) return;
    statusBarHidden_ = hidden;
    // The application frame changed: screens laid in it grow under the bar's place or leave it.
    updateOrientedViews();
    post(kApplicationDidChangeStatusBarFrameNotification);
}

void Application::setStatusBarStyle(StatusBarStyle s, bool) { statusBarStyle_ = s; }

Rect Application::statusBarFrame() const {
    if (statusBarHidden_) return Rect();
    Rect b = Screen::mainScreen().bounds();
    // For bounds of 320 by 480: portrait gives (0, 0, 320, 20), upside down (0, 460, 320, 20),
    // landscape right (300, 0, 20, 480) and landscape left (0, 0, 20, 480).
    double h = kStatusBarHeight;
    switch (statusBarOrientation_) {
        case InterfaceOrientation::Portrait: return Rect(0, 0, b.size.width, h);
        case InterfaceOrientation::PortraitUpsideDown: return Rect(0, b.size.height - h, b.size.width, h);
        // The content's top is the screen's right edge with the home button right, its left
        // edge with the home button left.
        case InterfaceOrientation::LandscapeRight: return Rect(b.size.width - h, 0, h, b.size.height);
        case InterfaceOrientation::LandscapeLeft: return Rect(0, 0, h, b.size.height);
    }
    return Rect();
}

// ---- other applications, background tasks ----

bool Application::openURL(const std::string& url) {
    return openURLHandler_ ? openURLHandler_(url) : false;
}

bool Application::canOpenURL(const std::string& url) const {
    // Does not consult the handler; any non-empty URL counts once a handler is set.
    return openURLHandler_ && !url.empty();
}

Application::BackgroundTaskId Application::beginBackgroundTask(std::function<void()> expirationHandler) {
    // Ids start at 1 and only increase, so 0 is never handed out; ending an unknown id does
    // nothing.
    BackgroundTaskId id = nextTask_++;
    backgroundTasks_[id] = std::move(expirationHandler);
    return id;
}

void Application::endBackgroundTask(BackgroundTaskId id) { backgroundTasks_.erase(id); }

void Application::reset() {
    // Bumping the generation turns a pending launch activation into a no-op. Windows stay
    // registered, but the key window and all touches are forgotten.
    ++generation_;
    delegate_ = nullptr;
    state_ = ApplicationState::Inactive;
    launched_ = false;
    touches_.clear();
    ignoredFingers_.clear();
    taps_.clear();
    keyWindow_ = nullptr;
    idleTimerDisabled_ = false;
    networkIndicator_ = false;
    statusBarOrientation_ = InterfaceOrientation::Portrait;
    statusBarHidden_ = false;
    lastStatusBarAnimation_ = StatusBarAnimation::None;
    statusBarStyle_ = StatusBarStyle::Default;
    badge_ = 0;
    openURLHandler_ = nullptr;
    backgroundTasks_.clear();
    nextTask_ = 1;
}

}  // namespace ui
