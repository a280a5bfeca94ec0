// Zoom on the reading screen. The scroll view zooms one view, zoomBase, that the page slots move
// into while zooming. Each time the scale passes 2x the slots are made twice as large and the
// scale halved (and the other way at 1x), so the slots draw sharp tiles of the page for their
// level and the scroll view never holds a huge scale: up to level 7, the picture at 256x.
#include <cmath>

#include "dialogs/TouchDetectionView.h"
#include "engine/ImageCacheGenerator.h"
#include "reader/BookViewController.h"
#include "reader/PageTransitionView.h"
#include "reader/PageTrayView.h"
#include "reader/TouchDetectionScrollView.h"

namespace korvane {

void BookViewController::beginZoom() {
    if (!scrollView_ || !zoomBase_) return;
    if (imageCacheGenerator_) imageCacheGenerator_->suspend();
    resetScrollView(false);
    zoomBase_->setHidden(false);
    scrollView_->setBouncesZoom(false);
    scrollView_->setBounces(false);
    for (auto& slot : currentPageTray_)
        if (slot) zoomBase_->addSubview(slot);
    isZooming_ = true;
    updateGeneratorGate();
    reloadTiles();
}

void BookViewController::endZoom() {
    if (!isZooming_) return;
    isZooming_ = false;
    scaleLevel_ = 0;
    resetScrollView(false);
    for (auto& slot : currentPageTray_) {
        if (!slot) continue;
        slot->releaseTiles();
        if (tray_) tray_->insertSubview(slot, 0);
    }
    // The slots go under the transition view, in their order.
    if (tray_ && transitionView_) tray_->bringSubviewToFront(transitionView_.get());
    layoutPageTray();
    if (zoomBase_) zoomBase_->setHidden(true);
    if (scrollView_) scrollView_->setBounces(true);
    updateGeneratorGate();
}

void BookViewController::updateZoomLevel() {
    if (!isZooming_ || changingZoomLevel_ || !scrollView_ || !zoomBase_) return;
    maxScaleLevel_ = kMaxScaleLevel;
    minScaleLevel_ = 0;
    const double scale = scrollView_->zoomScale();
    int step = 0;
    if (scale >= 2.0 && scaleLevel_ < maxScaleLevel_)
        step = 1;
    else if (scale <= 1.0 && scaleLevel_ > minScaleLevel_)
        step = -1;
    else
        return;
    scaleLevel_ += step;
    const double factor = std::ldexp(1.0, -step);
    const gfx::Point offset = scrollView_->contentOffset();
    const gfx::Size size = scrollView_->contentSize();
    changingZoomLevel_ = true;
    scrollView_->setMaximumZoomScale(scaleLevel_ >= maxScaleLevel_ ? 2.0 : scrollView_->maximumZoomScale() * factor);
    scrollView_->setMinimumZoomScale(scaleLevel_ <= minScaleLevel_ ? 1.0 : scrollView_->minimumZoomScale() * factor);
    scrollView_->setZoomScale(scale * factor);
    scrollView_->setContentSize(size);
    scrollView_->setContentOffset(offset);
    changingZoomLevel_ = false;
    zoomBase_->setFrame(gfx::Rect(gfx::Point(), size));
    const double grow = std::ldexp(1.0, step);
    for (int i = 0; i < numberOfPagesInView(); ++i) {
        auto& slot = currentPageTray_[i];
        if (!slot) continue;
        const gfx::Rect f = slot->frame();
        slot->setFrame(gfx::Rect(f.origin.x * grow, f.origin.y * grow, f.size.width * grow, f.size.height * grow));
        slot->setContentPosition(slot->contentPosition(), false);
    }
    reloadTiles();
    updateNoteViews();
}

void BookViewController::reloadTiles() {
    if (!isZooming_ || !scrollView_) return;
    for (int i = 0; i < numberOfPagesInView(); ++i)
        if (auto& slot = currentPageTray_[i])
            slot->reloadTiles(*scrollView_, scrollView_->bounds(), static_cast<int>(scaleLevel_),
                              scrollView_->zoomScale());
}

void BookViewController::layoutTiles() {
    if (!isZooming_ || !scrollView_) return;
    for (int i = 0; i < numberOfPagesInView(); ++i)
        if (auto& slot = currentPageTray_[i])
            slot->layoutTiles(*scrollView_, scrollView_->bounds(), static_cast<int>(scaleLevel_),
                              scrollView_->zoomScale());
}

void BookViewController::updateNoteViews() {
    if (!scrollView_) return;
    for (int i = 0; i < numberOfPagesInView(); ++i)
        if (auto& slot = currentPageTray_[i]) slot->updateNoteViewFrame(*scrollView_);
}

// ---- scroll view ----

ui::View* BookViewController::viewForZoomingInScrollView(ui::ScrollView& /*scrollView*/) { return zoomBase_.get(); }

void BookViewController::scrollViewWillBeginZooming(ui::ScrollView& /*scrollView*/, ui::View* /*view*/) {
    // Also in note mode: notes are drawn on zoomed pages too (two fingers zoom, one draws).
    if (!isZooming_) beginZoom();
    handleCancelTap();  // a pinch that began on a link follows no link
}

void BookViewController::scrollViewDidZoom(ui::ScrollView& /*scrollView*/) { updateZoomLevel(); }

void BookViewController::scrollViewDidEndZooming(ui::ScrollView& scrollView, ui::View* /*view*/, double /*scale*/) {
    updateZoomLevel();
    contentOffsetDidBeginScroll_ = scrollView.contentOffset();
    if (scrollView.zoomScale() <= 1.0 && scaleLevel_ <= 0) {
        endZoom();
        updateScrollViewParam();
        doubleTapZoomingOut_ = false;
    }
}

void BookViewController::scrollViewDidScroll(ui::ScrollView& /*scrollView*/) {
    layoutTiles();
    updateScrollViewParam();
}

}  // namespace korvane
