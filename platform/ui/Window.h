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
    // phase, in the order began, moved, ended, cancelled.
    virtual void sendEvent(Event& event);

    Responder* nextResponder() const override;

    // Between the window's coordinates and the screen's.
    gfx::Point convertPointToScreen(const gfx::Point& p) const;
    gfx::Point convertPointFromScreen(const gfx::Point& p) const;

private:
    double level_ = 0;
    ViewController* rootViewController_ = nullptr;
};

}  // namespace ui
