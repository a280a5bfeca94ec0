#include "Mediator/Indigo/FindViewController.h"

#include "ui/View.h"

namespace korvane {

ui::ViewController* traverseResponderChainForUIViewController(const ui::View& view) {
    // A view's next responder is its controller when it has one, else its superview.
    for (const ui::View* v = &view; v; v = v->superview()) {
        if (ui::ViewController* controller = v->viewController()) return controller;
    }
    return nullptr;
}

ui::ViewController* firstAvailableUIViewController(const ui::View& view) {
    return traverseResponderChainForUIViewController(view);
}

}  // namespace korvane
