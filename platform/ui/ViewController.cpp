/*
 * Runs a controller's lifecycle: it loads its view lazily, tracks appearance and forwards it to
 * children, presents and dismisses modal controllers, broadcasts rotation and unloads views on
 * memory warnings. A presentation links presenter and presented through modal_ and presenting_,
 * puts the presented view in a container view added to the window, and later removes the covered
 * view from the window. Each presentation or dismissal goes through startModalTransition, whose
 * finish step runs once. A new present or dismiss first calls settleModalTransitions to finish any
 * pending one, so window changes happen in order.
 */
#include "ui/ViewController.h"

#include <algorithm>

#include "fnd/Log.h"
#include "fnd/Trace.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/Interface.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Orientation.h"
#include "ui/Screen.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

using gfx::Point;
using gfx::Rect;

// A presentation or dismissal whose animation is under way; finish runs once.
struct ViewController::ModalTransition {
    // `done` stops `finish` from running twice. The destructor also sets it, so a later animation
    // end does not reach a freed controller.
    bool done = false;
    std::function<void()> finish;
};

// The observer captures `this` raw; the destructor removes it.
ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {
    memoryToken_ = fnd::NotificationCenter::defaultCenter().addObserver(
        kApplicationDidReceiveMemoryWarningNotification, nullptr,
        [this](const fnd::Notification&) { didReceiveMemoryWarning(); });
}

// Clears every link that points back here: window roots, the view's controller, the presented
// controller's presenting_ and the container.
ViewController::~ViewController() {
    fnd::NotificationCenter::defaultCenter().removeObserver(memoryToken_);
    if (modalTransition_) modalTransition_->done = true;
    // A window must not keep a root controller that is gone.
    for (Window* w : Application::shared().windows())
        if (w->rootViewController() == this) w->setRootViewController(nullptr);
    if (view_) {
        stopFollowingInterfaceOrientation(view_.get());
        view_->setViewController(nullptr, nullptr);
    }
    if (modal_) modal_->presenting_ = nullptr;
    if (modalContainer_) {
        stopFollowingInterfaceOrientation(modalContainer_.get());
        modalContainer_->removeFromSuperview();
    }
}

// ---- the view ----

const std::shared_ptr<View>& ViewController::view() {
    // Loads on first use, falling back to a plain view if loadView sets none, then calls
    // viewDidLoad. After a memory warning unloads the view, the next call loads it and calls
    // viewDidLoad again.
    if (!view_) {
        loadView();
        if (!view_) {
            fnd::logLine("A view controller's loadView did not set a view; it gets a plain one.");
            setView(std::make_shared<View>(Screen::mainScreen().applicationFrame()));
        }
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view == view_) return;
    // The old view is detached only if it still names this controller.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr, nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this, this);
}

void ViewController::loadView() {
    // Loading the nib is expected to set view_. If it does not, a resizable view of the
    // application frame is used.
    if (!nibName_.empty()) {
        Interface::load(nibName_, *this);
        if (view_) return;
    }
    auto v = std::make_shared<View>(Screen::mainScreen().applicationFrame());
    v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    setView(v);
}

// ---- appearance ----

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // Returns early if already appearing. Otherwise it loads the view before viewWillAppear,
        // so the view exists when that callback runs.
        if (isAppearing()) return;
        view();
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (!isAppearing()) return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Children get the same call after this controller's own will-callback.
    for (ViewController* child : childViewControllersForForwarding()) child->beginAppearanceTransition(appearing, animated);
}

// Does nothing unless a begin is pending. It passes the animated flag stored by
// beginAppearanceTransition.
void ViewController::endAppearanceTransition() {
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    for (ViewController* child : childViewControllersForForwarding()) child->endAppearanceTransition();
}

// ---- identity and bars ----

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    // The navigation item is updated only if it has already been created.
    if (navigationItem_) navigationItem_->setTitle(title_);
}

std::shared_ptr<NavigationItem> ViewController::navigationItemPtr() {
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
    return navigationItem_;
}

// The animated flag is ignored.
void ViewController::setEditing(bool editing, bool) {
    editing_ = editing;
    updateEditButton();
}

void ViewController::updateEditButton() {
    if (!editButton_) return;
    editButton_->setTitle(BarButtonItem::systemTitle(editing_ ? BarButtonSystemItem::Done : BarButtonSystemItem::Edit));
    editButton_->setStyle(editing_ ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered);
}

std::shared_ptr<BarButtonItem> ViewController::editButtonItem() {
    if (!editButton_) {
        // A weak self keeps the button's action from keeping the controller alive. If no
        // shared_ptr owns the controller, the action does nothing.
        std::weak_ptr<ViewController> weakSelf = weak_from_this();
        editButton_ = BarButtonItem::withTitle(BarButtonItem::systemTitle(BarButtonSystemItem::Edit),
                                               BarButtonItemStyle::Bordered, [weakSelf](BarButtonItem&) {
                                                   if (auto self = weakSelf.lock()) self->setEditing(!self->isEditing(), true);
                                               });
        updateEditButton();
    }
    return editButton_;
}

NavigationItem& ViewController::navigationItem() { return *navigationItemPtr(); }

NavigationController* ViewController::navigationController() const {
    // Starts at the parent, so a NavigationController never finds itself.
    for (ViewController* c = parent_; c; c = c->parent_)
        if (auto* nav = dynamic_cast<NavigationController*>(c)) return nav;
    return nullptr;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
    toolbarItems_ = std::move(items);
    // The toolbar changes only when this controller is the top of its navigation controller.
    if (NavigationController* nav = navigationController(); nav && nav->topViewController() == this)
        nav->toolbar().setItems(toolbarItems_, animated);
}

// ---- modal presentation ----

namespace {

bool onTablet() { return Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

bool inVisibleWindow(View* v) {
    Window* w = v ? v->window() : nullptr;
    return w && !w->isHidden();
}

}  // namespace

// Replaces modalTransition_ without finishing the old one; settleModalTransitions does that.
// Without animation, changes and finish run before this returns.
void ViewController::startModalTransition(bool animated, const std::function<void()>& changes,
                                          std::function<void()> finish) {
    auto transition = std::make_shared<ModalTransition>();
    transition->finish = std::move(finish);
    modalTransition_ = transition;
    if (!animated) {
        changes();
        finishModalTransition(transition);
        return;
    }
    // The animation keeps a shared controller alive; any other marks the transition done when
    // it goes, so the end of the animation does not reach it.
    View::animate(kModalTransitionDuration, 0, kAnimationOptionCurveEaseInOut, changes,
                  [self = this, keep = weak_from_this().lock(), transition](bool) {
                      if (!transition->done) self->finishModalTransition(transition);
                  });
}

// `finish` is moved out before it is called, so it can start another transition or release this
// controller. modalTransition_ is cleared only if it is still this transition.
void ViewController::finishModalTransition(const std::shared_ptr<ModalTransition>& transition) {
    if (transition->done) return;
    transition->done = true;
    if (modalTransition_ == transition) modalTransition_.reset();
    auto finish = std::move(transition->finish);
    finish();
}

void ViewController::settleModalTransitions() {
    // Climbs through parents and presenters to the outermost controller, then walks down the
    // modal_ chain.
    ViewController* top = this;
    while (top->parent_ || top->presenting_) top = top->parent_ ? top->parent_ : top->presenting_;
    // Outermost first: what a presentation's end tells the controllers it covers comes before
    // what the next one down tells them.
    // Each is kept alive until the next one is held: a finish may let go of it.
    std::shared_ptr<ViewController> keep = top->weak_from_this().lock();
    for (ViewController* c = top; c;) {
        if (auto transition = c->modalTransition_) c->finishModalTransition(transition);
        std::shared_ptr<ViewController> next = c->modal_;
        c = next.get();
        keep = std::move(next);
    }
}

void ViewController::presentModalViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    // A null controller, or this controller itself, is ignored.
    if (!controller || controller.get() == this) return;
    // Keeps this controller alive while settling, since settling can release its last owner.
    std::shared_ptr<ViewController> keepSelf = weak_from_this().lock();
    // A presentation or dismissal still animating ends first: its presenter's view would
    // otherwise leave the window (or come back) after this one has started.
    settleModalTransitions();
    controller->settleModalTransitions();
    if (controller->presenting_ || controller->parent_) {
        fnd::adTrace("controller %p: %p is presented already", static_cast<void*>(this), static_cast<void*>(controller.get()));
        return;
    }
    // The real presenter is the deepest modal of this controller's outermost parent. If A presents
    // B and C, a child of A, presents D, then B presents D.
    ViewController* presenter = this;
    while (presenter->parent_) presenter = presenter->parent_;
    while (presenter->modal_) presenter = presenter->modal_.get();
    if (presenter == controller.get()) return;
    fnd::adTrace("controller %p: presenter %p, its view in a window %d", static_cast<void*>(this),
                 static_cast<void*>(presenter), presenter->view()->window() != nullptr);

    View* covered = presenter->view().get();
    Window* window = covered->window();
    presenter->modal_ = controller;
    controller->presenting_ = presenter;
    // With no window, the links are set but nothing is shown.
    if (!window) {
        fnd::logLine("A controller whose view is in no window presented another; it shows once dismissed.");
        return;
    }

    // Sheets exist only on tablets; anywhere else a form or page sheet covers the whole screen.
    bool sheet = onTablet() && (controller->presentationStyle_ == ModalPresentationStyle::FormSheet ||
                                controller->presentationStyle_ == ModalPresentationStyle::PageSheet);
    presenter->modalCoversScreen_ = !sheet;
    auto container = std::make_shared<View>();
    // Only a sheet dims what lies behind it.
    container->setBackgroundColor(sheet ? std::optional(gfx::Color::white(0, 0.4)) : std::nullopt);
    window->addSubview(container);
    followInterfaceOrientation(container, controller->wantsFullScreen_ || presenter->wantsFullScreen_
                                              ? OrientedArea::Screen
                                              : OrientedArea::ApplicationFrame);
    presenter->modalContainer_ = container;

    View& shown = *controller->view();
    Rect area = container->bounds();
    if (!sheet) {
        shown.setFrame(area);
        shown.setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    } else {
        // A FormSheet has a fixed size. A PageSheet is the full height and at most 768 wide: an
        // area of 1024×748 gives 768×748, with x from 128.
        gfx::Size size = kFormSheetSize;
        if (controller->presentationStyle_ == ModalPresentationStyle::PageSheet)
            size = gfx::Size(std::min(768.0, area.size.width), area.size.height);
        shown.setFrame(Rect(area.midX() - size.width / 2, area.midY() - size.height / 2, size.width, size.height));
        shown.setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                                  kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
    }
    container->addSubview(controller->view());

    // Appearance is reported only when the window is shown and the presenter is appearing.
    bool visible = !window->isHidden() && presenter->isAppearing();
    fnd::adTrace("controller %p presents %p over %p (appearing %d)", static_cast<void*>(this),
                 static_cast<void*>(controller.get()), static_cast<void*>(presenter), visible);
    bool coversPresenter = !sheet;
    if (visible) {
        if (coversPresenter) presenter->beginAppearanceTransition(false, animated);
        controller->beginAppearanceTransition(true, animated);
    }
    bool fade = controller->transitionStyle_ == ModalTransitionStyle::CrossDissolve;
    // A flip turns what the container's superview shows over to what it shows now.
    std::weak_ptr<View> flipped;
    if (controller->transitionStyle_ == ModalTransitionStyle::FlipHorizontal && container->superview())
        flipped = container->superview()->sharedFromThis();
    Point finalCenter = shown.center();
    if (animated && flipped.expired() == false) {
        // Nothing moves: the flip shows the change.
    } else if (animated) {
        if (fade) {
            container->setAlpha(0);
        } else {
            // Starts one container height below its place and slides up.
            shown.setCenter(Point(finalCenter.x, finalCenter.y + area.size.height));
            if (sheet) container->setAlpha(0);
        }
    }
    std::weak_ptr<View> weakShown = controller->view_;
    presenter->startModalTransition(
        animated,
        [container, weakShown, finalCenter, flipped] {
            if (auto f = flipped.lock()) View::setAnimationTransition(ViewAnimationTransition::FlipFromRight, f.get());
            container->setAlpha(1);
            if (auto v = weakShown.lock()) v->setCenter(finalCenter);
        },
        [presenter, controller, visible, coversPresenter] {
            // The covered view leaves the window only after the animation, so it is visible while
            // the presented view slides over it.
            if (presenter->modal_ != controller) return;  // dismissed meanwhile
            if (coversPresenter && presenter->view_) {
                // The covered view leaves the window until the presented controller goes.
                View* v = presenter->view_.get();
                if (View* super = v->superview()) {
                    const auto& subs = super->subviews();
                    auto it = std::find_if(subs.begin(), subs.end(), [&](const auto& s) { return s.get() == v; });
                    // The index is kept so dismissal can put the view back in the same order.
                    presenter->coveredIndex_ = std::size_t(it - subs.begin());
                    presenter->coveredSuperview_ = super->sharedFromThis();
                    v->removeFromSuperview();
                }
            }
            if (visible) {
                if (coversPresenter) presenter->endAppearanceTransition();
                controller->endAppearanceTransition();
            }
        });
}

void ViewController::dismissModalViewController(bool animated) {
    std::shared_ptr<ViewController> keepSelf = weak_from_this().lock();
    // As for presenting: what still animates ends first (a dismissal under way is then done).
    settleModalTransitions();
    ViewController* c = this;
    while (!c->modal_ && !c->presenting_ && c->parent_) c = c->parent_;
    if (!c->modal_) c = c->presenting_;
    if (!c || !c->modal_) return;
    c->dismissPresented(animated);
}

void ViewController::dismissPresented(bool animated) {
    std::shared_ptr<ViewController> presented = modal_;
    if (!presented) return;
    // What the presented controller presents goes first, at once.
    if (presented->modal_) presented->dismissPresented(false);
    std::shared_ptr<View> container = modalContainer_;
    bool covers = modalCoversScreen_;
    // The covered view comes back under the presented one.
    if (auto super = coveredSuperview_.lock(); super && (!view_ || !view_->superview())) {
        // Loaded again when a memory warning took it meanwhile.
        std::shared_ptr<View> v = view();
        const auto& subs = super->subviews();
        // The view goes below the container if it is still there; otherwise it goes to the saved
        // index, clamped to the current count.
        if (std::find(subs.begin(), subs.end(), container) != subs.end())
            super->insertSubviewBelow(v, container.get());
        else
            super->insertSubview(v, std::min(coveredIndex_, subs.size()));
        // It may have missed a turn of the interface while it was away.
        if (dynamic_cast<Window*>(super.get())) {
            // Inside a window, orientation following positions the view instead of autoresizing.
            v->setAutoresizingMask(kAutoresizingNone);
            followInterfaceOrientation(v, wantsFullScreen_ ? OrientedArea::Screen : OrientedArea::ApplicationFrame);
        } else {
            v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
            v->setFrame(super->bounds());
        }
    }
    coveredSuperview_.reset();
    presented->presentationWillEnd();
    // Appearance is reported only if the container is in a shown window and the presented
    // controller is appearing.
    bool visible = container && inVisibleWindow(container.get()) && presented->isAppearing();
    if (visible) {
        presented->beginAppearanceTransition(false, animated);
        if (covers) beginAppearanceTransition(true, animated);
    }
    bool fade = presented->transitionStyle_ == ModalTransitionStyle::CrossDissolve;
    bool flip = presented->transitionStyle_ == ModalTransitionStyle::FlipHorizontal;
    std::shared_ptr<View> shown = presented->view_;
    // With no container (presented while in no window), the finish step runs at once.
    startModalTransition(
        animated && container,
        [container, shown, fade, flip, covers] {
            if (View* super = flip ? container->superview() : nullptr) {
                // Flipped back: the container leaves the picture at once, and goes at the end.
                View::setAnimationTransition(ViewAnimationTransition::FlipFromLeft, super);
                container->setHidden(true);
                return;
            }
            if (fade) {
                container->setAlpha(0);
                return;
            }
            // Slides the view down by one container height.
            if (shown) shown->setCenter(Point(shown->center().x, shown->center().y + container->bounds().size.height));
            if (!covers) container->setAlpha(0);  // the dimmed screen behind a sheet
        },
        [this, presented, container, shown, visible, covers] {
            if (shown) shown->removeFromSuperview();
            if (container) {
                stopFollowingInterfaceOrientation(container.get());
                container->removeFromSuperview();
            }
            // These resets are guarded because a later presentation may have replaced the fields.
            if (modalContainer_ == container) modalContainer_.reset();
            if (modal_ == presented) modal_.reset();
            presented->presenting_ = nullptr;
            if (visible) {
                presented->endAppearanceTransition();
                if (covers) endAppearanceTransition();
            }
        });
}

// ---- rotation ----

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    // By default only portrait is allowed.
    return o == InterfaceOrientation::Portrait;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
    return Application::shared().statusBarOrientation();
}

namespace {

// Collects controllers in pre-order, parents before children. They are held weakly, so any
// controller freed during a callback is skipped.
void collectTargets(ViewController* c, std::vector<std::weak_ptr<ViewController>>& out,
                    const std::function<std::vector<ViewController*>(ViewController*)>& children) {
    out.push_back(c->weak_from_this());
    for (ViewController* child : children(c)) collectTargets(child, out, children);
}

// Prefers the key window when it has a root. Otherwise it takes the last non-hidden window with a
// root.
Window* windowWithRoot() {
    Application& app = Application::shared();
    if (Window* key = app.keyWindow(); key && key->rootViewController()) return key;
    auto ws = app.windows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it)
        if ((*it)->rootViewController() && !(*it)->isHidden()) return *it;
    return nullptr;
}

}  // namespace

void ViewController::rotateTo(InterfaceOrientation to) {
    Application& app = Application::shared();
    InterfaceOrientation from = app.statusBarOrientation();
    if (to == from) return;
    Window* window = windowWithRoot();
    ViewController* top = window ? window->rootViewController() : nullptr;
    if (!top) return;
    std::vector<ViewController*> chain{top};
    while (top->modal_) chain.push_back(top = top->modal_.get());
    // The topmost modal controller alone decides whether to rotate.
    if (!top->shouldAutorotateToInterfaceOrientation(to)) return;

    std::vector<std::weak_ptr<ViewController>> targets;
    auto children = [](ViewController* c) { return c->childViewControllersForForwarding(); };
    for (ViewController* c : chain) collectTargets(c, targets, children);
    auto each = [&targets](const std::function<void(ViewController&)>& f) {
        for (auto& w : targets)
            if (auto c = w.lock()) f(*c);
    };
    each([&](ViewController& c) { c.willRotateToInterfaceOrientation(to, kRotationDuration); });
    // The status bar changes and the willAnimate callbacks run inside one animation block, so the
    // view changes they cause share the rotation duration.
    View::beginAnimations("rotation");
    View::setAnimationDuration(kRotationDuration);
    app.setStatusBarOrientation(to, true);  // turns the views that follow it
    each([&](ViewController& c) { c.willAnimateRotationToInterfaceOrientation(to, kRotationDuration); });
    // didRotate gets the old orientation after every animation stops. If nothing animated, the
    // block's deferred stop still calls it.
    View::setAnimationDidStopCallback([targets, from](const std::string&, bool, void*) {
        for (auto& w : targets)
            if (auto c = w.lock()) c->didRotateFromInterfaceOrientation(from);
    });
    View::commitAnimations();
}

void ViewController::attemptRotationToDeviceOrientation() {
    if (auto o = interfaceOrientationFor(Device::currentDevice().orientation())) rotateTo(*o);
}

void ViewController::observeDeviceOrientation() {
    // Static, so at most one observer is added per process. Notifications are restarted on each
    // call if they are off.
    static bool observing = false;
    Device& device = Device::currentDevice();
    // The interface follows the device whether or not the application listens to it too.
    if (!device.isGeneratingDeviceOrientationNotifications()) device.beginGeneratingDeviceOrientationNotifications();
    if (observing) return;
    observing = true;
    fnd::NotificationCenter::defaultCenter().addObserver(kDeviceOrientationDidChangeNotification, nullptr,
                                                         [](const fnd::Notification&) {
                                                             attemptRotationToDeviceOrientation();
                                                         });
}

// ---- memory ----

void ViewController::didReceiveMemoryWarning() {
    // The view is unloaded only if it has no superview and is not appearing.
    if (!view_ || view_->superview() || isAppearing()) return;
    stopFollowingInterfaceOrientation(view_.get());
    setView(nullptr);
    viewDidUnload();
}

Responder* ViewController::nextResponder() const { return view_ ? view_->superview() : nullptr; }

// ---- windows ----

void ViewController::installRootViewController(Window& window, ViewController* root, ViewController* old) {
    bool visible = !window.isHidden();
    // The old root loses its view, with disappear callbacks, only if that view is in this window.
    if (old && old->view_ && old->view_->window() == &window) {
        if (visible) old->beginAppearanceTransition(false, false);
        stopFollowingInterfaceOrientation(old->view_.get());
        old->view_->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    if (!root) return;
    observeDeviceOrientation();
    std::shared_ptr<View> v = root->view();
    // No autoresizing, because followInterfaceOrientation sets the frame.
    v->setAutoresizingMask(kAutoresizingNone);
    if (visible) root->beginAppearanceTransition(true, false);
    window.addSubview(v);
    followInterfaceOrientation(v, root->wantsFullScreen_ ? OrientedArea::Screen : OrientedArea::ApplicationFrame);
    if (visible) root->endAppearanceTransition();
}

void ViewController::windowVisibilityChanged(Window& window, bool visible) {
    ViewController* root = window.rootViewController();
    // Only a root whose view is in this window is told.
    if (!root || !root->view_ || root->view_->window() != &window) return;
    root->beginAppearanceTransition(visible, false);
    root->endAppearanceTransition();
}

}  // namespace ui
