#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "ui/NavigationBar.h"
#include "ui/Toolbar.h"
#include "ui/ViewController.h"

namespace ui {

class NavigationController;

// Told before and after a controller comes to the top. All optional.
class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void navigationControllerDidShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

// A stack of controllers, the top one's view shown under a navigation bar (and over a toolbar
// when that is shown). Pushing slides the new view in from the right (0.3 s), popping slides it
// out; the bar follows with the controllers' navigation items, and its back button pops. The
// navigation controller owns the controllers on its stack.
class NavigationController : public ViewController, private NavigationBarDelegate {
public:
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kBarDuration = 0.2;

    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // The controller taken off, or null when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller, bool animated);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;

    NavigationBar& navigationBar() const { return *bar_; }
    Toolbar& toolbar() const { return *toolbar_; }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    NavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationControllerDelegate* d) { delegate_ = d; }

    // The part of the view where the top controller's view goes.
    gfx::Rect contentFrame() const;
    // How far a visible status bar reaches into the view from its top edge: 0 for a view laid in
    // the application frame, the bar's height for one that spans the whole screen. The
    // navigation bar lies below it.
    double statusBarInset() const;
    // The height of the bar and the toolbar: 44 points, 32 on a phone in landscape.
    static double barHeight();

    void loadView() override;
    // Asks the top controller.
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

protected:
    std::vector<ViewController*> childViewControllersForForwarding() const override;

private:
    class ContainerView;
    struct Pending;
    bool navigationBarShouldPopItem(NavigationBar& bar, NavigationItem& item) override;
    void show(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to, bool animated,
              bool forward, std::vector<std::shared_ptr<ViewController>> released);
    void finishPending();
    void layoutBars();
    bool toolbarShown() const;

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<View> content_;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
    bool poppingFromBar_ = false;
    NavigationControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<Pending> pending_;
    fnd::NotificationCenter::Token statusBarToken_ = 0;
};

}  // namespace ui
