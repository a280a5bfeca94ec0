#include "ui/Window.h"

#include <map>
#include <vector>

#include "ui/Application.h"
#include "ui/ViewController.h"

namespace ui {

Window::Window(const gfx::Rect& frame) : View(frame) {
    View::setHidden(true);
    Application::shared().registerWindow(this);
}

Window::~Window() { Application::shared().unregisterWindow(this); }

void Window::makeKeyWindow() { Application::shared().setKeyWindow(this); }

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

void Window::setRootViewController(ViewController* controller) {
    if (controller == rootViewController_) return;
    ViewController* old = rootViewController_;
    rootViewController_ = controller;
    rootViewControllerChanged(old);
}

void Window::rootViewControllerChanged(ViewController* old) {
    ViewController::installRootViewController(*this, rootViewController_, old);
}

void Window::setHidden(bool hidden) {
    bool wasHidden = isHidden();
    View::setHidden(hidden);
    if (wasHidden && !hidden) {
        Application::shared().orderFront(this);
        setNeedsLayout();
    }
    if (wasHidden != hidden) ViewController::windowVisibilityChanged(*this, !hidden);
}

void Window::sendEvent(Event& event) {
    static const TouchPhase kOrder[] = {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended,
                                        TouchPhase::Cancelled};
    // Views in the order their first touch appears in the event, each with its touches.
    std::vector<std::shared_ptr<View>> views;
    for (const auto& t : event.allTouches()) {
        if (t->window() != this || !t->view() || t->phase() == TouchPhase::Stationary) continue;
        std::shared_ptr<View> v = t->view_;
        if (std::find(views.begin(), views.end(), v) == views.end()) views.push_back(v);
    }
    for (TouchPhase phase : kOrder) {
        for (const auto& v : views) {
            TouchSet set;
            for (const auto& t : event.allTouches())
                if (t->view() == v.get() && t->phase() == phase && t->window() == this) set.push_back(t);
            if (set.empty()) continue;
            switch (phase) {
                case TouchPhase::Began: v->touchesBegan(set, &event); break;
                case TouchPhase::Moved: v->touchesMoved(set, &event); break;
                case TouchPhase::Ended: v->touchesEnded(set, &event); break;
                case TouchPhase::Cancelled: v->touchesCancelled(set, &event); break;
                default: break;
            }
        }
    }
}

Responder* Window::nextResponder() const { return &Application::shared(); }

gfx::Point Window::convertPointToScreen(const gfx::Point& p) const { return layer().convertPointTo(p, nullptr); }

gfx::Point Window::convertPointFromScreen(const gfx::Point& p) const {
    return layer().convertPointFrom(p, nullptr);
}

}  // namespace ui
