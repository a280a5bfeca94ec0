#pragma once
#include "ui/View.h"

namespace ui {

// The root of a view hierarchy on the screen. Its frame is in screen points. Windows start
// hidden; makeKeyAndVisible shows one in front and makes it the key window.
class Window : public View {
public:
    explicit Window(const gfx::Rect& frame = gfx::Rect());
    ~Window() override;

    void makeKeyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}

    // Windows of a higher level lie in front of lower ones.
    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }

    // The controller whose view fills the window (not owned). Its view is installed through
    // rootViewControllerChanged, and it is told when the window shows or hides.
    ViewController* rootViewController() const { return rootViewController_; }
    void setRootViewController(ViewController* controller);
    virtual void rootViewControllerChanged(ViewController* old);

    void setHidden(bool hidden) override;

    // Delivers an event's touches to the views they belong to: for each view, one call per
    // phase, in the order began, moved, ended, cancelled. Intercepting ancestors see each
    // touch first and may hold or claim it (View::interceptTouch).
    virtual void sendEvent(Event& event);
    // Lets a held touch's began reach its view now (nothing when the touch is not held).
    void deliverHeldTouch(const std::shared_ptr<Touch>& touch);
    // Gives a touch to an intercepting view above (or at) its view between its changes, as a
    // Claim answer would (a pinch takes the finger that has not moved).
    void claimTouch(const std::shared_ptr<Touch>& touch, View& by);

    Responder* nextResponder() const override;

    // Between the window's coordinates and the screen's.
    gfx::Point convertPointToScreen(const gfx::Point& p) const;
    gfx::Point convertPointFromScreen(const gfx::Point& p) const;

private:
    // Shows a touch's change to the intercepting views above its view and acts on their answers.
    void interceptChange(const std::shared_ptr<Touch>& touch, Event& event);
    // The view it had is told touchesCancelled when it saw the touch.
    void handOver(const std::shared_ptr<Touch>& touch, const std::shared_ptr<View>& claimer, Event& event,
                  bool sawIt);
    static void deliver(View& view, TouchPhase phase, const TouchSet& touches, Event* event);

    double level_ = 0;
    ViewController* rootViewController_ = nullptr;
};

}  // namespace ui
