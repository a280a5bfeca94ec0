#include "ui/Responder.h"

namespace ui {

namespace {
Responder*& first() {
    static Responder* r = nullptr;
    return r;
}
}  // namespace

Responder::~Responder() {
    if (first() == this) first() = nullptr;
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
    if (first() && !first()->resignFirstResponder()) return false;
    first() = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (first() != this) return true;
    if (!canResignFirstResponder()) return false;
    first() = nullptr;
    return true;
}

Responder* Responder::current() { return first(); }

}  // namespace ui
