/*
 * Window registers with the Application for key status and ordering, and routes touches to its
 * views. sendEvent first passes each changed touch through interceptChange, where intercepting
 * ancestors may hold it (delaying its view's began) or claim it (handOver moves it and cancels it
 * elsewhere); it then delivers the rest, grouped by phase. A touch's held_, claimed_ and
 * viewTakesIt_ flags carry this state from one event to the next, and claimTouch and
 * deliverHeldTouch change it between events.
 */
#include "ui/Window.h"

#include <algorithm>
#include <map>
#include <vector>

#include "ui/Application.h"
#include "ui/ViewController.h"

namespace ui {

Window::Window(const gfx::Rect& frame) : View(frame) {
    // The base setter is used so a new window starts hidden without being ordered to the front or
    // telling a root controller, which the override below would do.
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
    // Only a change from hidden to shown orders the window front and asks for layout, and the
    // controller hears only real changes, so repeating setHidden(false) does nothing.
    if (wasHidden && !hidden) {
        Application::shared().orderFront(this);
        setNeedsLayout();
    }
    if (wasHidden != hidden) ViewController::windowVisibilityChanged(*this, !hidden);
}

void Window::deliver(View& v, TouchPhase phase, const TouchSet& set, Event* event) {
    switch (phase) {
        case TouchPhase::Began: v.touchesBegan(set, event); break;
        case TouchPhase::Moved: v.touchesMoved(set, event); break;
        case TouchPhase::Ended: v.touchesEnded(set, event); break;
        case TouchPhase::Cancelled: v.touchesCancelled(set, event); break;
        default: break;
    }
}

namespace {

// The intercepting views from a view up to the root, innermost first.
std::vector<std::shared_ptr<View>> interceptorsAbove(View* v) {
    std::vector<std::shared_ptr<View>> out;
    for (; v; v = v->superview())
        if (v->interceptsTouches()) out.push_back(v->sharedFromThis());
    return out;
}

// Shows a touch to a view in another phase than its own for the length of one call.
template <typename F>
void withPhase(Touch& t, TouchPhase phase, const F& f) {
    TouchPhase real = t.phase_;
    t.phase_ = phase;
    f();
    t.phase_ = real;
}

}  // namespace

void Window::interceptChange(const std::shared_ptr<Touch>& t, Event& event) {
    const TouchPhase phase = t->phase();
    // Once claimed, view_ is the claimer, which alone sees every later change; no other
    // interceptor in the chain is asked.
    if (t->claimed_) {
        std::shared_ptr<View> owner = t->view_;
        owner->interceptTouch(t, phase, &event);
        return;
    }
    auto chain = interceptorsAbove(t->view());
    if (chain.empty()) return;
    bool hold = false;
    std::shared_ptr<View> claimer;
    // Innermost first: the first Claim wins and ends the walk, while a Hold from any view asked
    // before it is remembered.
    for (const auto& v : chain) {
        TouchInterception answer = v->interceptTouch(t, phase, &event);
        if (answer == TouchInterception::Claim) {
            claimer = v;
            break;
        }
        if (answer == TouchInterception::Hold) hold = true;
    }
    // sawIt is false on Began because delivery comes after interception, so the view has not yet
    // been given the touch; a held touch was never shown to it either.
    if (claimer) {
        // The claimer may have taken it already (Window::claimTouch during its answer).
        if (!t->claimed_) handOver(t, claimer, event, !t->held_ && t->viewTakesIt_ && phase != TouchPhase::Began);
        return;
    }
    if (!t->viewTakesIt_) return;
    // On Began the hold is only recorded, and sendEvent skips the touch while held_ is set.
    if (phase == TouchPhase::Began) {
        t->held_ = hold;
        return;
    }
    if (!t->held_) return;
    if (phase == TouchPhase::Cancelled) return;  // its view never saw it; delivery skips it
    // The touch stays held while some interceptor keeps answering Hold, but Ended always releases
    // it. Example: Began with Hold, Moved with Hold, then Ended: the view gets touchesBegan from
    // here, then touchesEnded from sendEvent.
    if (hold && phase != TouchPhase::Ended) return;
    // Released: the began first, then this change as usual.
    t->held_ = false;
    TouchSet one{t};
    std::shared_ptr<View> v = t->view_;
    // The touch shows as Began for this call only; because held_ is now false, sendEvent then
    // delivers its real phase as usual.
    withPhase(*t, TouchPhase::Began, [&] { v->touchesBegan(one, &event); });
}

void Window::handOver(const std::shared_ptr<Touch>& t, const std::shared_ptr<View>& claimer, Event& event,
                      bool sawIt) {
    // The chain is taken before view_ changes, so the interceptors told Cancelled are the ones
    // above the view the touch had.
    auto chain = interceptorsAbove(t->view());
    std::shared_ptr<View> had = t->view_;
    t->held_ = false;
    t->claimed_ = true;
    t->view_ = claimer;
    if (sawIt && had) {
        TouchSet one{t};
        withPhase(*t, TouchPhase::Cancelled, [&] { had->touchesCancelled(one, &event); });
    }
    for (const auto& v : chain)
        if (v != claimer) v->interceptTouch(t, TouchPhase::Cancelled, &event);
}

void Window::claimTouch(const std::shared_ptr<Touch>& t, View& by) {
    if (!t || t->claimed_ || !t->view() || t->window() != this || !by.interceptsTouches()) return;
    if (!t->view()->isDescendantOfView(&by)) return;
    if (t->phase() == TouchPhase::Ended || t->phase() == TouchPhase::Cancelled) return;
    TouchSet one{t};
    Event event(t->timestamp(), one);
    handOver(t, by.sharedFromThis(), event, !t->held_ && t->viewTakesIt_);
}

void Window::deliverHeldTouch(const std::shared_ptr<Touch>& t) {
    if (!t || !t->held_ || t->claimed_ || !t->view_ || t->window() != this) return;
    if (t->phase() == TouchPhase::Ended || t->phase() == TouchPhase::Cancelled) return;
    // Clearing held_ first means the next sendEvent delivers this touch's changes straight to its
    // view.
    t->held_ = false;
    std::shared_ptr<View> v = t->view_;
    TouchSet one{t};
    Event event(t->timestamp(), one);
    withPhase(*t, TouchPhase::Began, [&] { v->touchesBegan(one, &event); });
}

void Window::sendEvent(Event& event) {
    static const TouchPhase kOrder[] = {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended,
                                        TouchPhase::Cancelled};
    auto mine = [&](const std::shared_ptr<Touch>& t) {
        return t->window() == this && t->view() && t->phase() != TouchPhase::Stationary;
    };
    std::vector<std::shared_ptr<Touch>> changed;
    for (const auto& t : event.allTouches())
        if (mine(t)) changed.push_back(t);
    // The test is repeated because interceptors answering for earlier touches run before this one,
    // so a touch that no longer qualifies is skipped.
    for (const auto& t : changed)
        if (mine(t)) interceptChange(t, event);
    auto deliverable = [&](const std::shared_ptr<Touch>& t) {
        // A held touch that is cancelled was never seen by its view; one whose view does not
        // take it, or that was claimed, goes to no touches method here.
        return mine(t) && !t->claimed_ && !t->held_ && t->viewTakesIt_;
    };
    // Views in the order their first touch appears in the event, each with its touches.
    std::vector<std::shared_ptr<View>> views;
    for (const auto& t : changed) {
        if (!deliverable(t)) continue;
        std::shared_ptr<View> v = t->view_;
        if (std::find(views.begin(), views.end(), v) == views.end()) views.push_back(v);
    }
    // Phase is the outer loop, so every view gets its began before any view gets moved, ended or
    // cancelled. Example: touch A moved on v1 and touch B began on v2 give v2 touchesBegan first,
    // then v1 touchesMoved.
    for (TouchPhase phase : kOrder) {
        for (const auto& v : views) {
            TouchSet set;
            for (const auto& t : changed)
                if (t->view() == v.get() && t->phase() == phase && deliverable(t)) set.push_back(t);
            if (!set.empty()) deliver(*v, phase, set, &event);
        }
    }
}

Responder* Window::nextResponder() const { return &Application::shared(); }

gfx::Point Window::convertPointToScreen(const gfx::Point& p) const { return layer().convertPointTo(p, nullptr); }

gfx::Point Window::convertPointFromScreen(const gfx::Point& p) const {
    return layer().convertPointFrom(p, nullptr);
}

}  // namespace ui
