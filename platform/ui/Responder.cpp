/*
 * Keeps the single first responder, and during a hand-over the responder about to take over, in
 * two function-local statics. becomeFirstResponder asks the current holder to resign while
 * incoming() names the newcomer. The destructor clears either slot that points at the dying
 * object. Touch handlers that are not overridden forward to nextResponder.
 */
#include "ui/Responder.h"

namespace ui {

namespace {
Responder*& first() {
    static Responder* r = nullptr;
    return r;
}
Responder*& incomingOne() {
    static Responder* r = nullptr;
    return r;
}
}  // namespace

Responder::~Responder() {
    if (first() == this) first() = nullptr;
    if (incomingOne() == this) incomingOne() = nullptr;
}

void Responder::touchesBegan(const TouchSet& touches, Event* event) {
    if (Responder* n = nextResponder()) n->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, Event* event) {
    if (Responder* n = nextResponder()) n->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, Event* event) {
    if (Responder* n = nextResponder()) n->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, Event* event) {
    if (Responder* n = nextResponder()) n->touchesCancelled(touches, event);
}

bool Responder::becomeFirstResponder() {
    if (first() == this) return true;
    if (!canBecomeFirstResponder()) return false;
    if (first()) {
        // The old value is saved and restored so that a nested hand-over, started from inside
        // resignFirstResponder, gives back the outer newcomer afterwards.
        Responder* saved = incomingOne();
        incomingOne() = this;
        bool resigned = first()->resignFirstResponder();
        incomingOne() = saved;
        // A holder that refuses to resign stays first responder, and this call fails.
        if (!resigned) return false;
    }
    first() = this;
    return true;
}

bool Responder::resignFirstResponder() {
    // Resigning while not first responder is a no-op that succeeds.
    if (first() != this) return true;
    if (!canResignFirstResponder()) return false;
    first() = nullptr;
    return true;
}

Responder* Responder::current() { return first(); }

Responder* Responder::incoming() { return incomingOne(); }

}  // namespace ui
