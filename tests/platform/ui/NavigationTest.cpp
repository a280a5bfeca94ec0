/*
 * These tests drive a navigation controller on a headless screen. They push and pop with and
 * without animation and check that the appearance calls of Page and the will-show and did-show
 * calls of Delegate come in order. They also check how the bar's title, back button and items
 * follow the top controller, and how the toolbar and hidden bars resize the content frame. The
 * last test rebuilds the screen for each device, orientation, root-or-presented and layout mode,
 * then shows and hides the shared application's status bar and compares rectangles converted to
 * screen coordinates.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace navigationtest {
namespace {

using Lines = std::vector<std::string>;

struct Page : ViewController {
    // The member name is copied from the parameter before the body moves the parameter into
    // setTitle, so both keep the text.
    Page(Lines* log, std::string name) : log(log), name(name) { setTitle(std::move(name)); }
    void viewWillAppear(bool) override { log->push_back(name + " will-appear"); }
    void viewDidAppear(bool) override { log->push_back(name + " did-appear"); }
    void viewWillDisappear(bool) override { log->push_back(name + " will-disappear"); }
    void viewDidDisappear(bool) override { log->push_back(name + " did-disappear"); }
    Lines* log;
    std::string name;
};

// Both calls log the controller's title, not Page's name; log must be set before the delegate is
// installed.
struct Delegate : NavigationControllerDelegate {
    void navigationControllerWillShowViewController(NavigationController&, ViewController& c, bool) override {
        log->push_back("will-show " + c.title());
    }
    void navigationControllerDidShowViewController(NavigationController&, ViewController& c, bool) override {
        log->push_back("did-show " + c.title());
    }
    Lines* log;
};

// A null target converts to screen coordinates, which is what the host's tap expects.
Point centreOnScreen(View* v) {
    Rect r = v->convertRectTo(v->bounds(), nullptr);
    return Point(r.midX(), r.midY());
}

}  // namespace

TEST(UiNavigation, PushAndPopWithTheBarAndAppearanceInOrder) {
    uitest::Screen s;
    Lines log;
    auto books = std::make_shared<Page>(&log, "Books");
    auto nav = std::make_shared<NavigationController>(books);
    Delegate delegate;
    delegate.log = &log;
    nav->setDelegate(&delegate);
    s.window->setRootViewController(nav.get());
    // Setting the root controller runs its appearance at once, before the clock moves.
    EXPECT_EQ(log, (Lines{"Books will-appear", "Books did-appear"}));
    NavigationBar& bar = nav->navigationBar();
    EXPECT_EQ(bar.titleText(), "Books");
    EXPECT_EQ(bar.backButton(), nullptr);
    // This starts with no status bar, so the content sits directly below the 44-point bar: (0, 44,
    // 320, 436).
    EXPECT_EQ(nav->contentFrame(), Rect(0, 44, 320, 480 - 44));
    EXPECT_EQ(books->navigationController(), nav.get());

    auto detail = std::make_shared<Page>(&log, "Detail");
    int saved = 0;
    detail->navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Save, [&](BarButtonItem&) { ++saved; }));
    log.clear();
    nav->pushViewController(detail, true);
    EXPECT_EQ(nav->topViewController(), detail.get());
    // The push changes the top and the bar at once; only the will-calls come before the slide,
    // with the delegate first.
    EXPECT_EQ(log, (Lines{"will-show Detail", "Books will-disappear", "Detail will-appear"}));
    EXPECT_EQ(bar.titleText(), "Detail");
    EXPECT_EQ(bar.backButtonTitle(), "Books");
    // The new view slides in from the right.
    s.host.advance(0.1);
    // A settled 320-wide view has its centre at x 160, so an x beyond 180 shows it still entering
    // from the right.
    EXPECT_GT(detail->view()->layer().presentationState().position.x, 160 + 20);
    s.host.advance(NavigationController::kSlideDuration);
    EXPECT_EQ(log, (Lines{"will-show Detail", "Books will-disappear", "Detail will-appear", "Books did-disappear",
                          "Detail did-appear", "did-show Detail"}));
    // When the slide ends, the old page's view leaves the hierarchy. The new page's frame starts
    // at y 0, while contentFrame starts at 44.
    EXPECT_FALSE(books->view()->superview());
    EXPECT_EQ(detail->view()->frame(), Rect(0, 0, 320, 480 - 44));

    // The right item is a button on the bar; a tap on it runs its action.
    View* save = bar.rightView();
    ASSERT_TRUE(save);
    EXPECT_EQ(dynamic_cast<Button*>(save)->currentTitle(), "Save");
    // The item lies in the right quarter of the 320-point bar.
    EXPECT_GT(centreOnScreen(save).x, 240);
    s.host.tap(centreOnScreen(save));
    EXPECT_EQ(saved, 1);
    // After the item is disabled the clock moves on, and the right view is read again before the
    // tap, which must not run the action.
    detail->navigationItem().rightBarButtonItem()->setEnabled(false);
    s.host.advance(1);
    s.host.tap(centreOnScreen(bar.rightView()));
    EXPECT_EQ(saved, 1);

    // The back button pops.
    log.clear();
    ASSERT_TRUE(bar.backButton());
    // The pop takes effect on the tap: the top and the title change before the clock moves.
    s.host.tap(centreOnScreen(bar.backButton()));
    EXPECT_EQ(nav->topViewController(), books.get());
    EXPECT_EQ(bar.titleText(), "Books");
    s.host.advance(1);
    EXPECT_EQ(log, (Lines{"will-show Books", "Detail will-disappear", "Books will-appear", "Detail did-disappear",
                          "Books did-appear", "did-show Books"}));
    EXPECT_EQ(detail->navigationController(), nullptr);
    // The navigation controller must hold no reference to a popped controller, or the weak pointer
    // would not expire.
    std::weak_ptr<ViewController> gone = detail;
    detail.reset();
    EXPECT_TRUE(gone.expired());
    // With only the root left, a pop returns null and keeps it.
    EXPECT_EQ(nav->popViewController(false), nullptr);  // the root stays
    // delegate was declared after nav, so it is destroyed first; clearing it here leaves nav no
    // pointer to a dead object.
    nav->setDelegate(nullptr);
}

TEST(UiNavigation, BarItemsBackTitlesAndPopToRoot) {
    uitest::Screen s;
    Lines log;
    auto a = std::make_shared<Page>(&log, "A"), b = std::make_shared<Page>(&log, "B"),
         c = std::make_shared<Page>(&log, "C");
    auto nav = std::make_shared<NavigationController>(a);
    s.window->setRootViewController(nav.get());
    // A's back item names the back button shown while B is on top: "Shelf" instead of A's title.
    a->navigationItem().setBackBarButtonItem(BarButtonItem::withTitle("Shelf", BarButtonItemStyle::Bordered));
    nav->pushViewController(b, false);
    EXPECT_EQ(nav->navigationBar().backButtonTitle(), "Shelf");
    int edits = 0;
    b->navigationItem().setLeftBarButtonItem(
        BarButtonItem::withTitle("Edit", BarButtonItemStyle::Bordered, [&](BarButtonItem&) { ++edits; }));
    // A left item takes the back button's place.
    EXPECT_EQ(nav->navigationBar().backButton(), nullptr);
    s.host.tap(centreOnScreen(nav->navigationBar().leftView()));
    EXPECT_EQ(edits, 1);
    b->navigationItem().setLeftBarButtonItem(nullptr);
    b->navigationItem().setHidesBackButton(true);
    // No left item and a hidden back button leave the left side empty.
    EXPECT_EQ(nav->navigationBar().leftView(), nullptr);
    // The title follows the controller's.
    b->setTitle("Bee");
    EXPECT_EQ(nav->navigationBar().titleText(), "Bee");

    nav->pushViewController(c, false);
    // B has no back item, so its current title, "Bee", names the back button under C.
    EXPECT_EQ(nav->navigationBar().backButtonTitle(), "Bee");
    log.clear();
    // The popped controllers come bottom up, B before C; only C and A get appearance calls.
    auto popped = nav->popToRootViewController(false);
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0].get(), b.get());
    EXPECT_EQ(log, (Lines{"C will-disappear", "A will-appear", "C did-disappear", "A did-appear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->navigationBar().items().size(), 1u);
    // B was never on screen again and is not told of anything.
    for (auto& line : log) EXPECT_EQ(line.find("Bee"), std::string::npos);
}

TEST(UiNavigation, ToolbarItemsAndHiddenBars) {
    uitest::Screen s;
    Lines log;
    auto a = std::make_shared<Page>(&log, "A");
    int shared = 0;
    auto share = BarButtonItem::withSystemItem(BarButtonSystemItem::Action, [&](BarButtonItem&) { ++shared; });
    auto fixed = BarButtonItem::fixedSpace(40);
    a->setToolbarItems({BarButtonItem::flexibleSpace(), share, fixed});
    auto nav = std::make_shared<NavigationController>(a);
    s.window->setRootViewController(nav.get());
    // The toolbar starts hidden.
    EXPECT_TRUE(nav->isToolbarHidden());
    EXPECT_TRUE(nav->toolbar().isHidden());
    nav->setToolbarHidden(false, true);
    // The bar duration plus a margin lets the slide of the toolbar finish.
    s.host.advance(NavigationController::kBarDuration + 0.05);
    EXPECT_FALSE(nav->toolbar().isHidden());
    EXPECT_EQ(nav->toolbar().frame(), Rect(0, 480 - 44, 320, 44));
    // The content loses 44 points for each bar: 480 - 88 = 392 high.
    EXPECT_EQ(nav->contentFrame(), Rect(0, 44, 320, 480 - 88));
    // The flexible space pushes the item right, up to the fixed space and the edge.
    View* shareView = nav->toolbar().viewForItem(share.get());
    ASSERT_TRUE(shareView);
    // The expected right edge is 320 - 6 - 40 - 10 = 264, where 40 is the fixed space.
    EXPECT_NEAR(shareView->frame().maxX(), 320 - 6 - 40 - 10, 0.01);
    // Spaces get no view of their own.
    EXPECT_EQ(nav->toolbar().viewForItem(fixed.get()), nullptr);
    s.host.tap(centreOnScreen(shareView));
    EXPECT_EQ(shared, 1);

    // Without animation the bar hides at once, and the content moves up to y 0.
    nav->setNavigationBarHidden(true, false);
    EXPECT_TRUE(nav->navigationBar().isHidden());
    EXPECT_EQ(nav->contentFrame(), Rect(0, 0, 320, 480 - 44));
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 480 - 44));
    // A controller that hides the bottom bar when pushed.
    auto b = std::make_shared<Page>(&log, "B");
    b->setHidesBottomBarWhenPushed(true);
    // With the navigation bar already hidden and the toolbar hidden for B, B gets the whole 320 by
    // 480 screen.
    nav->pushViewController(b, false);
    EXPECT_TRUE(nav->toolbar().isHidden());
    EXPECT_EQ(b->view()->frame(), Rect(0, 0, 320, 480));
}

namespace {

// Rectangles on the screen equal up to rounding (turned views carry sines and cosines).
::testing::AssertionResult sameRect(const Rect& a, const Rect& b) {
    // Each edge and size may differ by less than 1e-6.
    if (std::abs(a.minX() - b.minX()) < 1e-6 && std::abs(a.minY() - b.minY()) < 1e-6 &&
        std::abs(a.size.width - b.size.width) < 1e-6 && std::abs(a.size.height - b.size.height) < 1e-6)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.minX() << ", " << a.minY() << ", " << a.size.width << ", "
                                         << a.size.height << ") is not (" << b.minX() << ", " << b.minY() << ", "
                                         << b.size.width << ", " << b.size.height << ")";
}

Rect onScreen(const View& v) { return v.convertRectTo(v.bounds(), nullptr); }

// Allowing every orientation lets the device rotation reach the interface.
struct TurningPage : ViewController {
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) override { return true; }
};

}  // namespace

// The status bar comes and goes over a navigation controller installed while it was hidden: the
// navigation bar never lies under it, whether the controller's view is laid in the application
// frame (it follows the frame) or spans the whole screen (the bar moves below the status bar).
TEST(UiNavigation, TheBarStaysBelowAShownStatusBar) {
    struct Device {
        const char* name;
        host::DeviceKind kind;
        bool landscape;
        Rect screen;           // the whole screen, in portrait screen points
        Rect barShown, contentShown;    // with the status bar
        Rect barHidden, contentHidden;  // without it
    };
    // Landscape: the device turned left, the interface's top at the screen's right edge.
    const Device devices[] = {
        {"phone portrait", host::DeviceKind::Phone, false, Rect(0, 0, 320, 480), Rect(0, 20, 320, 44),
         Rect(0, 64, 320, 416), Rect(0, 0, 320, 44), Rect(0, 44, 320, 436)},
        {"phone landscape", host::DeviceKind::Phone, true, Rect(0, 0, 320, 480), Rect(268, 0, 32, 480),
         Rect(0, 0, 268, 480), Rect(288, 0, 32, 480), Rect(0, 0, 288, 480)},
        {"tablet portrait", host::DeviceKind::Tablet, false, Rect(0, 0, 768, 1024), Rect(0, 20, 768, 44),
         Rect(0, 64, 768, 960), Rect(0, 0, 768, 44), Rect(0, 44, 768, 980)},
        {"tablet landscape", host::DeviceKind::Tablet, true, Rect(0, 0, 768, 1024), Rect(704, 0, 44, 1024),
         Rect(0, 0, 704, 1024), Rect(724, 0, 44, 1024), Rect(0, 0, 724, 1024)},
    };
    // 4 devices × root or presented × 2 layouts give 16 runs, each with a fresh screen.
    for (const Device& d : devices)
        for (bool presented : {false, true})
            for (bool fullScreen : {false, true}) {
                SCOPED_TRACE(std::string(d.name) + (presented ? ", presented" : ", root") +
                             (fullScreen ? ", full-screen layout" : ", in the application frame"));
                uitest::Screen s(host::HeadlessOptions{d.kind, 1});
                Application& app = Application::shared();
                auto page = std::make_shared<TurningPage>();
                auto nav = std::make_shared<NavigationController>(page);
                nav->setWantsFullScreenLayout(fullScreen);
                auto presenter = std::make_shared<TurningPage>();
                if (presented) {
                    s.window->setRootViewController(presenter.get());
                    // The presentation is not animated, so nav is on screen before any rotation.
                    presenter->presentModalViewController(nav, false);
                } else {
                    s.window->setRootViewController(nav.get());
                }
                if (d.landscape) {
                    // Turning the device left makes the interface LandscapeRight; the wait passes
                    // the rotation's duration.
                    s.host.rotate(DeviceOrientation::LandscapeLeft);
                    s.host.advance(kRotationDuration + 0.05);
                    ASSERT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeRight);
                }
                s.host.runUntilIdle();
                const View& bar = nav->navigationBar();
                EXPECT_TRUE(sameRect(onScreen(bar), d.barHidden));
                EXPECT_TRUE(sameRect(onScreen(*page->view()), d.contentHidden));

                app.setStatusBarHidden(false, StatusBarAnimation::Fade);
                s.host.runUntilIdle();
                const Rect status = app.statusBarFrame();
                // The inset of 1e-6 keeps an edge shared with the status bar from counting as an
                // overlap.
                EXPECT_FALSE(onScreen(bar).intersects(status.insetBy(1e-6, 1e-6))) << "the bar under the status bar";
                EXPECT_TRUE(sameRect(onScreen(bar), d.barShown));
                EXPECT_TRUE(sameRect(onScreen(*page->view()), d.contentShown));
                const Rect whole = onScreen(*nav->view());
                // Only a full-screen layout spans the whole screen; otherwise the view keeps to
                // the application frame.
                EXPECT_TRUE(sameRect(whole, fullScreen ? d.screen : Screen::mainScreen().applicationFrame()));
                // Only a full-screen layout reserves the status bar's height inside the navigation
                // controller.
                EXPECT_DOUBLE_EQ(nav->statusBarInset(), fullScreen ? kStatusBarHeight : 0);

                if (fullScreen && !d.landscape) {
                    // A translucent bar lies over the content, which spans the status bar's place
                    // too; the bar itself stays below the status bar.
                    nav->navigationBar().setBarStyle(BarStyle::BlackTranslucent);
                    // A layout is asked for and run, so the new bar style takes effect before the
                    // check.
                    nav->view()->setNeedsLayout();
                    s.host.runUntilIdle();
                    EXPECT_TRUE(sameRect(onScreen(bar), d.barShown));
                    EXPECT_TRUE(sameRect(onScreen(*page->view()), d.screen));
                    nav->navigationBar().setBarStyle(BarStyle::Default);
                    nav->view()->setNeedsLayout();
                }

                // Application::shared() outlives each screen, so the status bar is hidden again
                // before the next run, which expects it hidden at the start.
                app.setStatusBarHidden(true, StatusBarAnimation::Fade);
                s.host.runUntilIdle();
                EXPECT_TRUE(sameRect(onScreen(bar), d.barHidden));
                EXPECT_TRUE(sameRect(onScreen(*page->view()), d.contentHidden));
                EXPECT_TRUE(sameRect(onScreen(*nav->view()), d.screen));

                if (presented) presenter->dismissModalViewController(false);
                // The root is cleared so that the window lets go of nav before the next run.
                s.window->setRootViewController(nullptr);
            }
}

}  // namespace navigationtest
