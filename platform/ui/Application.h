#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fnd/Value.h"
#include "gfx/Geometry.h"
#include "ui/Responder.h"

namespace ui {

class Window;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// The platform's numbering (landscape right: home button on the right).
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};
inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

enum class StatusBarStyle { Default = 0, BlackOpaque = 1, BlackTranslucent = 2 };
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };

inline constexpr double kStatusBarHeight = 20;

// Notifications, posted with the application as object after the delegate has been told.
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";
// User info: kStatusBarOrientationUserInfoKey, the new (will) or old (did) orientation as integer.
inline constexpr const char* kApplicationWillChangeStatusBarOrientationNotification =
    "ApplicationWillChangeStatusBarOrientationNotification";
inline constexpr const char* kApplicationDidChangeStatusBarOrientationNotification =
    "ApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* kStatusBarOrientationUserInfoKey = "StatusBarOrientationUserInfoKey";
// The status bar was shown or hidden; the views that follow the application frame are already
// in their new place.
inline constexpr const char* kApplicationDidChangeStatusBarFrameNotification =
    "ApplicationDidChangeStatusBarFrameNotification";

// Launch options.
inline constexpr const char* kLaunchOptionsURLKey = "LaunchOptionsURLKey";
inline constexpr const char* kLaunchOptionsSourceApplicationKey = "LaunchOptionsSourceApplicationKey";

class Application;

// The application's side of the lifecycle. Operations not overridden do nothing.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application& /*app*/, const fnd::Dictionary& /*options*/) { return true; }
    virtual void didBecomeActive(Application& /*app*/) {}
    virtual void willResignActive(Application& /*app*/) {}
    virtual void didEnterBackground(Application& /*app*/) {}
    virtual void willEnterForeground(Application& /*app*/) {}
    virtual void willTerminate(Application& /*app*/) {}
    virtual void didReceiveMemoryWarning(Application& /*app*/) {}
    // A document or URL handed over by another application; true when it was taken.
    virtual bool openURL(Application& /*app*/, const std::string& /*url*/,
                         const std::string& /*sourceApplication*/, const fnd::Value& /*annotation*/) {
        return false;
    }
};

// The running application: lifecycle, windows, status bar and the touch input from the host.
// One per process (shared()); the host drives the lifecycle.
class Application : public Responder {
public:
    static Application& shared();

    ApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(ApplicationDelegate* d) { delegate_ = d; }  // not owned
    ApplicationState applicationState() const { return state_; }
    bool hasLaunched() const { return launched_; }

    // ---- lifecycle, driven by the host ----
    // Did-finish-launching (and, when the options carry a URL and launching succeeded, the
    // delegate's openURL), then did-become-active on the next run-loop turn.
    void launch(const fnd::Dictionary& options = {});
    void becomeActive();   // inactive -> active
    void resignActive();   // active -> inactive
    void enterBackground();  // resigns first when active
    void enterForeground();  // background -> active, through will-enter-foreground
    void terminate();        // resigns first when active; then will-terminate
    // Another application hands over a URL: brought to the front first when in the background.
    bool handOverURL(const std::string& url, const std::string& sourceApplication = {},
                     const fnd::Value& annotation = {});
    void receiveMemoryWarning();

    // ---- windows ----
    Window* keyWindow() const { return keyWindow_; }
    // Back to front.
    std::vector<Window*> windows() const;
    // Delivers an event to the windows of its touches.
    virtual void sendEvent(Event& event);
    // The visible window in front at a screen point.
    Window* windowAtPoint(const gfx::Point& screenPoint) const;

    // ---- touch input from the host (points on the screen) ----
    struct FingerInput {
        int finger = 0;
        TouchPhase phase = TouchPhase::Began;
        gfx::Point location;
    };
    // One event for all the inputs given together.
    void handleTouches(const std::vector<FingerInput>& inputs);
    // Cancels one finger (its view is told touchesCancelled); the rest of that finger's life
    // is ignored.
    void cancelTouch(const Touch* touch);
    void cancelAllTouches();
    std::size_t activeTouchCount() const { return touches_.size(); }

    // ---- status bar and switches ----
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
    bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkIndicator_ = v; }
    InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
    void setStatusBarOrientation(InterfaceOrientation o, bool animated = false);
    bool isStatusBarHidden() const { return statusBarHidden_; }
    // A change places the views that follow the application frame again (see Orientation.h),
    // then posts kApplicationDidChangeStatusBarFrameNotification.
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    void setStatusBarHidden(bool hidden, bool animated) {
        setStatusBarHidden(hidden, animated ? StatusBarAnimation::Fade : StatusBarAnimation::None);
    }
    StatusBarAnimation lastStatusBarAnimation() const { return lastStatusBarAnimation_; }
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle s, bool animated = false);
    // In screen (portrait) points along the edge the bar is on; empty while hidden.
    gfx::Rect statusBarFrame() const;
    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n) { badge_ = n; }

    // ---- leaving for other applications ----
    // Handed to the host's handler; false without one or when it refuses.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    void setOpenURLHandler(std::function<bool(const std::string&)> handler) { openURLHandler_ = std::move(handler); }

    // ---- background tasks: ids are never 0 (0 is the invalid id) ----
    using BackgroundTaskId = std::uint64_t;
    BackgroundTaskId beginBackgroundTask(std::function<void()> expirationHandler = {});
    void endBackgroundTask(BackgroundTaskId id);
    std::size_t backgroundTaskCount() const { return backgroundTasks_.size(); }

    // Lays out and displays the windows (run at the end of a turn after changes).
    void updateWindows();

    // The host's: forget delegate, state, touches and settings (windows remain theirs).
    void reset();

    // For Window.
    void registerWindow(Window* w);
    void unregisterWindow(Window* w);
    void orderFront(Window* w);
    void setKeyWindow(Window* w);

private:
    Application() = default;
    void post(const char* name);
    void setState(ApplicationState s) { state_ = s; }

    ApplicationDelegate* delegate_ = nullptr;
    ApplicationState state_ = ApplicationState::Inactive;
    bool launched_ = false;
    std::uint64_t generation_ = 0;  // drops a pending activation across reset
    std::vector<Window*> windows_;
    Window* keyWindow_ = nullptr;

    struct Tap {
        gfx::Point location;
        double time;
        int count;
    };
    std::map<int, std::shared_ptr<Touch>> touches_;
    std::set<int> ignoredFingers_;
    std::vector<Tap> taps_;

    bool idleTimerDisabled_ = false;
    bool networkIndicator_ = false;
    InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
    bool statusBarHidden_ = false;
    StatusBarAnimation lastStatusBarAnimation_ = StatusBarAnimation::None;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    int badge_ = 0;
    std::function<bool(const std::string&)> openURLHandler_;
    std::map<BackgroundTaskId, std::function<void()>> backgroundTasks_;
    BackgroundTaskId nextTask_ = 1;
};

}  // namespace ui
