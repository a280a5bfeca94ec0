#pragma once
#include <memory>
#include <string_view>

#include "fnd/Value.h"
#include "gfx/Geometry.h"
#include "ui/Application.h"

namespace ui {

class Window;

// Posted (no object) as the keyboard comes and goes. User info: the begin and end frames (in
// screen points, portrait, as valueWithRect makes them), the duration in seconds and the curve
// (an AnimationCurve as integer).
inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHideNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "KeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "KeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "KeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "KeyboardAnimationCurveUserInfoKey";

// The on-screen keyboard of the device: up while a text input is the first responder, along the
// screen's bottom edge as the interface is turned (216 points high on a phone, 162 in landscape;
// 264 and 352 on a tablet). It slides in and out over 0.3 s on the run loop's clock: will-show
// or will-hide at the start, did-show or did-hide at the end. Moving the focus from one text
// input to another keeps it up; turning the interface while it is up moves it to the new
// bottom edge with another will-show. It is drawn as a plain panel in a window of its own in
// front of the application's windows and under alerts (an alert that comes meanwhile is seen
// whole), which takes the touches that land on it.
class Keyboard {
public:
    static Keyboard& shared();

    static constexpr double kAnimationDuration = 0.3;

    // Up, or on its way in.
    bool isVisible() const { return visible_; }
    // Where it is or is going, in screen points; the null rectangle while hidden.
    gfx::Rect frame() const;
    // Where it sits for an interface orientation, in screen points.
    static gfx::Rect frameForOrientation(InterfaceOrientation orientation);

    // A rectangle as notification user info keeps it ({"X", "Y", "Width", "Height"}), and back
    // (the null rectangle when the key is missing or malformed).
    static fnd::Value valueWithRect(const gfx::Rect& rect);
    static gfx::Rect rectFromUserInfo(const fnd::Dictionary& userInfo, std::string_view key);

    // Text inputs tell it when they began and ended editing.
    void inputDidBegin();
    void inputDidEnd();

    // The drawn keyboard's window while there is one (tests).
    Window* window() const { return window_.get(); }

    // The host's reset: gone at once, without notifications.
    void reset();

private:
    Keyboard();
    void show(InterfaceOrientation orientation);
    void hide();
    void post(const char* name, const gfx::Rect& begin, const gfx::Rect& end);
    gfx::Rect offScreen(const gfx::Rect& frame) const;
    void slide(const gfx::Rect& from, const gfx::Rect& to, bool animated);

    bool visible_ = false;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    std::shared_ptr<Window> window_;
};

}  // namespace ui
