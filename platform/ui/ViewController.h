#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fnd/NotificationCenter.h"
#include "gfx/Geometry.h"
#include "ui/Application.h"
#include "ui/Responder.h"

namespace ui {

class BarButtonItem;
class NavigationController;
class NavigationItem;
class View;
class Window;

// The platform's numbering.
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };
enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };

inline constexpr double kModalTransitionDuration = 0.3;
inline constexpr double kRotationDuration = 0.3;
// The form sheet's size on a tablet.
inline constexpr gfx::Size kFormSheetSize{540, 620};

// Manages one screen's view: loads it on first use (from an interface file, or as a plain view),
// tells of its appearance and disappearance, presents other controllers modally, and takes part
// in rotation. Controllers are shared objects (std::make_shared); the one that presents another
// owns it until it is dismissed, a navigation controller owns its stack, and whoever sets a
// window's root controller keeps it alive.
//
// Appearance: every change comes as will-appear/disappear, then (after the animation, if any)
// did-appear/disappear; a controller is told only of real changes (no second will-appear while
// it is appearing or visible). Containers pass them on to the children they show.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    // With a name, loadView builds the view from the interface file of that name.
    explicit ViewController(std::string nibName = {});
    ~ViewController() override;

    // ---- the view ----
    // Loads the view first when needed (loadView, then viewDidLoad).
    const std::shared_ptr<View>& view();
    View* viewIfLoaded() const { return view_.get(); }
    bool isViewLoaded() const { return view_ != nullptr; }
    // The view outlet; also what loadView overrides set.
    void setView(std::shared_ptr<View> view);
    const std::string& nibName() const { return nibName_; }
    // Default: the interface file named nibName (which sets the view outlet), else a plain view
    // the size of the application frame that stretches with its superview.
    virtual void loadView();
    virtual void viewDidLoad() {}
    // After a memory warning let go of the view (it was not on screen).
    virtual void viewDidUnload() {}

    // ---- appearance ----
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // For containers and hosts: start and finish an appearance change of this controller (and
    // the children it shows). Calls that change nothing are ignored.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Appearing or visible.
    bool isAppearing() const { return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared; }
    bool hasAppeared() const { return appearance_ == Appearance::Appeared; }

    // ---- identity, navigation and bars ----
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // Made on first use, titled with the controller's title.
    NavigationItem& navigationItem();
    std::shared_ptr<NavigationItem> navigationItemPtr();
    // The nearest navigation controller above this one.
    NavigationController* navigationController() const;
    // The container it is in, else the controller that presented it.
    ViewController* parentViewController() const { return parent_ ? parent_ : presenting_; }
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
    // The view covers the whole screen (under the status bar) when it is a window's root.
    bool wantsFullScreenLayout() const { return wantsFullScreen_; }
    void setWantsFullScreenLayout(bool w) { wantsFullScreen_ = w; }
    // ---- editing ----
    bool isEditing() const { return editing_; }
    // Overrides call this one (it keeps the edit button's title in step).
    virtual void setEditing(bool editing, bool animated);
    // An "Edit" button that becomes "Done" while editing and toggles setEditing (animated).
    std::shared_ptr<BarButtonItem> editButtonItem();

    gfx::Size contentSizeForViewInPopover() const { return popoverSize_; }
    void setContentSizeForViewInPopover(gfx::Size s) { popoverSize_ = s; }

    // ---- modal presentation ----
    // A controller inside a container presents through the outermost one; one that already
    // presents passes it on to what it presents. On a phone every style covers the screen; on a
    // tablet the sheets lie over a dimmed screen and leave the presenter visible.
    void presentModalViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // On the presenter: dismisses what it presents (and what that presents). On a presented
    // controller (or one inside it): asks its presenter.
    void dismissModalViewController(bool animated);
    ViewController* modalViewController() const { return modal_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
    // Whether a modal presentation or dismissal is under way here. The next presentation or
    // dismissal in the same stack of presented controllers first finishes it (its end state,
    // its appearance calls), so each starts from a settled stack.
    bool isInModalTransition() const { return modalTransition_ != nullptr; }

    // ---- rotation ----
    // Default: portrait only.
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation);
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation /*to*/, double /*duration*/) {}
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation /*to*/, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation /*from*/) {}
    // The orientation of the interface (the status bar's).
    InterfaceOrientation interfaceOrientation() const;
    // Turns the interface of the key window to the device's orientation when the controller on
    // top allows it. The device's orientation notifications do this by themselves.
    static void attemptRotationToDeviceOrientation();

    // ---- memory ----
    // Default: lets go of the view when it is not in a view hierarchy (then viewDidUnload).
    virtual void didReceiveMemoryWarning();

    Responder* nextResponder() const override;

    // For windows: their root controller changed, or they were shown or hidden.
    static void installRootViewController(Window& window, ViewController* root, ViewController* old);
    static void windowVisibilityChanged(Window& window, bool visible);

protected:
    // The child controllers whose appearance and rotation follow this one's (a container's).
    virtual std::vector<ViewController*> childViewControllersForForwarding() const { return {}; }
    // Containers adopt and release children.
    void adoptChild(ViewController& child) { child.parent_ = this; }
    static void releaseChild(ViewController& child) { child.parent_ = nullptr; }
    // Tells the navigation controller of a new toolbar item list (when this one is on top).
    virtual void toolbarItemsChanged(bool /*animated*/) {}
    // A presented controller's presentation ends, whichever way it is dismissed (by itself, by
    // its presenter, or with a controller below it): called once, when the covered view is back
    // and before the appearance calls.
    virtual void presentationWillEnd() {}

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    friend class NavigationController;
    struct Rotation;
    struct ModalTransition;
    void dismissPresented(bool animated);
    // Runs `changes` animated (or not), then `finish`: after the animation, or sooner when the
    // stack settles first.
    void startModalTransition(bool animated, const std::function<void()>& changes, std::function<void()> finish);
    void finishModalTransition(const std::shared_ptr<ModalTransition>& transition);
    // Finishes the transitions under way in the stack of presented controllers this one is in.
    void settleModalTransitions();
    void updateEditButton();
    static void rotateTo(InterfaceOrientation orientation);
    static void observeDeviceOrientation();

    std::string nibName_;
    std::shared_ptr<View> view_;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    ViewController* parent_ = nullptr;      // container
    ViewController* presenting_ = nullptr;  // for a presented controller
    std::shared_ptr<ViewController> modal_;
    std::shared_ptr<View> modalContainer_;  // what the presented view lies in
    std::weak_ptr<View> coveredSuperview_;  // where the presenter's view goes back to
    std::size_t coveredIndex_ = 0;
    bool modalCoversScreen_ = true;
    std::shared_ptr<ModalTransition> modalTransition_;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    bool hidesBottomBar_ = false;
    bool wantsFullScreen_ = false;
    bool editing_ = false;
    std::shared_ptr<BarButtonItem> editButton_;
    gfx::Size popoverSize_{320, 1100};
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    fnd::NotificationCenter::Token memoryToken_ = 0;
};

}  // namespace ui
