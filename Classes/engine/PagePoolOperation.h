#pragma once
#include <memory>
#include <string>

#include "engine/AsyncImageViewDelegate.h"
#include "fnd/OperationQueue.h"

namespace korvane {

class PagePool;

// One fill of a page pool, run on the main operation queue: drops the views outside the window
// around the page, then makes a view for each missing page in the pool's order. Each new view
// loads its full page in the background, also from a valid cache file (the main thread never
// waits for a page); a pooled view whose load was cancelled is asked again.
// With the document's page count known, pages before the first and past the last are not asked
// for (each would only end in an error).
class PagePoolOperation : public fnd::Operation {
public:
    PagePoolOperation(std::shared_ptr<PagePool> pagePool, std::string path, int pageIndex, int numVisiblePages,
                      int numPreloadingPages, std::weak_ptr<AsyncImageViewDelegate> delegate,
                      int numberOfPages = -1);

    void main() override;
    void fillPool();
    // Makes and pools the view of one page (frame 1 x 1 above the parent's visible area).
    void loadPage(const std::string& path, int pageIndex);
    void reloadPage(const std::string& path, int pageIndex);

private:
    std::shared_ptr<PagePool> pagePool_;
    std::string path_;
    int pageIndex_, numVisiblePages_, numPreloadingPages_;
    std::weak_ptr<AsyncImageViewDelegate> delegate_;
    int numberOfPages_;  // below 0: not known
};

}  // namespace korvane
