/*
 * Converts a touch's stored window coordinates into a view's coordinates and picks an event's
 * touches by view or window. With no view or no window, the raw window coordinates come back
 * unchanged.
 */
#include "ui/Touch.h"

#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

gfx::Point Touch::locationInView(const View* v) const {
    if (!v || !window_) return location_;
    return v->convertPointFrom(location_, window_);
}

gfx::Point Touch::previousLocationInView(const View* v) const {
    if (!v || !window_) return previous_;
    return v->convertPointFrom(previous_, window_);
}

TouchSet Event::touchesForView(const View* view) const {
    TouchSet out;
    for (const auto& t : touches_)
        if (t->view() == view) out.push_back(t);
    return out;
}

TouchSet Event::touchesForWindow(const Window* window) const {
    TouchSet out;
    for (const auto& t : touches_)
        if (t->window() == window) out.push_back(t);
    return out;
}

}  // namespace ui
