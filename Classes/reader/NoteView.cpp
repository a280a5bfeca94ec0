#include "reader/NoteView.h"

namespace korvane {

NoteView::NoteView(const gfx::Rect& frame) : ui::View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    setBackgroundColor(std::nullopt);
}

void NoteView::setSrcRect(const gfx::Rect& rect) {
    srcRect_ = rect;
    refresh();
}

void NoteView::refresh() { setNeedsDisplay(); }

}  // namespace korvane
