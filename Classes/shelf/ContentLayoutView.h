#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Geometry.h"
#include "shelf/ContentLayoutPageViewDelegate.h"
#include "shelf/ContentLayoutViewDelegate.h"
#include "ui/ScrollView.h"

namespace korvane {

class BookshelfLayout;
class ContentLayoutPageView;
class ContentLayoutViewCell;

// The cover shelf: a horizontally paging scroll view whose pages show the background and the
// cover slots of the shelf layout of the current theme. It knows nothing of books: its delegate
// gives the number of items and one new cell per item. Only the page in view (and its right
// neighbour while the view rests between two) is made, and a page asks for its cells one
// run-loop turn after it is made; made pages stay until the next reload.
//
// Orientations are the interface orientations 1 to 4 (1 and 2 portrait); other values are
// ignored. A layout without a usable template in the orientation shows one page with no covers.
// Main thread only. The delegate is not owned; an owner that goes first clears it.
class ContentLayoutView : public ui::ScrollView, public ui::ScrollViewDelegate, public ContentLayoutPageViewDelegate {
public:
    // ---- arithmetic ----
    // The page rectangle of a device kind in an orientation.
    static gfx::Rect pageRect(bool tablet, bool portrait);
    static bool isPortraitOrientation(int orientation) { return orientation == 1 || orientation == 2; }
    static bool isValidOrientation(int orientation) { return orientation >= 1 && orientation <= 4; }
    // The page under the left edge of the visible area: the offset and the width truncated to
    // whole points, clamped to 0 .. numberOfPages - 1 (0 for a width below one point).
    static int pageIndexAtOffset(double offsetX, double pageWidth, int numberOfPages);
    // Whether the visible area lies between two pages (the truncated offset is not a multiple of
    // the truncated width; false for a width below one point).
    static bool isBetweenPages(double offsetX, double pageWidth);

    ContentLayoutView(const gfx::Rect& frame, ContentLayoutViewDelegate* delegate, std::string pathLayoutFile,
                      int orientation, std::optional<std::string> currentDir, int currentItemIndex);
    ~ContentLayoutView() override;

    void releaseCells();
    void releasePages();
    // Lays everything out anew for the orientation; other values than 1 to 4 are ignored.
    void startOrientation(int orientation);
    void endOrientation() {}
    // Brings the item's page into view at once (not for -1); kept for the next reload.
    void setCurrentItemIndex(int index);
    int currentItemIndex() const { return currentItemIndex_; }
    void reloadWithDelay(double seconds);
    void reload();
    void reloadCells();
    void reloadPages();
    int getCurrentPageIndex() const;
    // A new page view for the index (the caller adds it).
    std::shared_ptr<ContentLayoutPageView> createPage(int index);
    void loadCurrentPageIfNeeded() { loadPagesIfNeeded(1); }
    // Makes the missing pages among `count` pages from the current one on.
    void loadPagesIfNeeded(int count);
    void cancelLoadingImages();
    void loadCellImagesIfNeeded();
    std::shared_ptr<ContentLayoutViewCell> cellAtIndex(int index, int pageIndex);
    bool didCompleteLoadingImagesAtPage(int page) const;
    // The page's picture (see ContentLayoutPageView::saveThumbnail); nothing for a page not made.
    bool saveThumbnail(const std::string& path, int page);

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void contentLayoutPageViewDidLoad(ContentLayoutPageView& page) override;

    ContentLayoutViewDelegate* contentLayoutViewDelegate() const { return delegate_; }
    void setContentLayoutViewDelegate(ContentLayoutViewDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<BookshelfLayout>& layout() const { return layout_; }
    void setLayout(std::shared_ptr<BookshelfLayout> layout) { layout_ = std::move(layout); }
    // Kept for the owner; the view does not read them.
    const std::optional<std::string>& currentDir() const { return currentDir_; }
    void setCurrentDir(std::optional<std::string> dir) { currentDir_ = std::move(dir); }
    const std::string& pathLayoutFile() const { return pathLayoutFile_; }
    void setPathLayoutFile(std::string path) { pathLayoutFile_ = std::move(path); }

    int orientation() const { return orientation_; }
    int numberOfCells() const { return numberOfCells_; }
    // The frames of a page's cells in the current orientation, slot by slot: page p holds the
    // items from p times their number on.
    std::vector<gfx::Rect> cellFrames() const;
    int numberOfPages() const { return numberOfPages_; }
    int maxNumberOfPages() const { return maxNumberOfPages_; }
    // One slot per page index; a slot holds the page once it is made.
    const std::vector<std::shared_ptr<ContentLayoutPageView>>& pages() const { return pages_; }
    gfx::Size sizePage() const { return sizePage_; }
    gfx::Rect boundsInPortrait() const { return boundsInPortrait_; }
    gfx::Rect boundsInLandscape() const { return boundsInLandscape_; }

private:
    void commonInitialize();
    gfx::Rect pageBounds() const { return isPortraitOrientation(orientation_) ? boundsInPortrait_ : boundsInLandscape_; }
    int countPages(int items, bool portrait) const;

    ContentLayoutViewDelegate* delegate_ = nullptr;
    std::shared_ptr<BookshelfLayout> layout_;
    int orientation_ = 1;
    std::optional<std::string> currentDir_;
    int currentItemIndex_ = -1;
    std::string pathLayoutFile_;
    int numberOfCells_ = 0;
    int numberOfPages_ = 1;
    int maxNumberOfPages_ = 1;
    std::vector<std::shared_ptr<ContentLayoutPageView>> pages_;
    gfx::Size sizePage_;
    gfx::Rect boundsInPortrait_, boundsInLandscape_;
};

}  // namespace korvane
