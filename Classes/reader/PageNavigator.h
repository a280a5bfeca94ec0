#pragma once
#include <memory>
#include <string>
#include <vector>

#include "dialogs/FlatSlider.h"
#include "dialogs/TouchDetectionViewDelegate.h"
#include "reader/PageNavigatorItem.h"
#include "ui/ScrollView.h"

namespace ui {
class Label;
}

namespace korvane {

class PageNavigator;
class TouchDetectionView;

// Told when a page cell of the navigator is tapped. Optional; not owned.
class PageNavigatorDelegate {
public:
    virtual ~PageNavigatorDelegate() = default;
    virtual void itemWasTapped(PageNavigatorItem& item) { (void)item; }
};

// The overlay menu's strip of page thumbnails: one row with a cell per page, scrolled sideways,
// with a page slider and the end labels ("1" and the page count) below it, laid out for the
// book's direction (right to left puts page 0 at the right end). The reader's pages in view are
// highlighted. Scrolling, dragging the slider or tapping its track only moves the strip; a tap on
// a cell goes to the delegate, which changes the reader's page. Only the cells near the visible
// part exist, so a book of any length costs a screenful of thumbnails. The slider, its base view
// and the labels belong to the menu's panel and are handed in. Main thread only.
class PageNavigator : public ui::View,
                      public ui::ScrollViewDelegate,
                      public PageNavigatorItemDelegate,
                      public TouchDetectionViewDelegate,
                      public FlatSliderDelegate {
public:
    // Pages must be at least 1.
    PageNavigator(const gfx::Rect& frame, int numberOfContents, const std::string& path, int currentPage, int direction,
                  int numPagesShowing, std::shared_ptr<TouchDetectionView> sliderBase,
                  std::shared_ptr<FlatSlider> slider, std::shared_ptr<ui::Label> coverPageLabel,
                  std::shared_ptr<ui::Label> backcoverPageLabel);
    ~PageNavigator() override;

    // ---- the arithmetic (cell width cw, strip width w) ----
    // The x of page p's cell.
    static double cellX(int page, int pages, int direction, double cw);
    // The content offset x that centres page p.
    static double centredOffset(int page, int pages, int direction, double cw, double w);
    // The pages whose cells exist for a content offset x.
    struct Range {
        int first, last;
    };
    static Range visibleRange(double x, int pages, int direction, double cw, double w);
    // The page a slider value stands for.
    static int pageForSliderValue(double value, int pages, int direction);
    // The page for a tap at x along a track that starts at trackX and is trackWidth wide.
    static int pageForTrackTap(double x, double trackX, double trackWidth, int pages, int direction);
    // The slider row of a size: the end labels at its ends (page 1 at the left when reading left
    // to right), measured widths wide, and the slider base between them.
    struct SliderRow {
        gfx::Rect coverLabel, backcoverLabel, sliderBase;
    };
    static SliderRow sliderRowLayout(gfx::Size row, double coverWidth, double backcoverWidth, int direction);

    // Centres the strip on the page (the reader's page does not change).
    void setPage(int page, bool animated = false);
    int page() const { return sliderCurrentPage_; }
    int direction() const { return direction_; }
    // A new direction rebuilds the strip around the page it was centred on.
    void setDirection(int direction, bool animated = true);
    int numPagesShowing() const { return numPagesShowing_; }
    void setNumPagesShowing(int count);
    // Brings the cells in line with the visible part of the strip.
    void resetContentView();
    void updateItemHighlight();
    void clearItems();
    // Lays out the slider row, and keeps it so when the row is resized (the device turned): the
    // labels hold the row's ends and the slider base takes the change.
    void setSliderLayout();
    void resetSliderLayout() {}

    void sliderUpdateValue();
    // A point in the slider base's coordinates.
    void tappedSliderTrackAtPoint(gfx::Point point);

    PageNavigatorDelegate* delegate() const { return delegate_; }
    void setDelegate(PageNavigatorDelegate* delegate) { delegate_ = delegate; }  // not owned
    const std::string& path() const { return path_; }
    int numPages() const { return numPages_; }
    int currentPage() const { return currentPage_; }
    int prevMinPage() const { return prevMinPage_; }
    int prevMaxPage() const { return prevMaxPage_; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::View>& pageContainer() const { return pageContainer_; }
    const std::shared_ptr<FlatSlider>& pageSlider() const { return pageSlider_; }
    const std::shared_ptr<TouchDetectionView>& pageSliderBase() const { return pageSliderBase_; }
    // The cells that exist, in the order they were made.
    const std::vector<std::shared_ptr<PageNavigatorItem>>& items() const { return items_; }
    PageNavigatorItem* itemForPage(int page) const;

    // ---- delegates ----
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void itemWasTapped(PageNavigatorItem& item) override;
    void touchDetectionViewGotSingleTapAtPoint(TouchDetectionView& view, gfx::Point point) override;
    void sliderTrackTapped(FlatSlider& slider, gfx::Point point) override;

private:
    std::shared_ptr<PageNavigatorItem> pageNavigatorItem();
    void releasePageNavigatorItem(const std::shared_ptr<PageNavigatorItem>& item);
    bool isShowing(int page) const { return page >= currentPage_ && page <= currentPage_ + numPagesShowing_ - 1; }

    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::View> pageContainer_;
    std::shared_ptr<TouchDetectionView> pageSliderBase_;
    std::shared_ptr<FlatSlider> pageSlider_;
    std::shared_ptr<ui::Label> coverPageLabel_, backcoverPageLabel_;
    std::vector<std::shared_ptr<PageNavigatorItem>> items_;
    PageNavigatorDelegate* delegate_ = nullptr;
    std::string path_;
    int numItemsHorizontal_ = 1, numItemsVertical_ = 1;
    int direction_ = 0;
    int numPagesShowing_ = 1;
    int numPages_ = 1;
    int prevMinPage_ = -1, prevMaxPage_ = -1;
    int sliderCurrentPage_ = 0;
    int currentPage_ = 0;
};

}  // namespace korvane
