/*
 * Builds the lock cover: sized to the main screen's bounds, filled with the fixed cover colour,
 * and stretching with its superview.
 */
#include "core/SecurityLockedView.h"

#include "ui/Screen.h"

namespace korvane {

gfx::Color SecurityLockedView::coverColor() { return gfx::Color::rgba(0.435, 0.451, 0.482); }

SecurityLockedView::SecurityLockedView() : ui::View(ui::Screen::mainScreen().bounds()) {
    setBackgroundColor(coverColor());
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
}

}  // namespace korvane
