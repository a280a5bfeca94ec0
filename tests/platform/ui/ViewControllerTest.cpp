#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "fnd/NotificationCenter.h"
#include "ui/Device.h"
#include "ui/Interface.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace {

using Lines = std::vector<std::string>;

// A controller that logs its life to a shared log as "<name> <event>".
struct Logged : ViewController {
    Logged(Lines* log, std::string name, std::string nib = {}) : ViewController(std::move(nib)), log(log), name(std::move(name)) {}
    void note(const std::string& what) { log->push_back(name + " " + what); }
    void viewDidLoad() override { note("load"); }
    void viewDidUnload() override { note("unload"); }
    void viewWillAppear(bool a) override { note(a ? "will-appear animated" : "will-appear"); }
    void viewDidAppear(bool) override { note("did-appear"); }
    void viewWillDisappear(bool a) override { note(a ? "will-disappear animated" : "will-disappear"); }
    void viewDidDisappear(bool) override { note("did-disappear"); }
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override {
        note("asked " + std::to_string(int(o)));
        return rotates;
    }
    void willRotateToInterfaceOrientation(InterfaceOrientation to, double) override {
        note("will-rotate " + std::to_string(int(to)));
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
        note("did-rotate from " + std::to_string(int(from)));
    }
    Lines* log;
    std::string name;
    bool rotates = true;
    std::shared_ptr<Label> titleOutlet;
};

// Rectangles equal up to rounding (turned views carry sines and cosines).
::testing::AssertionResult near(const Rect& a, const Rect& b) {
    if (std::abs(a.minX() - b.minX()) < 1e-6 && std::abs(a.minY() - b.minY()) < 1e-6 &&
        std::abs(a.size.width - b.size.width) < 1e-6 && std::abs(a.size.height - b.size.height) < 1e-6)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.minX() << ", " << a.minY() << ", " << a.size.width << ", "
                                         << a.size.height << ") is not (" << b.minX() << ", " << b.minY() << ", "
                                         << b.size.width << ", " << b.size.height << ")";
}

// A root controller on the test screen's window.
struct ControllerScreen : uitest::Screen {
    explicit ControllerScreen(host::HeadlessOptions o = {}) : uitest::Screen(o) {}
    std::shared_ptr<Logged> make(const std::string& name, const std::string& nib = {}) {
        return std::make_shared<Logged>(&log, name, nib);
    }
    Lines log;
};

}  // namespace

TEST(UiInterface, BuildersByNameSetTheOwnersOutlets) {
    ControllerScreen s;
    Interface::registerBuilder<Logged>("TestScreen", [](Logged& owner) {
        auto root = std::make_shared<View>(Rect(0, 0, 320, 460));
        auto label = std::make_shared<Label>(Rect(10, 10, 100, 20));
        label->setText("from the file");
        root->addSubview(label);
        owner.titleOutlet = label;
        owner.setView(root);
    });
    auto c = s.make("c", "TestScreen");
    EXPECT_FALSE(c->isViewLoaded());
    View* v = c->view().get();
    ASSERT_TRUE(c->titleOutlet);
    EXPECT_EQ(c->titleOutlet->text(), "from the file");
    EXPECT_EQ(c->titleOutlet->superview(), v);
    EXPECT_EQ(v->viewController(), c.get());
    EXPECT_EQ(s.log, (Lines{"c load"}));
    // The view's next responder is its controller.
    EXPECT_EQ(v->nextResponder(), c.get());

    // A file of another kind of owner, or no such file: a plain view, and the load goes on.
    struct Other : ViewController {};
    Interface::registerBuilder<Other>("OtherScreen", [](Other& o) { o.setView(std::make_shared<View>()); });
    auto wrongOwner = s.make("w", "OtherScreen");
    EXPECT_TRUE(wrongOwner->view());
    EXPECT_FALSE(wrongOwner->titleOutlet);
    auto missing = s.make("m", "NoSuchScreen");
    EXPECT_EQ(missing->view()->frame(), Screen::mainScreen().applicationFrame());
    EXPECT_FALSE(Interface::exists("NoSuchScreen"));
    Interface::unregisterBuilder("TestScreen");
    Interface::unregisterBuilder("OtherScreen");
    EXPECT_FALSE(Interface::exists("TestScreen"));
}

TEST(UiViewController, RootControllersAppearWithTheirWindow) {
    ControllerScreen s;
    Application::shared().setStatusBarHidden(false);
    auto window = std::make_shared<Window>(Screen::mainScreen().bounds());
    auto root = s.make("root");
    window->setRootViewController(root.get());
    // Installed while the window is hidden: loaded and in place, not yet appeared.
    EXPECT_EQ(s.log, (Lines{"root load"}));
    EXPECT_EQ(root->view()->superview(), window.get());
    EXPECT_EQ(root->view()->frame(), Rect(0, 20, 320, 460));
    window->makeKeyAndVisible();
    EXPECT_EQ(s.log, (Lines{"root load", "root will-appear", "root did-appear"}));
    EXPECT_TRUE(root->hasAppeared());
    // Replacing the root: the old one goes, the new one comes.
    auto next = s.make("next");
    s.log.clear();
    window->setRootViewController(next.get());
    EXPECT_EQ(s.log, (Lines{"root will-disappear", "root did-disappear", "next load", "next will-appear",
                            "next did-appear"}));
    EXPECT_FALSE(root->view()->superview());
    s.log.clear();
    window->setHidden(true);
    EXPECT_EQ(s.log, (Lines{"next will-disappear", "next did-disappear"}));
    // A root controller that goes away leaves the window.
    window->setHidden(false);
    next.reset();
    EXPECT_EQ(window->rootViewController(), nullptr);
}

TEST(UiModal, PresentAndDismissInOrderOnTheClock) {
    ControllerScreen s;
    auto root = s.make("root");
    s.window->setRootViewController(root.get());
    auto modal = s.make("modal");
    s.log.clear();

    root->presentModalViewController(modal, true);
    EXPECT_EQ(root->modalViewController(), modal.get());
    EXPECT_EQ(modal->parentViewController(), root.get());
    EXPECT_EQ(s.log, (Lines{"modal load", "root will-disappear animated", "modal will-appear animated"}));
    // The presented view slides up from below over the transition.
    View& mv = *modal->view();
    EXPECT_TRUE(mv.window());
    s.host.advance(0.15);
    EXPECT_GT(mv.layer().presentationState().position.y, mv.center().y + 10);
    EXPECT_EQ(s.log.size(), 3u);
    s.host.advance(kModalTransitionDuration);
    EXPECT_EQ(s.log, (Lines{"modal load", "root will-disappear animated", "modal will-appear animated",
                            "root did-disappear", "modal did-appear"}));
    // The covered view has left the window; the presented one fills the screen.
    EXPECT_FALSE(root->view()->superview());
    EXPECT_TRUE(near(mv.convertRectTo(mv.bounds(), nullptr), Screen::mainScreen().applicationFrame()));

    // Dismissed from the presented side, at once.
    s.log.clear();
    modal->dismissModalViewController(false);
    EXPECT_EQ(s.log, (Lines{"modal will-disappear", "root will-appear", "modal did-disappear", "root did-appear"}));
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_EQ(modal->parentViewController(), nullptr);
    EXPECT_EQ(root->view()->superview(), s.window.get());
    EXPECT_FALSE(mv.window());
    // The presented controller is released by its presenter.
    std::weak_ptr<ViewController> weak = modal;
    modal.reset();
    EXPECT_TRUE(weak.expired());
}

// The flip style turns the screen over: a quarter of the way the presenter's look is turned
// (narrower: the screen's side edge is black), three quarters in the presented one's; dismissal
// turns it back.
TEST(UiModal, FlipHorizontalTurnsTheScreenOverAndBack) {
    ControllerScreen s;
    auto root = s.make("root");
    s.window->setRootViewController(root.get());
    root->view()->setBackgroundColor(gfx::Color(1, 0, 0));
    auto modal = s.make("modal");
    modal->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
    modal->view()->setBackgroundColor(gfx::Color(0, 0, 1));
    s.host.runUntilIdle();
    const Point middle(160, 240), edge(3, 240);
    auto look = [&](Point p) {
        uitest::RGBA c = uitest::unpack(s.host.pixelAt(p));
        return c.r > 200 && c.b < 60 ? 'r' : c.b > 200 && c.r < 60 ? 'b' : c.r < 30 && c.b < 30 ? 'k' : '?';
    };
    const double quarter = kModalTransitionDuration / 4;
    root->presentModalViewController(modal, true);
    s.host.advance(quarter);
    EXPECT_EQ(look(middle), 'r');
    EXPECT_EQ(look(edge), 'k');
    s.host.advance(2 * quarter);
    EXPECT_EQ(look(middle), 'b');
    EXPECT_EQ(look(edge), 'k');
    s.host.advance(quarter + 0.02);
    EXPECT_EQ(look(edge), 'b');
    EXPECT_EQ(root->modalViewController(), modal.get());

    modal->dismissModalViewController(true);
    s.host.advance(quarter);
    EXPECT_EQ(look(middle), 'b');
    EXPECT_EQ(look(edge), 'k');
    s.host.advance(3 * quarter + 0.02);
    EXPECT_EQ(look(edge), 'r');
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_FALSE(modal->view()->window());
}

TEST(UiModal, NestedPresentationsAndCrossDissolve) {
    ControllerScreen s;
    auto root = s.make("root");
    s.window->setRootViewController(root.get());
    auto first = s.make("first"), second = s.make("second");
    root->presentModalViewController(first, false);
    // Presenting from a controller that already presents goes on top of what it presents.
    root->presentModalViewController(second, false);
    EXPECT_EQ(first->modalViewController(), second.get());
    EXPECT_EQ(second->presentingViewController(), first.get());

    // Dismissing from the root takes both away.
    s.log.clear();
    root->dismissModalViewController(false);
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_EQ(first->modalViewController(), nullptr);
    EXPECT_TRUE(root->hasAppeared());
    EXPECT_FALSE(first->isAppearing());
    EXPECT_FALSE(second->isAppearing());
    EXPECT_EQ(s.log.back(), "root did-appear");

    // Cross-dissolve fades instead of sliding.
    first->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    root->presentModalViewController(first, true);
    View* container = first->view()->superview();
    ASSERT_TRUE(container);
    s.host.advance(0.15);
    double a = container->layer().presentationState().opacity;
    EXPECT_GT(a, 0.1);
    EXPECT_LT(a, 0.9);
    EXPECT_EQ(first->view()->layer().presentationState().position, first->view()->center());
    s.host.advance(1);
    EXPECT_TRUE(first->hasAppeared());
}

TEST(UiModal, FormSheetsOnATabletLeaveThePresenterVisible) {
    ControllerScreen s(host::HeadlessOptions{host::DeviceKind::Tablet, 1});
    auto root = s.make("root");
    s.window->setRootViewController(root.get());
    auto sheet = s.make("sheet");
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    s.log.clear();
    root->presentModalViewController(sheet, false);
    EXPECT_EQ(s.log, (Lines{"sheet load", "sheet will-appear", "sheet did-appear"}));
    EXPECT_TRUE(root->hasAppeared());
    EXPECT_EQ(root->view()->superview(), s.window.get());
    EXPECT_EQ(sheet->view()->frame().size, kFormSheetSize);
    Rect onScreen = sheet->view()->convertRectTo(sheet->view()->bounds(), nullptr);
    EXPECT_NEAR(onScreen.midX(), 384, 0.5);
    // The same style on a phone covers the screen.
    ControllerScreen phone;
    auto proot = phone.make("root");
    phone.window->setRootViewController(proot.get());
    auto psheet = phone.make("sheet");
    psheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    proot->presentModalViewController(psheet, false);
    EXPECT_FALSE(proot->isAppearing());
    EXPECT_EQ(psheet->view()->frame().size, Screen::mainScreen().applicationFrame().size);
}

TEST(UiViewController, MemoryWarningsUnloadViewsThatAreOffScreen) {
    ControllerScreen s;
    auto root = s.make("root");
    s.window->setRootViewController(root.get());
    auto covered = s.make("covered");
    covered->view();
    auto shown = s.make("shown");
    root->presentModalViewController(shown, false);
    s.log.clear();
    Application::shared().receiveMemoryWarning();
    // The root's view is covered (out of the window), `covered` was never shown; `shown` stays.
    EXPECT_EQ(s.log, (Lines{"root unload", "covered unload"}));
    EXPECT_FALSE(root->isViewLoaded());
    EXPECT_TRUE(shown->isViewLoaded());
    // Loaded again when it comes back.
    s.log.clear();
    root->dismissModalViewController(false);
    EXPECT_TRUE(root->isViewLoaded());
    EXPECT_EQ(root->view()->superview(), s.window.get());
}

TEST(UiRotation, TheTopControllerDecidesAndViewsTurn) {
    ControllerScreen s;
    Application& app = Application::shared();
    app.setStatusBarHidden(false);
    auto root = s.make("root");
    s.window->setRootViewController(root.get());
    View& v = *root->view();
    s.log.clear();

    // Device turned left: home button on the right.
    s.host.rotate(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(s.log, (Lines{"root asked 3", "root will-rotate 3"}));
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(root->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    // The view is turned a quarter clockwise and laid out landscape, left of the status bar.
    EXPECT_EQ(v.bounds().size, gfx::Size(480, 300));
    EXPECT_NEAR(v.transform().b, 1, 1e-9);
    EXPECT_TRUE(near(v.convertRectTo(v.bounds(), nullptr), Rect(0, 0, 300, 480)));
    EXPECT_EQ(app.statusBarFrame(), Rect(300, 0, 20, 480));
    // Content's top-left lies at the screen's top-right (under the bar).
    Point topLeft = v.convertPointTo(Point(0, 0), nullptr);
    EXPECT_NEAR(topLeft.x, 300, 1e-9);
    EXPECT_NEAR(topLeft.y, 0, 1e-9);
    s.host.advance(kRotationDuration + 0.05);
    EXPECT_EQ(s.log.back(), "root did-rotate from 1");

    // A controller that refuses stays put; faces up and down change nothing.
    root->rotates = false;
    s.log.clear();
    s.host.rotate(DeviceOrientation::Portrait);
    EXPECT_EQ(s.log, (Lines{"root asked 1"}));
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    s.log.clear();
    s.host.rotate(DeviceOrientation::FaceUp);
    EXPECT_TRUE(s.log.empty());

    // A presented controller decides for the screen, and both turn.
    root->rotates = true;
    auto modal = s.make("modal");
    root->presentModalViewController(modal, false);
    modal->rotates = true;
    s.log.clear();
    s.host.rotate(DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(s.log, (Lines{"modal asked 2", "root will-rotate 2", "modal will-rotate 2"}));
    EXPECT_TRUE(near(modal->view()->convertRectTo(modal->view()->bounds(), nullptr), Rect(0, 0, 320, 460)));
    s.host.advance(1);
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::PortraitUpsideDown);
}
