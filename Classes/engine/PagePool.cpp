/*
 * Keeps a locked list of page image views and attaches them to or detaches them from a parent
 * view. pagePoolWindow and pagePoolLoadOrder work out which pages to keep and in what order to
 * load them. preload queues a PagePoolOperation on the main queue. removePagesOutOfBounds drops
 * views outside the window or from another document.
 */
#include "engine/PagePool.h"

#include <algorithm>

#include "core/StringUtils.h"
#include "engine/AsyncImageView.h"
#include "engine/PagePoolOperation.h"
#include "fnd/Log.h"
#include "fnd/OperationQueue.h"

namespace korvane {

PagePoolRange pagePoolWindow(int page, int numVisiblePages, int numPreloadingPages) {
    // Example: page 10, 2 visible, 3 preloading gives 7 and 14; nothing clamps at the document's
    // ends.
    return {page - numPreloadingPages, page + numVisiblePages + numPreloadingPages - 1};
}

std::vector<int> pagePoolLoadOrder(int page, int numVisiblePages, int numPreloadingPages) {
    std::vector<int> order;
    // Visible pages come first, then alternately one ahead and one behind: page 10, 2 visible, 2
    // preloading gives 10, 11, 12, 9, 13, 8.
    for (int i = 0; i < numVisiblePages; ++i) order.push_back(page + i);
    for (int k = 0; k < numPreloadingPages; ++k) {
        order.push_back(page + numVisiblePages + k);
        order.push_back(page - 1 - k);
    }
    return order;
}

PagePool::PagePool(int capacity, std::shared_ptr<ui::View> parentView, std::weak_ptr<AsyncImageViewDelegate> delegate)
    : parentView_(std::move(parentView)), capacity_(capacity), delegate_(std::move(delegate)) {
    // Capacity is only reserved here; a negative one reserves nothing.
    pageArray_.reserve(static_cast<std::size_t>(std::max(0, capacity)));
}

std::shared_ptr<PagePool> PagePool::initWithCapacity(int capacity, std::shared_ptr<ui::View> parentView,
                                                     std::weak_ptr<AsyncImageViewDelegate> delegate) {
    return std::shared_ptr<PagePool>(new PagePool(capacity, std::move(parentView), std::move(delegate)));
}

PagePool::~PagePool() {
    std::vector<std::shared_ptr<AsyncImageView>> views;
    {
        std::lock_guard lock(lock_);
        // Taken out under the lock so the view calls below run without holding it.
        views.swap(pageArray_);
    }
    for (const auto& view : views) {
        view->removeFromSuperview();
        view->releaseImage();
    }
}

void PagePool::preload(const std::string& path, int page, int numVisiblePages, int numPreloadingPages,
                       int numberOfPages) {
    // shared_from_this needs shared_ptr ownership, which initWithCapacity provides.
    fnd::OperationQueue::mainQueue().addOperation(std::make_shared<PagePoolOperation>(
        shared_from_this(), path, page, numVisiblePages, numPreloadingPages, delegate_, numberOfPages));
}

std::shared_ptr<AsyncImageView> PagePool::popPage(const std::string& path, int page) {
    std::shared_ptr<AsyncImageView> found;
    {
        std::lock_guard lock(lock_);
        for (const auto& view : pageArray_)
            if (view->page() == page && isEqualToPath(view->path(), path)) {
                found = view;
                break;
            }
    }
    // The view stays in pageArray_; it is only taken off its parent view.
    if (found) found->removeFromSuperview();
    return found;
}

bool PagePool::existsPage(const std::string& path, int page) const {
    std::lock_guard lock(lock_);
    return std::any_of(pageArray_.begin(), pageArray_.end(), [&](const std::shared_ptr<AsyncImageView>& view) {
        return view->page() == page && isEqualToPath(view->path(), path);
    });
}

void PagePool::addPage(const std::shared_ptr<AsyncImageView>& view) {
    if (!view) return;
    if (parentView_) parentView_->addSubview(view);
    std::lock_guard lock(lock_);
    pageArray_.push_back(view);
}

void PagePool::removePage(const std::shared_ptr<AsyncImageView>& view) {
    if (!view) return;
    view->removeFromSuperview();
    std::lock_guard lock(lock_);
    // Removes every entry equal to this view.
    pageArray_.erase(std::remove(pageArray_.begin(), pageArray_.end(), view), pageArray_.end());
}

void PagePool::removePagesOutOfBounds(const std::string& path, int page, int numVisiblePages,
                                      int numPreloadingPages) {
    const PagePoolRange window = pagePoolWindow(page, numVisiblePages, numPreloadingPages);
    // Loops over a copy, so removePage can change the list meanwhile; a view of another path goes
    // even if its page is in the window.
    for (const auto& view : pageArray())
        if (!window.contains(view->page()) || !isEqualToPath(view->path(), path)) removePage(view);
}

std::vector<std::shared_ptr<AsyncImageView>> PagePool::pageArray() const {
    std::lock_guard lock(lock_);
    return pageArray_;
}

std::string PagePool::description() const {
    std::lock_guard lock(lock_);
    // Example output: "[3] 4, 5, 6, ".
    std::string text = fnd::format("[%d] ", static_cast<int>(pageArray_.size()));
    for (const auto& view : pageArray_) text += fnd::format("%d, ", view->page());
    return text;
}

}  // namespace korvane
