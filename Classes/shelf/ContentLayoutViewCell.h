#pragma once
#include "gfx/Geometry.h"
#include "shelf/ContentLayoutViewCellDelegate.h"
#include "ui/View.h"

namespace korvane {

// The base of a cell on the paged cover view: it reports a tap (a touch that ends on it and
// still counts as a tap, ui::kTapMaxMovement) to its delegate and the arrival of its image
// to its image delegate. A plain cell has no image to wait for; the cover cell overrides the
// image operations. Touches are not passed on to the shelf page below. Main thread only.
class ContentLayoutViewCell : public ui::View {
public:
    explicit ContentLayoutViewCell(const gfx::Rect& frame = gfx::Rect());
    ~ContentLayoutViewCell() override;

    // ---- the image ----
    virtual bool loaded() const { return true; }
    virtual bool loading() const { return false; }
    // A plain cell reports its image as loaded at once.
    virtual void loadImage();
    virtual void releaseImage() {}
    virtual void cancelLoadingImage() {}
    virtual void refresh() {}

    // ---- touches ----
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, ui::Event* event) override;
    void handleSingleTap();
    void handleDidLoad();

    // Neither delegate is owned; an owner that goes first clears them.
    ContentLayoutViewCellDelegate* delegate() const { return delegate_; }
    void setDelegate(ContentLayoutViewCellDelegate* delegate) { delegate_ = delegate; }
    ContentLayoutViewCellImageDelegate* imageDelegate() const { return imageDelegate_; }
    void setImageDelegate(ContentLayoutViewCellImageDelegate* delegate) { imageDelegate_ = delegate; }
    // Where the last touch ended, in the cell's coordinates.
    gfx::Point tapLocation() const { return tapLocation_; }
    // The page the cell stands on, set by whoever makes it.
    int page() const { return page_; }
    void setPage(int page) { page_ = page; }

private:
    ContentLayoutViewCellDelegate* delegate_ = nullptr;
    ContentLayoutViewCellImageDelegate* imageDelegate_ = nullptr;
    gfx::Point tapLocation_;
    int page_ = 0;
};

}  // namespace korvane
