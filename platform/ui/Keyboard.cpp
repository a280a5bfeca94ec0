/*
 * Drives the shared on-screen keyboard. Text inputs report when editing begins and ends, which
 * leads to show or hide. Each of these cancels pending delayed notifications, updates visible_ and
 * orientation_, posts a will-notification carrying the begin and end frames, slides the keyboard's
 * own window, and schedules the matching did-notification on the run loop after
 * kAnimationDuration. An observer of status-bar orientation calls show again while the keyboard is
 * up. Frames come from the main screen's size and the device idiom, and they travel in user info
 * as dictionaries that rectFromUserInfo reads back.
 */
#include "ui/Keyboard.h"

#include "fnd/NotificationCenter.h"
#include "fnd/RunLoop.h"
#include "ui/Device.h"
#include "ui/KeyInput.h"
#include "ui/Responder.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace ui {

namespace {

constexpr double kKeyboardWindowLevel = 1500;  // over the application and sheets, under alerts
constexpr const char* kDidShow = "keyboardDidShow";
constexpr const char* kDidHide = "keyboardDidHide";

}  // namespace

Keyboard& Keyboard::shared() {
    // Never destroyed: its window must not outlive the application object at exit.
    static Keyboard* keyboard = new Keyboard();
    return *keyboard;
}

Keyboard::Keyboard() {
    // The observer captures this, and nothing here removes it. When the orientation changes while
    // the keyboard is visible, show runs again with visible_ already set, so a new will-show is
    // posted and the window jumps to the new edge.
    fnd::NotificationCenter::defaultCenter().addObserver(
        kApplicationDidChangeStatusBarOrientationNotification, nullptr, [this](const fnd::Notification&) {
            InterfaceOrientation now = Application::shared().statusBarOrientation();
            if (visible_ && now != orientation_) show(now);
        });
}

// Frames stay in portrait screen coordinates, so a landscape keyboard is a tall strip along a
// side. On a 320×480 phone, Portrait gives (0, 264, 320, 216) and LandscapeLeft gives (158, 0,
// 162, 480).
gfx::Rect Keyboard::frameForOrientation(InterfaceOrientation orientation) {
    gfx::Size screen = Screen::mainScreen().bounds().size;
    bool tablet = Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    double portraitHeight = tablet ? 264 : 216, landscapeHeight = tablet ? 352 : 162;
    switch (orientation) {
        case InterfaceOrientation::PortraitUpsideDown: return gfx::Rect(0, 0, screen.width, portraitHeight);
        // Home button on the right: the user's bottom edge is the screen's left one.
        case InterfaceOrientation::LandscapeRight: return gfx::Rect(0, 0, landscapeHeight, screen.height);
        case InterfaceOrientation::LandscapeLeft:
            return gfx::Rect(screen.width - landscapeHeight, 0, landscapeHeight, screen.height);
        default: return gfx::Rect(0, screen.height - portraitHeight, screen.width, portraitHeight);
    }
}

gfx::Rect Keyboard::frame() const { return visible_ ? frameForOrientation(orientation_) : gfx::Rect::null(); }

// Keeps the size and moves the frame just past the edge the keyboard slides from, as orientation_
// decides. On a 480-high portrait screen, y becomes 480. show sets orientation_ before calling
// this, so the new orientation's edge is used.
gfx::Rect Keyboard::offScreen(const gfx::Rect& f) const {
    gfx::Size screen = Screen::mainScreen().bounds().size;
    gfx::Rect r = f;
    switch (orientation_) {
        case InterfaceOrientation::PortraitUpsideDown: r.origin.y = -f.size.height; break;
        case InterfaceOrientation::LandscapeRight: r.origin.x = -f.size.width; break;
        case InterfaceOrientation::LandscapeLeft: r.origin.x = screen.width; break;
        default: r.origin.y = screen.height; break;
    }
    return r;
}

fnd::Value Keyboard::valueWithRect(const gfx::Rect& r) {
    fnd::Dictionary d;
    d["X"] = fnd::Value(r.origin.x);
    d["Y"] = fnd::Value(r.origin.y);
    d["Width"] = fnd::Value(r.size.width);
    d["Height"] = fnd::Value(r.size.height);
    return fnd::Value(std::move(d));
}

gfx::Rect Keyboard::rectFromUserInfo(const fnd::Dictionary& userInfo, std::string_view key) {
    auto it = userInfo.find(key);
    if (it == userInfo.end() || !it->second.isDictionary()) return gfx::Rect::null();
    const fnd::Value& v = it->second;
    // All four components must be numbers, so a partly filled dictionary gives the null rectangle
    // instead of a rectangle built from defaults.
    for (const char* k : {"X", "Y", "Width", "Height"})
        if (!v[k].isNumber()) return gfx::Rect::null();
    return gfx::Rect(v["X"].toReal(), v["Y"].toReal(), v["Width"].toReal(), v["Height"].toReal());
}

void Keyboard::post(const char* name, const gfx::Rect& begin, const gfx::Rect& end) {
    fnd::Dictionary info;
    info[kKeyboardFrameBeginUserInfoKey] = valueWithRect(begin);
    info[kKeyboardFrameEndUserInfoKey] = valueWithRect(end);
    // Every notification carries the same duration and ease-in-out curve that slide animates with,
    // so observers can match the keyboard's motion.
    info[kKeyboardAnimationDurationUserInfoKey] = fnd::Value(kAnimationDuration);
    info[kKeyboardAnimationCurveUserInfoKey] = fnd::Value(int(AnimationCurve::EaseInOut));
    fnd::NotificationCenter::defaultCenter().post(name, nullptr, std::move(info));
}

void Keyboard::inputDidBegin() {
    // When the keyboard is already up, nothing is posted. Moving focus between inputs therefore
    // produces no notifications.
    if (!visible_) show(Application::shared().statusBarOrientation());
}

void Keyboard::inputDidEnd() {
    // Focus moving on to another text input keeps the keyboard up.
    if (dynamic_cast<KeyInput*>(Responder::incoming())) return;
    if (visible_) hide();
}

void Keyboard::show(InterfaceOrientation orientation) {
    fnd::RunLoop& loop = fnd::RunLoop::current();
    // Cancelling first drops the did-notification of an interrupted slide, so a did-show or
    // did-hide is never posted for a state that was replaced meanwhile.
    loop.cancelPerformRequests(this);
    // turning means already visible, that is, an orientation change. begin is then the old
    // orientation's frame and the move is not animated. Otherwise begin lies off screen beyond the
    // new frame.
    bool turning = visible_;
    gfx::Rect begin = turning ? frameForOrientation(orientation_) : gfx::Rect::null();
    visible_ = true;
    orientation_ = orientation;
    gfx::Rect end = frameForOrientation(orientation);
    if (!turning) begin = offScreen(end);
    post(kKeyboardWillShowNotification, begin, end);
    // Turned with the interface, it is at its new edge at once.
    slide(begin, end, !turning);
    loop.performAfterDelay(this, kDidShow, kAnimationDuration, [this, begin, end] {
        post(kKeyboardDidShowNotification, begin, end);
    });
}

void Keyboard::hide() {
    fnd::RunLoop& loop = fnd::RunLoop::current();
    loop.cancelPerformRequests(this);
    gfx::Rect begin = frameForOrientation(orientation_);
    gfx::Rect end = offScreen(begin);
    // visible_ is cleared before slide. The completion handler then hides the window only if show
    // has not set visible_ again before the animation ends.
    visible_ = false;
    post(kKeyboardWillHideNotification, begin, end);
    slide(begin, end, true);
    loop.performAfterDelay(this, kDidHide, kAnimationDuration, [this, begin, end] {
        post(kKeyboardDidHideNotification, begin, end);
    });
}

void Keyboard::slide(const gfx::Rect& from, const gfx::Rect& to, bool animated) {
    // The window is made lazily at the begin frame. reset drops it, and the next slide makes a new
    // one.
    if (!window_) {
        window_ = std::make_shared<Window>(from);
        window_->setWindowLevel(kKeyboardWindowLevel);
        window_->setBackgroundColor(gfx::Color(0.82, 0.83, 0.86));
    }
    // A hidden window is placed at from before it is shown, so a showing slide starts off screen
    // and not where the last hide ended.
    if (window_->isHidden()) {
        window_->setFrame(from);
        window_->setHidden(false);
    }
    if (!animated) {
        window_->setFrame(to);
        return;
    }
    // The completion holds only a weak reference, since reset may release window_ before the
    // animation ends.
    std::weak_ptr<Window> weak = window_;
    View::animate(kAnimationDuration, 0, kAnimationOptionBeginFromCurrentState, [&] { window_->setFrame(to); },
                  [this, weak](bool finished) {
                      auto w = weak.lock();
                      if (finished && w && !visible_) w->setHidden(true);
                  });
}

void Keyboard::reset() {
    // Pending did-notifications are cancelled here too, so none fire after the reset.
    fnd::RunLoop::current().cancelPerformRequests(this);
    visible_ = false;
    orientation_ = InterfaceOrientation::Portrait;
    window_.reset();
}

}  // namespace ui
