#pragma once
#include <memory>
#include <vector>

#include "reader/DrawingTool.h"
#include "reader/NotePath.h"

namespace korvane {

// Freehand strokes: one open stroke per tracked finger, each handed to the delegate as a
// NotePathObject when its finger lifts.
class PenTool : public DrawingTool {
public:
    static std::unique_ptr<PenTool> penTool() { return std::make_unique<PenTool>(); }
    // One tool for the whole program; the note views each make their own.
    static PenTool& sharedPenTool();

    void activate() override {}
    void deactivate() override;
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    void drawWithSrcRect(gfx::Context& context, const gfx::Rect& srcRect, gfx::Size dstSize) override;
    gfx::Rect bounds() override;
    gfx::Rect lastBounds() override;
    DrawingToolDelegate* delegate() const override { return delegate_; }
    void setDelegate(DrawingToolDelegate* delegate) override { delegate_ = delegate; }

    // A point of the delegate's view in canvas coordinates.
    gfx::Point convertPointToCanvasCoordinate(gfx::Point p);
    bool isDrawing() const { return !paths_.empty(); }
    const std::vector<NotePath>& paths() const { return paths_; }

private:
    double strokeWidth() const;
    ptrdiff_t indexOfTouch(const ui::Touch* touch) const;

    DrawingToolDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<ui::Touch>> trackingTouches_;
    std::vector<gfx::Point> startPoints_;
    std::vector<NotePath> paths_;
    gfx::Point lastPoint_;
};

}  // namespace korvane
