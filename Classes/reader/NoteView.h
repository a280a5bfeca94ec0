#pragma once
#include <memory>

#include "gfx/Geometry.h"
#include "reader/DrawingTool.h"
#include "reader/NoteConfig.h"
#include "reader/NoteViewDataSource.h"
#include "reader/NoteViewDelegate.h"
#include "ui/View.h"

namespace korvane {

// The pen note laid over a page image. A page tray keeps one over its page and an asynchronous
// image view lays one over a page image; both set its frame, its scale (view points per canvas
// unit) and the part of the canvas it shows. It is transparent and takes no touches of its own:
// in note mode the reading screen passes it touches through the four touch handlers, and its
// drawing tool turns them into strokes that go to the data source. Strokes draw on the view's
// own layer, so the eraser (clear blend) clears earlier strokes and never the page under it.
// Main thread only.
class NoteView : public ui::View, public DrawingToolDelegate {
public:
    explicit NoteView(const gfx::Rect& frame = gfx::Rect());
    ~NoteView() override;

    // Not owned; takes effect at the next redraw (call refresh after setting it).
    std::shared_ptr<NoteViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<NoteViewDataSource>& dataSource) { dataSource_ = dataSource; }
    std::shared_ptr<NoteViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NoteViewDelegate>& delegate) { delegate_ = delegate; }
    DrawingTool* currentTool() const { return currentTool_.get(); }
    void setCurrentTool(std::unique_ptr<DrawingTool> tool);
    NoteConfig* config() const { return config_; }
    void setConfig(NoteConfig* config) { config_ = config ? config : &NoteConfig::sharedConfig(); }

    gfx::Size scale() const { return scale_; }
    void setScale(gfx::Size scale) { scale_ = scale; }
    // The part of the canvas shown, in canvas coordinates (page-image pixels); the empty
    // rectangle when nothing of the page is in view. Setting it drops open strokes.
    gfx::Rect srcRect() override { return srcRect_; }
    gfx::Rect srcRect() const { return srcRect_; }
    void setSrcRect(const gfx::Rect& rect);
    // Drops open strokes and draws the whole view again.
    void refresh();
    // A canvas rectangle in this view's coordinates (clipped to the source rectangle).
    gfx::Rect convertRectToSelfView(const gfx::Rect& rect) const;

    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, ui::Event* event) override;

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

    // DrawingToolDelegate
    ui::View* viewForUseWithTool(DrawingTool& tool) override;
    void addDrawable(std::shared_ptr<NoteDrawableObject> drawable) override;
    std::optional<gfx::Color> strokeColor() override;
    double strokeWidth() override;
    gfx::BlendMode blendMode() override;
    gfx::Size scaleToCanvasSize() override;

private:
    void markCanvasRect(const gfx::Rect& canvasRect);

    std::weak_ptr<NoteViewDataSource> dataSource_;
    std::weak_ptr<NoteViewDelegate> delegate_;
    std::unique_ptr<DrawingTool> currentTool_;
    NoteConfig* config_ = &NoteConfig::sharedConfig();
    gfx::Size scale_{1, 1};
    gfx::Rect srcRect_{0, 0, 768, 1024};
};

}  // namespace korvane
