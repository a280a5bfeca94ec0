#pragma once
#include <memory>

namespace korvane {

class PageTransitionPage;
class PageTransitionView;

// Told by a page-transition host view when one page has finished moving, before its layer is
// taken off (the reading screen puts the new page in place under it here). Main thread.
class PageTransitionDelegate {
public:
    virtual ~PageTransitionDelegate() = default;
    virtual void pageTransitionViewDidFinishAnimationPage(PageTransitionView& view,
                                                          const std::shared_ptr<PageTransitionPage>& page) {
        (void)view, (void)page;
    }
};

}  // namespace korvane
