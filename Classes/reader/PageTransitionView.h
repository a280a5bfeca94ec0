#pragma once
#include <memory>
#include <vector>

#include "gfx/Geometry.h"
#include "ui/View.h"

namespace ui {
class DisplayLink;
}

namespace korvane {

class PageTransitionDelegate;
class PageTransitionPage;

// The transparent view laid over the page slots that page turns are animated in. It holds one
// layer per page in motion, seen through a perspective (the eye 2000 points in front of the
// page plane), and on every display refresh asks each page to place itself for the time that
// has passed; several pages may move at once, each on its own clock. A display link exists
// exactly while pages are in motion. When a page has finished the delegate hears of it before
// the page's layer is taken off, so nothing flashes between the two. Main thread only.
class PageTransitionView : public ui::View {
public:
    explicit PageTransitionView(const gfx::Rect& frame = gfx::Rect(), PageTransitionDelegate* delegate = nullptr);
    ~PageTransitionView() override;

    // The identity with m34 = -1/2000: the host layer's sublayer transform.
    static gfx::Transform3D getProjectionMatrix();

    PageTransitionDelegate* delegate() const { return delegate_; }
    void setDelegate(PageTransitionDelegate* delegate) { delegate_ = delegate; }  // not owned

    int getNumberOfPagesInTransition() const { return static_cast<int>(pageLayers_.size()); }
    // The pages in motion, oldest first.
    const std::vector<std::shared_ptr<PageTransitionPage>>& pageLayers() const { return pageLayers_; }
    const std::shared_ptr<ui::DisplayLink>& displayLink() const { return displayLink_; }

    // Puts the page's layer on top of the others at its start position and starts its clock now.
    void addTransition(const std::shared_ptr<PageTransitionPage>& page);
    // Ends every movement at once: the layers go, the display link stops; the delegate is not told.
    void cancel();
    // One display refresh: steps every page and finishes those whose time is up.
    void stepAnimation();
    // Tells the delegate the page has finished, then takes its layer off.
    void animationDidStop(const std::shared_ptr<PageTransitionPage>& page);

private:
    void stopDisplayLink();

    PageTransitionDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<PageTransitionPage>> pageLayers_;
    std::shared_ptr<ui::DisplayLink> displayLink_;
};

}  // namespace korvane
