#pragma once
#include <memory>
#include <optional>

#include "gfx/Color.h"
#include "reader/NoteDrawableObject.h"
#include "reader/NotePath.h"

namespace korvane {

// One stroke of a note: its line, its colour and how it blends (copy for a pen, clear for the
// eraser).
class NotePathObject : public NoteDrawableObject {
public:
    NotePathObject() = default;
    NotePathObject(std::optional<NotePath> path, std::optional<gfx::Color> strokeColor, gfx::BlendMode blendMode)
        : path_(std::move(path)), strokeColor_(strokeColor), blendMode_(blendMode) {}
    static std::shared_ptr<NotePathObject> notePathObject(std::optional<NotePath> path,
                                                          std::optional<gfx::Color> strokeColor,
                                                          gfx::BlendMode blendMode) {
        return std::make_shared<NotePathObject>(std::move(path), strokeColor, blendMode);
    }

    const std::optional<NotePath>& path() const { return path_; }
    void setPath(std::optional<NotePath> path) { path_ = std::move(path); }
    const std::optional<gfx::Color>& strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<gfx::Color> color) { strokeColor_ = color; }
    gfx::BlendMode blendMode() const { return blendMode_; }
    void setBlendMode(gfx::BlendMode mode) { blendMode_ = mode; }

    // The line's box grown by half its width and a point of antialiasing on every side.
    gfx::Rect bounds() const override;
    // A stroke without a colour draws nothing.
    void drawWithSrcRect(gfx::Context& context, const gfx::Rect& srcRect, gfx::Size dstSize) const override;

private:
    std::optional<NotePath> path_;
    std::optional<gfx::Color> strokeColor_;
    gfx::BlendMode blendMode_ = gfx::BlendMode::Copy;
};

// Grows a line's box by its width the way stroke bounds are reckoned everywhere on notes.
gfx::Rect noteStrokeBounds(const gfx::Rect& box, double lineWidth);
// Sets up the context to draw canvas coordinates in srcRect over dstSize (srcRect not empty).
void applyNoteTransform(gfx::Context& context, const gfx::Rect& srcRect, gfx::Size dstSize);

}  // namespace korvane
