/*
 * Keeps a stack of child view controllers and mirrors it into the navigation bar's items and the
 * toolbar's items. The top controller's view is shown in a clipped content view between the two
 * bars. Push, the pops and setViewControllers each update stack_ and the bar first, then call
 * show. show inserts the new view and runs the appearance callbacks, then either finishes at once
 * or slides the views and defers the finish through a Pending record. Every change first runs
 * finishPending, so an unfinished slide is completed before the next begins. As the bar's
 * delegate, the controller turns a back tap into popViewController, with poppingFromBar_ marking
 * that nested pop.
 */
#include "ui/NavigationController.h"

#include <algorithm>
#include <cmath>

#include "ui/Device.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace ui {

using gfx::Point;
using gfx::Rect;

// The controller's root view: its layout is forwarded to the owner, which the owner's destructor
// clears so later layouts do not reach a destroyed controller.
class NavigationController::ContainerView : public View {
public:
    ContainerView(const Rect& frame, NavigationController* owner) : View(frame), owner(owner) {}
    void layoutSubviews() override {
        if (owner) owner->layoutBars();
    }
    // Moved under or away from the status bar without a change of size.
    void didMoveToWindow() override { setNeedsLayout(); }
    NavigationController* owner;
};

// A push or pop whose slide is under way; finish() runs once, when the slide ends or when the
// next change comes first.
struct NavigationController::Pending {
    bool done = false;
    std::function<void()> finish;
    void run() {
        // The guard makes run happen at most once; the destructor sets done so a late call does
        // nothing.
        if (done) return;
        done = true;
        // Moving finish out frees its captured controllers and views when run returns instead of
        // keeping them as long as the Pending lives.
        auto f = std::move(finish);
        f();
    }
};

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    // The 320-wide frames are only initial; layoutBars sizes both bars to the view.
    bar_ = std::make_shared<NavigationBar>(Rect(0, 0, 320, NavigationBar::kHeight));
    bar_->setDelegate(this);
    toolbar_ = std::make_shared<Toolbar>(Rect(0, 0, 320, Toolbar::kHeight));
    // Starts hidden to match toolbarHidden_ defaulting to true.
    toolbar_->setHidden(true);
    // A view that spans the status bar's place keeps its bar below the status bar.
    statusBarToken_ = fnd::NotificationCenter::defaultCenter().addObserver(
        kApplicationDidChangeStatusBarFrameNotification, nullptr, [this](const fnd::Notification&) {
            // Captures this unguarded; the destructor removes the observer.
            if (isViewLoaded()) layoutBars();
        });
    // A root that already has a parent or presents something is ignored, leaving the stack empty.
    if (root && !root->parent_ && !root->presenting_) {
        stack_.push_back(root);
        adoptChild(*root);
        bar_->setItems({root->navigationItemPtr()});
        toolbar_->setItems(root->toolbarItems());
    }
}

NavigationController::~NavigationController() {
    fnd::NotificationCenter::defaultCenter().removeObserver(statusBarToken_);
    // Stops a slide that ends later from running a finish that captures this.
    if (pending_) pending_->done = true;
    bar_->setDelegate(nullptr);
    if (auto* c = dynamic_cast<ContainerView*>(viewIfLoaded())) c->owner = nullptr;
    for (auto& c : stack_) releaseChild(*c);
}

ViewController* NavigationController::visibleViewController() const {
    // A modal presented by this controller wins, then one presented by the top controller, then
    // the top itself.
    if (modalViewController()) return modalViewController();
    ViewController* top = topViewController();
    return top && top->modalViewController() ? top->modalViewController() : top;
}

std::vector<ViewController*> NavigationController::childViewControllersForForwarding() const {
    if (ViewController* top = topViewController()) return {top};
    return {};
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    if (ViewController* top = topViewController()) return top->shouldAutorotateToInterfaceOrientation(o);
    return ViewController::shouldAutorotateToInterfaceOrientation(o);
}

// ---- the view ----

void NavigationController::loadView() {
    // Starts at the application frame and resizes with its parent.
    auto container = std::make_shared<ContainerView>(Screen::mainScreen().applicationFrame(), this);
    container->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    content_ = std::make_shared<View>();
    content_->setClipsToBounds(true);
    // content_ is placed by layoutBars rather than by autoresizing.
    content_->setAutoresizingMask(kAutoresizingNone);
    container->addSubview(content_);
    // Added after content_, so the bars lie over it; a translucent bar covers the top of the
    // content.
    container->addSubview(toolbar_);
    container->addSubview(bar_);
    setView(container);
    // Needs setView and content_ done first; otherwise layoutBars returns early.
    layoutBars();
    if (ViewController* top = topViewController()) {
        View& v = *top->view();
        v.setFrame(content_->bounds());
        v.setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        content_->addSubview(top->view());
    }
}

bool NavigationController::toolbarShown() const {
    ViewController* top = topViewController();
    // The top controller's hidesBottomBarWhenPushed overrides toolbarHidden_.
    return !toolbarHidden_ && !(top && top->hidesBottomBarWhenPushed());
}

double NavigationController::barHeight() {
    const bool phone = Device::currentDevice().userInterfaceIdiom() != UserInterfaceIdiom::Pad;
    return phone && isLandscape(Application::shared().statusBarOrientation()) ? 32 : NavigationBar::kHeight;
}

double NavigationController::statusBarInset() const {
    View* v = viewIfLoaded();
    Window* window = v ? v->window() : nullptr;
    Rect bar = Application::shared().statusBarFrame();
    // No window or no visible status bar gives 0.
    if (!window || bar.isEmpty()) return 0;
    // The status bar's corners in the view's coordinates (the view may be turned).
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    // Converting all four corners and taking their extent gives the status bar's box in the view's
    // coordinates even when the view is rotated.
    for (Point corner : {Point(bar.minX(), bar.minY()), Point(bar.maxX(), bar.minY()), Point(bar.minX(), bar.maxY()),
                         Point(bar.maxX(), bar.maxY())}) {
        Point p = v->convertPointFrom(window->convertPointFromScreen(corner), window);
        minX = first ? p.x : std::min(minX, p.x);
        maxX = first ? p.x : std::max(maxX, p.x);
        minY = first ? p.y : std::min(minY, p.y);
        maxY = first ? p.y : std::max(maxY, p.y);
        first = false;
    }
    Rect b = v->bounds();
    // Only a bar across the view's top edge counts.
    constexpr double slack = 0.5;
    // E.g. a view in the application frame has the bar wholly above it (maxY at or above its top),
    // giving 0; a full-screen view with a 20-point bar gives 0 to 20 and passes.
    if (maxX <= b.minX() || minX >= b.maxX() || minY > b.minY() + slack || maxY <= b.minY() + slack) return 0;
    // Turned views carry sines and cosines: whole 1/256 points keep the bar off by nothing.
    return std::round(std::min(maxY - b.minY(), b.size.height) * 256) / 256;
}

Rect NavigationController::contentFrame() const {
    View* v = viewIfLoaded();
    if (!v) return Rect();
    Rect b = v->bounds();
    const double height = barHeight();
    // A translucent bar lies over the content, which then also spans the status bar's place.
    double top = barHidden_ || bar_->isTranslucent() ? 0 : statusBarInset() + height;
    // The toolbar uses the same height as the bar.
    double bottom = toolbarShown() && !toolbar_->isTranslucent() ? height : 0;
    return Rect(b.minX(), b.minY() + top, b.size.width, std::max(0.0, b.size.height - top - bottom));
}

void NavigationController::layoutBars() {
    View* v = viewIfLoaded();
    if (!v || !content_) return;
    Rect b = v->bounds();
    const double height = barHeight();
    // A hidden bar is placed its own height above the top edge, so animating layoutBars slides it
    // out of view.
    bar_->setFrame(Rect(b.minX(), barHidden_ ? b.minY() - height : b.minY() + statusBarInset(), b.size.width, height));
    // A hidden toolbar sits just below the bottom edge.
    toolbar_->setFrame(Rect(b.minX(), toolbarShown() ? b.maxY() - height : b.maxY(), b.size.width, height));
    content_->setFrame(contentFrame());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (barHidden_ == hidden) return;
    barHidden_ = hidden;
    if (!isViewLoaded()) {
        // Without a view only the flag is applied; loadView places the bar later.
        bar_->setHidden(hidden);
        return;
    }
    // Kept visible during the slide; done reads barHidden_ at the end, so a reversal made
    // meanwhile is honoured.
    bar_->setHidden(false);
    std::weak_ptr<View> weakBar = bar_;
    // The animation may end after this controller has gone (its bar going with it).
    auto done = [this, alive = lifetime(), weakBar](bool) {
        if (alive.expired()) return;
        if (auto b = weakBar.lock()) b->setHidden(barHidden_);
    };
    if (animated)
        View::animate(kBarDuration, [this] { layoutBars(); }, done);
    else {
        layoutBars();
        done(true);
    }
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    if (toolbarHidden_ == hidden) return;
    toolbarHidden_ = hidden;
    if (!isViewLoaded()) {
        // toolbarShown also weighs the top controller's hidesBottomBarWhenPushed.
        toolbar_->setHidden(!toolbarShown());
        return;
    }
    toolbar_->setHidden(false);
    std::weak_ptr<View> weakBar = toolbar_;
    // The animation may end after this controller has gone (its bar going with it).
    auto done = [this, alive = lifetime(), weakBar](bool) {
        if (alive.expired()) return;
        if (auto b = weakBar.lock()) b->setHidden(!toolbarShown());
    };
    if (animated)
        View::animate(kBarDuration, [this] { layoutBars(); }, done);
    else {
        layoutBars();
        done(true);
    }
}

// ---- the stack ----

void NavigationController::finishPending() {
    // pending_ is cleared before running, so anything finish triggers sees no pending change.
    if (auto p = pending_) {
        pending_.reset();
        p->run();
    }
}

void NavigationController::show(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                                 bool animated, bool forward, std::vector<std::shared_ptr<ViewController>> released) {
    finishPending();
    // Releases only controllers still parented here and not back on the stack, e.g. one popped and
    // pushed again before its slide ended.
    auto release = [this, released] {
        for (auto& c : released)
            if (c->parent_ == this && std::find(stack_.begin(), stack_.end(), c) == stack_.end()) releaseChild(*c);
    };
    // Toolbar items follow the new top even when the view is not loaded.
    toolbar_->setItems(to ? to->toolbarItems() : std::vector<std::shared_ptr<BarButtonItem>>{});
    // Without a view or a new top there is nothing to show, so released controllers are let go at
    // once.
    if (!isViewLoaded() || !to) {
        release();
        return;
    }
    layoutBars();
    toolbar_->setHidden(!toolbarShown());
    // Appearance callbacks are sent only when this controller is appearing and the top actually
    // changes.
    bool visible = isAppearing();
    bool changes = from != to;
    if (delegate_) delegate_->navigationControllerWillShowViewController(*this, *to, animated);
    if (visible && changes) {
        if (from) from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    Rect area = content_->bounds();
    View& toView = *to->view();
    toView.setFrame(area);
    toView.setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    content_->addSubview(to->view());
    std::shared_ptr<View> fromView = from && changes ? from->view_ : nullptr;
    // Slides only when the old view is really in the content view; otherwise the change finishes
    // at once.
    animated = animated && fromView && fromView->superview() == content_.get();

    auto pending = std::make_shared<Pending>();
    pending->finish = [this, from, to, fromView, area, visible, changes, animated, release] {
        // The old view is removed unless both controllers share it, and its frame is reset so a
        // later showing starts from rest.
        if (fromView && fromView->superview() == content_.get() && !(from && from->view_ == to->view_)) {
            fromView->removeFromSuperview();
            fromView->setFrame(area);
        }
        if (visible && changes) {
            if (from) from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
        release();
        if (delegate_) delegate_->navigationControllerDidShowViewController(*this, *to, animated);
    };
    if (!animated) {
        pending->run();
        return;
    }
    // Stored so that the next change can finish this one early.
    pending_ = pending;
    double w = area.size.width;
    Point mid(area.midX(), area.midY());
    // E.g. area width 320 (midX 160): a push starts the new view at x 480, a pop at -160.
    toView.setCenter(Point(mid.x + (forward ? w : -w), mid.y));
    std::weak_ptr<View> weakTo = to->view_;
    View::animate(
        kSlideDuration, 0, kAnimationOptionCurveEaseInOut,
        [weakTo, fromView, mid, w, forward] {
            if (auto v = weakTo.lock()) v->setCenter(mid);
            // The old view leaves the opposite way.
            fromView->setCenter(Point(mid.x + (forward ? -w : w), mid.y));
        },
        [this, alive = lifetime(), pending](bool) {
            // Gone: its destructor settled the pending change (and `this` is no more).
            if (alive.expired()) return;
            // Reset only if still current, so a newer pending change is not cleared; run does
            // nothing if finishPending already ran it.
            if (pending_ == pending) pending_.reset();
            pending->run();
        });
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    // Rejects null, self, and controllers that already have a parent (including those on this
    // stack) or present something.
    if (!controller || controller->parent_ || controller->presenting_ || controller.get() == this) return;
    finishPending();
    std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
    stack_.push_back(controller);
    adoptChild(*controller);
    // The bar is pushed before show so the new item is on top when the view arrives.
    bar_->pushNavigationItem(controller->navigationItemPtr(), animated);
    show(from, controller, animated, true, {});
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root is never popped.
    if (stack_.size() < 2) return nullptr;
    finishPending();
    std::shared_ptr<ViewController> popped = stack_.back();
    stack_.pop_back();
    // Tells navigationBarShouldPopItem that this pop comes from here, not from a back tap.
    poppingFromBar_ = true;
    bar_->popNavigationItem(animated);
    poppingFromBar_ = false;
    // The popped controller is released only after its slide ends.
    show(popped, stack_.back(), animated, false, {popped});
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* target,
                                                                                      bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == target; });
    // A target that is absent or already on top changes nothing and returns empty.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    finishPending();
    std::shared_ptr<ViewController> from = stack_.back();
    std::vector<std::shared_ptr<ViewController>> removed(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& c : stack_) items.push_back(c->navigationItemPtr());
    // The bar's items are replaced wholesale, so its delegate's pop hooks are not asked.
    bar_->setItems(items, animated);
    show(from, stack_.back(), animated, false, removed);
    return removed;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    finishPending();
    std::vector<std::shared_ptr<ViewController>> next;
    for (auto& c : controllers) {
        // Nulls and duplicates are skipped, as are controllers owned or presented elsewhere; ones
        // already ours are kept.
        if (!c || std::find(next.begin(), next.end(), c) != next.end()) continue;
        bool ours = c->parent_ == this;
        if (!ours && (c->parent_ || c->presenting_)) continue;
        next.push_back(c);
    }
    std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
    std::vector<std::shared_ptr<ViewController>> released;
    for (auto& c : stack_)
        if (std::find(next.begin(), next.end(), c) == next.end()) released.push_back(c);
    // E.g. [A,B] to [A,B,C] slides forward; [A,B,C] to [A] slides back.
    bool forward = !next.empty() && std::find(stack_.begin(), stack_.end(), next.back()) == stack_.end();
    stack_ = std::move(next);
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& c : stack_) {
        adoptChild(*c);
        items.push_back(c->navigationItemPtr());
    }
    bar_->setItems(items, animated);
    // An empty list leaves no new top, so show only releases the old controllers.
    show(from, stack_.empty() ? nullptr : stack_.back(), animated, forward, released);
}

bool NavigationController::navigationBarShouldPopItem(NavigationBar&, NavigationItem& item) {
    if (poppingFromBar_) return true;
    // The back button: pop the controller, which pops the item.
    ViewController* top = topViewController();
    // The nested pop re-enters the bar with poppingFromBar_ set; returning false then makes the
    // outer popNavigationItem return null, as the item is already gone.
    if (stack_.size() > 1 && top && top->navigationItemPtr().get() == &item) popViewController(true);
    return false;
}

}  // namespace ui
