#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "engine/AsyncImageViewDelegate.h"
#include "fnd/NotificationCenter.h"
#include "reader/TouchDetectionScrollViewDelegate.h"
#include "ui/ViewController.h"

namespace korvane {

class BookViewDelegate;
class ContentInfo;
class FileInfo;
class FileProperty;
class PagePool;
class PageTrayView;
class TouchDetectionScrollView;

// The reading screen: one book at a time, at most one screen in the process. Other screens open
// and close books through the class operations. It loads the book's saved state, shows the
// current page in a page slot inside a touch-classifying scroll view, turns pages by tap zones
// and saves the reading position when it closes and when the application resigns active.
// Main thread only.
class BookViewController : public ui::ViewController,
                           public TouchDetectionScrollViewDelegate,
                           public AsyncImageViewDelegate {
public:
    // Areas of the tap zones.
    enum TapArea : int { kTapClose = 0, kTapMenu = 1, kTapNext = 2, kTapPrev = 3 };

    // Installs the reader in the application delegate, so handed-over documents and the shelf's
    // taps open books here.
    static void install();

    // The shared screen, made on first use; null after it closed for `existing`.
    static std::shared_ptr<BookViewController> get();
    static BookViewController* existing();
    static bool isOpening();

    // Opens the book over the owner: page -1 is the page saved for the book. A missing book or
    // one without pages shows an error alert and presents nothing; a path outside Documents is
    // ignored with a logged line. With a screen already open it changes the document.
    static void openDocument(ui::ViewController* owner, const std::string& path, BookViewDelegate* delegate,
                             int page = -1);
    static void openContent(ui::ViewController* owner, std::shared_ptr<ContentInfo> content,
                            BookViewDelegate* delegate, int page = -1);
    // The error alert of a failed opening: 0 not found, 1 invalid file; other codes show nothing.
    static void alertError(const std::string& path, int code);

    BookViewController();
    ~BookViewController() override;

    // ---- the book ----
    void setContent(std::shared_ptr<ContentInfo> content);
    void setContent(std::shared_ptr<ContentInfo> content, int pageIndex);
    void changeDocument(const std::string& path, int page = -1);
    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }
    const std::shared_ptr<FileProperty>& fileProperty() const { return fileProperty_; }
    int currentPage() const { return currentPage_; }
    int numberOfPages() const;
    BookViewDelegate* delegate() const { return delegate_; }
    void setDelegate(BookViewDelegate* delegate) { delegate_ = delegate; }

    // ---- view tree ----
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void openView();
    void closeView();
    void closeSelfView();
    bool isOpened() const { return isOpened_; }
    void saveCurrentStates();
    void setBackgroundColor();

    // ---- pages ----
    // Shows the page (clamped to the book) in the slot and prepares its neighbours.
    void setPage(int page);
    void nextPage();
    void prevPage();
    // 0 left to right, 1 right to left: the book's own choice, the direction the document
    // declares, else the default setting.
    int pageDirection() const;
    int originPageDirection() const { return originPageDirection_; }
    void setOriginPageDirection(int direction) { originPageDirection_ = direction; }

    // ---- tap zones ----
    static int tapZones();
    static void setTapZones(int layout);
    // The area of an upright point in a screen of the size, by layout and direction.
    static TapArea tapArea(int layout, int pageDirection, bool adaptToDirection, gfx::Point point, gfx::Size size);
    TapArea getTapArea(gfx::Point point) const;

    const std::shared_ptr<TouchDetectionScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<PageTrayView>& pageTray(int i) const { return currentPageTray_[i]; }
    const std::shared_ptr<PagePool>& pagePool() const { return pagePool_; }

    // ---- TouchDetectionScrollViewDelegate ----
    void touchDetectionScrollViewTouchesBegan(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {}
    void touchDetectionScrollViewTouchesMoved(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {}
    void touchDetectionScrollViewTouchesEnded(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {}
    void touchDetectionScrollViewTouchesCancelled(TouchDetectionScrollView&, const ui::TouchSet&,
                                                  ui::Event*) override {}
    void touchDetectionScrollViewGotSingleTap(TouchDetectionScrollView& view, gfx::Point point,
                                              gfx::Point startPoint) override;

    // ---- AsyncImageViewDelegate ----
    void asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) override;

private:
    void createViewIfNecessary();
    void layoutPageTray();
    std::shared_ptr<AsyncImageView> createPageImageView();

    BookViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ContentInfo> contentInfo_;
    std::shared_ptr<FileInfo> fileInfo_;
    std::shared_ptr<FileProperty> fileProperty_;
    int currentPage_ = 0;
    bool isOpened_ = false;
    int originPageDirection_ = -1;
    int originPortraitPageStyle_ = -1;
    int originLandscapePageStyle_ = -1;
    int originStartWithFrontCover_ = -1;
    std::shared_ptr<TouchDetectionScrollView> scrollView_;
    std::shared_ptr<ui::View> tray_;
    std::array<std::shared_ptr<PageTrayView>, 2> currentPageTray_;
    std::shared_ptr<PagePool> pagePool_;
    fnd::NotificationCenter::Token resignToken_ = 0;
};

}  // namespace korvane
