#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/AsyncImageViewDelegate.h"

namespace ui {
class View;
}

namespace korvane {

class AsyncImageView;

// Pages around the current one, prepared ahead so that a turn need not wait for its image: a
// list of asynchronous image views, each loading or holding the full-page image of one page,
// parked outside the visible area of a parent view (the reading screen's). The reader takes a
// page's view with popPage when it turns to it and asks for a fill (preload) after each turn;
// fills run as operations of the main operation queue, one after another.
//
// A fill around page p with v pages in view and n to prepare keeps the pages p - n to
// p + v + n - 1 (pagePoolWindow) and drops every other view, and every view of another
// document; then it asks for the missing pages, the visible ones first and then alternately the
// next and the previous page, nearest first (pagePoolLoadOrder). A view is identified by its
// path (equal ignoring case) and page. Main thread only; the list is also guarded by a lock.
class PagePool : public std::enable_shared_from_this<PagePool> {
public:
    // capacity only sizes the list at first; it is no limit.
    static std::shared_ptr<PagePool> initWithCapacity(int capacity, std::shared_ptr<ui::View> parentView,
                                                      std::weak_ptr<AsyncImageViewDelegate> delegate);
    ~PagePool();
    PagePool(const PagePool&) = delete;
    PagePool& operator=(const PagePool&) = delete;

    // Queues one fill on the main operation queue. With numberOfPages (the document's page
    // count) the fill asks for no page outside the document.
    void preload(const std::string& path, int page, int numVisiblePages, int numPreloadingPages,
                 int numberOfPages = -1);
    // The pooled view of the page, taken out of the parent view (it stays listed until a fill
    // drops it); null when the pool has none.
    std::shared_ptr<AsyncImageView> popPage(const std::string& path, int page);
    bool existsPage(const std::string& path, int page) const;
    void addPage(const std::shared_ptr<AsyncImageView>& view);
    void removePage(const std::shared_ptr<AsyncImageView>& view);
    // Drops the views outside the fill's window or of another document; the others keep their
    // images and loads.
    void removePagesOutOfBounds(const std::string& path, int page, int numVisiblePages, int numPreloadingPages);
    void cancel() {}
    // "[count] " then "page, " for each view in list order.
    std::string description() const;

    const std::shared_ptr<ui::View>& parentView() const { return parentView_; }
    int capacity() const { return capacity_; }
    std::vector<std::shared_ptr<AsyncImageView>> pageArray() const;
    const std::weak_ptr<AsyncImageViewDelegate>& asyncImageViewDelegate() const { return delegate_; }

private:
    PagePool(int capacity, std::shared_ptr<ui::View> parentView, std::weak_ptr<AsyncImageViewDelegate> delegate);

    std::shared_ptr<ui::View> parentView_;
    int capacity_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<AsyncImageView>> pageArray_;
    std::weak_ptr<AsyncImageViewDelegate> delegate_;
};

// The pages a fill around page p keeps: first and last, inclusive.
struct PagePoolRange {
    int first, last;
    bool contains(int page) const { return page >= first && page <= last; }
};
PagePoolRange pagePoolWindow(int page, int numVisiblePages, int numPreloadingPages);
// The order a fill asks for pages: p .. p + v - 1, then p + v + k and p - 1 - k for k = 0 .. n - 1.
std::vector<int> pagePoolLoadOrder(int page, int numVisiblePages, int numPreloadingPages);

}  // namespace korvane
