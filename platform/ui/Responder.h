#pragma once
#include "fnd/Lifetime.h"
#include "ui/Touch.h"

namespace ui {

// Something that can handle events. Touch handlers not overridden pass the touches on to the
// next responder (view, its view controller, its superview, ..., the window, the application).
// Responders are held weakly by what calls back later (control targets, delayed calls, timers
// given an owner): one that has gone is skipped.
class Responder : public virtual fnd::Lifetime {
public:
    Responder() = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    virtual ~Responder();

    virtual Responder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const TouchSet& touches, Event* event);
    virtual void touchesMoved(const TouchSet& touches, Event* event);
    virtual void touchesEnded(const TouchSet& touches, Event* event);
    virtual void touchesCancelled(const TouchSet& touches, Event* event);

    // One first responder at a time (the one that gets typed text).
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const { return current() == this; }
    static Responder* current();
    // While the old first responder resigns for a new one, the new one (else null): lets the
    // keyboard stay up when focus moves from one text field to another.
    static Responder* incoming();
};

}  // namespace ui
