/*
 * Hosts pages in motion. addTransition puts each page's layer into this view's layer, draws it at
 * t = 0, stamps its start time and starts a display link if none runs. Each tick steps every page
 * against one clock reading. A finished page is reported to the delegate and then taken off, and
 * the link stops once no page is left. cancel drops all pages without reporting them.
 */
#include "reader/PageTransitionView.h"

#include <algorithm>

#include "fnd/Clock.h"
#include "reader/PageTransitionDelegate.h"
#include "reader/PageTransitionPage.h"
#include "ui/DisplayLink.h"
#include "ui/Transaction.h"

namespace korvane {

PageTransitionView::PageTransitionView(const gfx::Rect& frame, PageTransitionDelegate* delegate)
    : ui::View(frame), delegate_(delegate) {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    layer().setSublayerTransform(getProjectionMatrix());
    pageLayers_.reserve(16);
}

PageTransitionView::~PageTransitionView() { stopDisplayLink(); }

gfx::Transform3D PageTransitionView::getProjectionMatrix() {
    gfx::Transform3D m = gfx::Transform3D::identity();
    // m34 = −0.0005 is a viewing distance of 2000 units. A smaller distance gives stronger
    // foreshortening of a turning page.
    m.m34 = -0.0005;
    return m;
}

void PageTransitionView::addTransition(const std::shared_ptr<PageTransitionPage>& page) {
    if (!page || !page->pageLayer()) return;
    ui::Transaction::withoutActions([&] {
        layer().addSublayer(page->pageLayer());
        // The page is placed at t = 0 in the same transaction, so it first appears at its starting
        // placement rather than at the copied frame.
        page->calcAnimation(0);
    });
    page->setStartTime(fnd::sharedClock()->now());
    pageLayers_.push_back(page);
    if (!displayLink_) {
        // The link captures this; stopDisplayLink invalidates it, and the destructor calls
        // stopDisplayLink.
        displayLink_ = ui::DisplayLink::create([this](ui::DisplayLink&) { stepAnimation(); });
        displayLink_->addToCurrentRunLoop();
    }
}

void PageTransitionView::cancel() {
    std::vector<std::shared_ptr<PageTransitionPage>> pages;
    pages.swap(pageLayers_);
    ui::Transaction::withoutActions([&] {
        for (const auto& page : pages) page->pageLayer()->removeFromSuperlayer();
    });
    stopDisplayLink();
}

void PageTransitionView::stepAnimation() {
    // The delegate may start or cancel pages from inside a report.
    std::shared_ptr<ui::View> keep = sharedFromThis();
    const double now = fnd::sharedClock()->now();
    std::size_t i = 0;
    while (i < pageLayers_.size()) {
        std::shared_ptr<PageTransitionPage> page = pageLayers_[i];
        if (!page->step(now)) {
            ++i;
            continue;
        }
        animationDidStop(page);
        // The delegate may have changed the list, so the page is searched for again. i resumes at
        // its slot, which now holds the next page. If the page is gone, the loop re-checks the
        // size.
        auto at = std::find(pageLayers_.begin(), pageLayers_.end(), page);
        if (at != pageLayers_.end()) {
            i = static_cast<std::size_t>(at - pageLayers_.begin());
            pageLayers_.erase(at);
        }
    }
    if (pageLayers_.empty()) stopDisplayLink();
}

void PageTransitionView::animationDidStop(const std::shared_ptr<PageTransitionPage>& page) {
    if (delegate_) delegate_->pageTransitionViewDidFinishAnimationPage(*this, page);
    ui::Transaction::withoutActions([&] { page->pageLayer()->removeFromSuperlayer(); });
}

void PageTransitionView::stopDisplayLink() {
    if (!displayLink_) return;
    displayLink_->invalidate();
    displayLink_.reset();
}

}  // namespace korvane
