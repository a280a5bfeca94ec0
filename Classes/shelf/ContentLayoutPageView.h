#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Geometry.h"
#include "gfx/Image.h"
#include "shelf/ContentLayoutPageViewDelegate.h"
#include "shelf/ContentLayoutViewCellDelegate.h"
#include "ui/View.h"

namespace ui {
class ImageView;
}

namespace korvane {

class BookshelfLayout;
class BookshelfLayoutPage;
class ContentLayoutView;
class ContentLayoutViewCell;

// One page of the paged cover view: the background picture of the first page template of its
// orientation and, once loadCells ran, one cell per slot of that template, asked of the cover
// view (slot i of page p shows item p * slots + i). Made and owned by its ContentLayoutView.
// Main thread only.
class ContentLayoutPageView : public ui::View, public ContentLayoutViewCellImageDelegate {
public:
    // The picture written by saveThumbnail, in points.
    static constexpr gfx::Size kThumbnailSize{86, 100};
    // The part of the screen's height the picture leaves out (status bar and both bars).
    static constexpr double kThumbnailScreenInset = 108;

    // The first template of the orientation's templates (portrait when `portrait`), or null when
    // the orientation has none.
    static std::shared_ptr<BookshelfLayoutPage> firstTemplate(const BookshelfLayout* layout, bool portrait);
    // The frame of a cover in a slot whose rectangle has (x, y) at the bottom centre.
    static gfx::Rect cellFrame(const gfx::Rect& slot);
    // The frames of a page's cells in the orientation, slot by slot (the zero rectangle for a
    // slot without one); none without a template.
    static std::vector<gfx::Rect> cellFrames(const BookshelfLayout* layout, bool portrait);
    // The size of the bitmap the page is drawn into for its picture: the screen's width by its
    // height less the inset; nothing when either side is not positive.
    static std::optional<gfx::Size> thumbnailBitmapSize(gfx::Size screen);

    // `parent` is the cover view that asks for cells (not owned; it clears it before it goes).
    ContentLayoutPageView(const gfx::Rect& frame, int pageIndex, std::shared_ptr<BookshelfLayout> layout,
                          ContentLayoutView* parent, int orientation);
    ~ContentLayoutPageView() override;

    gfx::ImagePtr backgroundImage() const;
    void setBackgroundImage(gfx::ImagePtr image);

    // Empties the cell list.
    void initCells();
    // Takes every cell off the page (their image delegates cleared, their images released).
    void releaseCells();
    // Shows the background of the first template of the orientation (portrait for 1 and 2,
    // landscape for 3 and 4; any other value changes nothing). Cells stay until loadCells.
    void setCellsLayout(int orientation, bool animated);
    // Asks the cover view for one cell per slot and places them.
    void loadCells();
    void loadCellImagesWithDelay(double seconds);
    // Refreshes every cell; tells the delegate when none of them was waiting for its image.
    void updateCellsIfNeeded();
    void cancelLoadingImages();
    // False while cells are being placed or before they are; else whether every cell has its
    // image (true for a page without cells).
    bool didCompleteLoadingImages() const;
    // Writes a small PNG picture of the page, always in its portrait arrangement, to the path
    // ("@2x" before the extension on a screen of scale 2), replacing any file there. False when
    // nothing could be written.
    bool saveThumbnail(const std::string& path);

    void contentLayoutViewCellDidLoadImage(ContentLayoutViewCell& cell) override;

    ContentLayoutPageViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ContentLayoutPageViewDelegate* delegate) { delegate_ = delegate; }
    ContentLayoutView* parent() const { return parent_; }
    void setParent(ContentLayoutView* parent) { parent_ = parent; }
    const std::shared_ptr<BookshelfLayout>& layout() const { return layout_; }
    void setLayout(std::shared_ptr<BookshelfLayout> layout) { layout_ = std::move(layout); }
    const std::vector<std::shared_ptr<ContentLayoutViewCell>>& cellHolders() const { return cellHolders_; }
    const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
    int pageIndex() const { return pageIndex_; }
    void setPageIndex(int index) { pageIndex_ = index; }
    int orientation() const { return orientation_; }
    bool loadedCells() const { return loadedCells_; }
    bool inLoadingCells() const { return inLoadingCells_; }

private:
    bool allCellsLoaded() const;

    ContentLayoutPageViewDelegate* delegate_ = nullptr;
    ContentLayoutView* parent_ = nullptr;
    std::shared_ptr<BookshelfLayout> layout_;
    int orientation_ = 1;
    std::vector<std::shared_ptr<ContentLayoutViewCell>> cellHolders_;
    int pageIndex_ = 0;
    std::shared_ptr<ui::ImageView> backgroundImageView_;
    bool inLoadingCells_ = false;
    bool loadedCells_ = false;
};

}  // namespace korvane
