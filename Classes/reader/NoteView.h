#pragma once
#include "gfx/Geometry.h"
#include "ui/View.h"

namespace korvane {

// The pen note laid over a page image. A page tray keeps one over its page and an asynchronous
// image view lays one over a page image; both set its frame, its scale (view points per canvas
// unit) and the part of the canvas it shows. It is transparent and takes no touches; until a
// note and its strokes are attached it draws nothing. Main thread only.
class NoteView : public ui::View {
public:
    explicit NoteView(const gfx::Rect& frame = gfx::Rect());

    gfx::Size scale() const { return scale_; }
    void setScale(gfx::Size scale) { scale_ = scale; }
    // The part of the canvas shown, in canvas coordinates (page-image pixels); the empty
    // rectangle when nothing of the page is in view.
    gfx::Rect srcRect() const { return srcRect_; }
    void setSrcRect(const gfx::Rect& rect);
    // Draws the whole view again.
    void refresh();

private:
    gfx::Size scale_{1, 1};
    gfx::Rect srcRect_{0, 0, 768, 1024};
};

}  // namespace korvane
