#pragma once
#include <memory>
#include <optional>

#include "gfx/Color.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "reader/NoteDrawableObject.h"
#include "ui/Touch.h"

namespace korvane {

class DrawingTool;

// What a drawing tool asks of the view it draws for.
class DrawingToolDelegate {
public:
    virtual ~DrawingToolDelegate() = default;
    virtual ui::View* viewForUseWithTool(DrawingTool& tool) = 0;
    virtual void addDrawable(std::shared_ptr<NoteDrawableObject> drawable) = 0;
    virtual std::optional<gfx::Color> strokeColor() = 0;
    virtual double strokeWidth() = 0;  // canvas units
    virtual gfx::BlendMode blendMode() = 0;
    virtual gfx::Size scaleToCanvasSize() = 0;
    virtual gfx::Rect srcRect() = 0;
};

// Turns touches into strokes for a note view.
class DrawingTool {
public:
    virtual ~DrawingTool() = default;
    virtual void activate() = 0;
    // Drops every open stroke.
    virtual void deactivate() = 0;
    virtual void touchesBegan(const ui::TouchSet& touches, ui::Event* event) = 0;
    virtual void touchesCancelled(const ui::TouchSet& touches, ui::Event* event) = 0;
    virtual void touchesEnded(const ui::TouchSet& touches, ui::Event* event) = 0;
    virtual void touchesMoved(const ui::TouchSet& touches, ui::Event* event) = 0;
    // Draws the open strokes.
    virtual void drawWithSrcRect(gfx::Context& context, const gfx::Rect& srcRect, gfx::Size dstSize) = 0;
    // Canvas area of all open strokes, and of the latest segment; zero when none is open.
    virtual gfx::Rect bounds() = 0;
    virtual gfx::Rect lastBounds() = 0;
    // Not owned; the view clears it before it goes.
    virtual DrawingToolDelegate* delegate() const = 0;
    virtual void setDelegate(DrawingToolDelegate* delegate) = 0;
};

}  // namespace korvane
