/*
 * Runs one fill of a page pool as a queued operation. It first prunes the pool to the window
 * around the page, then walks the pool's load order. For each page the pool lacks it makes a new
 * full-page view; a page already pooled is asked to reload if needed. The pool, path, window and
 * delegate are fixed at construction, and a null pool makes the run do nothing.
 */
#include "engine/PagePoolOperation.h"

#include "core/StringUtils.h"
#include "engine/AsyncImageView.h"
#include "engine/PagePool.h"

namespace korvane {

PagePoolOperation::PagePoolOperation(std::shared_ptr<PagePool> pagePool, std::string path, int pageIndex,
                                     int numVisiblePages, int numPreloadingPages,
                                     std::weak_ptr<AsyncImageViewDelegate> delegate, int numberOfPages)
    : pagePool_(std::move(pagePool)),
      path_(std::move(path)),
      pageIndex_(pageIndex),
      numVisiblePages_(numVisiblePages),
      numPreloadingPages_(numPreloadingPages),
      delegate_(std::move(delegate)),
      numberOfPages_(numberOfPages) {}

void PagePoolOperation::main() { fillPool(); }

void PagePoolOperation::fillPool() {
    if (!pagePool_) return;
    pagePool_->removePagesOutOfBounds(path_, pageIndex_, numVisiblePages_, numPreloadingPages_);
    for (int page : pagePoolLoadOrder(pageIndex_, numVisiblePages_, numPreloadingPages_)) {
        // With a known count of 10, pages -1 and 10 of an order are skipped; with the default -1,
        // every page of the order is asked for.
        if (numberOfPages_ >= 0 && (page < 0 || page >= numberOfPages_)) continue;
        if (!pagePool_->existsPage(path_, page)) loadPage(path_, page);
        else reloadPage(path_, page);
    }
}

// A view whose load was cancelled (taken into a slot and replaced before its page came) is
// asked again in the background, so the neighbours are ready when turned to.
void PagePoolOperation::reloadPage(const std::string& path, int pageIndex) {
    for (const auto& view : pagePool_->pageArray())
        if (view->page() == pageIndex && isEqualToPath(view->path(), path)) {
            view->reloadIfNeeded();
            return;
        }
}

void PagePoolOperation::loadPage(const std::string& path, int pageIndex) {
    // The x offset spreads the views 10 apart by page modulo 30, so page 32 stands at x 20.
    auto view = std::make_shared<AsyncImageView>(gfx::Rect(10.0 * (pageIndex % 30), -50, 1, 1));
    view->setDelegate(delegate_);
    view->loadImageWithPath(path, pageIndex, false, ImageLoader::kSizeFullPage);
    pagePool_->addPage(view);
}

}  // namespace korvane
