// Modal presentations and dismissals that come while another one still animates: whatever the
// order, each controller ends where the last request put it, the screen shows the one on top,
// the presenter's view goes back to its place, and appearance changes stay paired.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/NavigationController.h"
#include "ui/PopoverController.h"
#include "ui/ViewController.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace modalinterleavingtest {
namespace {

using Lines = std::vector<std::string>;

struct Logged : ViewController {
    Logged(Lines* log, std::string name) : log(log), name(std::move(name)) {}
    void note(const char* what) { log->push_back(name + " " + what); }
    void viewWillAppear(bool) override { note("will-appear"); }
    void viewDidAppear(bool) override { note("did-appear"); }
    void viewWillDisappear(bool) override { note("will-disappear"); }
    void viewDidDisappear(bool) override { note("did-disappear"); }
    Lines* log;
    std::string name;
};

// Where the presenting controller lives.
enum class Home {
    Root,        // the window's root controller, on a phone
    Navigation,  // the top of a navigation controller that is the root
    Popover,     // the content of a popover on a tablet
    // Form sheets are the one home where the presenter stays visible: make() gives every
    // controller the FormSheet style, and covers() is false only here.
    Sheet,       // the root on a tablet, presenting form sheets that leave it visible
};

// Dismiss asks the modal controller itself to go, DismissFromPresenter asks root, and Advance only
// moves the host clock by the step's seconds.
enum class Op { Present, Dismiss, DismissFromPresenter, Advance };

// The helpers below fill the fields in order; which matters only for Present and Dismiss, and
// seconds only for Advance.
struct Step {
    Op op;
    int which = 0;  // 1 first, 2 second
    bool animated = true;
    double seconds = 0;
};

// For example, present(1) gives {Present, 1, true, 0} and wait(0.2) gives {Advance, 0, true, 0.2}.
Step present(int which, bool animated = true) { return {Op::Present, which, animated}; }
Step dismiss(int which, bool animated = true) { return {Op::Dismiss, which, animated}; }
Step dismissFromPresenter(bool animated = true) { return {Op::DismissFromPresenter, 0, animated}; }
Step wait(double seconds) { return {Op::Advance, 0, true, seconds}; }

// Each controller paints its view a different colour, so shows() can tell from one sampled pixel
// which controller is on top.
const gfx::Color kRed(1, 0, 0), kBlue(0, 0, 1), kGreen(0, 1, 0), kYellow(1, 1, 0);

// Each controller's changes come as will/did pairs that alternate between appearing and
// disappearing, none left open, and end in the state the controller reports.
::testing::AssertionResult paired(const Lines& log, const Logged& c, bool startsVisible) {
    // next indexes this cycle. A controller that starts visible begins at will-disappear, because
    // its first appearance was logged before the fixture cleared the log.
    static const char* kCycle[] = {"will-appear", "did-appear", "will-disappear", "did-disappear"};
    int next = startsVisible ? 2 : 0;
    for (const auto& line : log) {
        // rfind at position 0 tests for the prefix "name ", so lines of other controllers are
        // skipped.
        if (line.rfind(c.name + " ", 0) != 0) continue;
        std::string event = line.substr(c.name.size() + 1);
        if (event != kCycle[next])
            return ::testing::AssertionFailure() << c.name << ": " << event << " where " << kCycle[next] << " was due";
        // The index wraps, so a controller may appear and disappear any number of times as long as
        // the order holds.
        next = (next + 1) % 4;
    }
    // An odd index means a will-* came without its did-*. For example, a log holding only "first
    // will-appear" leaves next at 1 and fails with "did-appear never came".
    if (next % 2) return ::testing::AssertionFailure() << c.name << ": " << kCycle[next] << " never came";
    // next is 2 after a did-appear, and 0 after a did-disappear or when a hidden controller got no
    // calls at all.
    bool visible = next == 2;
    // The log must match hasAppeared(), and hasAppeared() must match isAppearing(), so no
    // transition may be left half done.
    if (visible != c.hasAppeared() || c.hasAppeared() != c.isAppearing())
        return ::testing::AssertionFailure() << c.name << " ends " << (visible ? "visible" : "hidden")
                                             << " by its calls but not by its state";
    return ::testing::AssertionSuccess();
}

struct Fixture {
    // Popover and sheet homes need a tablet, the others a phone. root is made first because every
    // home shows it, as a window root, a navigation root or popover content.
    explicit Fixture(Home home)
        : screen(host::HeadlessOptions{home == Home::Popover || home == Home::Sheet ? host::DeviceKind::Tablet
                                                                                      : host::DeviceKind::Phone,
                                       1}),
          home(home) {
        root = make("root", kRed);
        switch (home) {
            case Home::Root:
            case Home::Sheet:
                window().setRootViewController(root.get());
                presenter = root.get();
                break;
            case Home::Navigation:
                nav = std::make_shared<NavigationController>(root);
                window().setRootViewController(nav.get());
                // expectChain walks from presenter, yet run() always asks root to present. For
                // this home the test therefore expects a request made of root to be held by the
                // navigation controller.
                presenter = nav.get();
                break;
            case Home::Popover:
                base = std::make_shared<ViewController>();
                window().setRootViewController(base.get());
                popover = PopoverController::make(root);
                popover->setPopoverContentSize({300, 300});
                // The popover appears without animation, so the runUntilIdle below leaves it
                // settled before the baselines are taken.
                popover->presentPopoverFromRect(Rect(300, 300, 40, 40), base->view().get(), kPopoverArrowDirectionAny,
                                                false);
                presenter = root.get();
                break;
        }
        first = make("first", kBlue);
        second = make("second", kGreen);
        last = make("last", kYellow);
        // The first appearance must finish here so that the baselines below and the cleared log
        // describe a settled screen.
        screen.host.runUntilIdle();
        // These baselines let expectChain check that root's view returns to the same superview and
        // frame, and that the window holds one extra container per presented controller.
        homeView = root->view()->superview();
        homeFrame = root->view()->frame();
        windowViews = window().subviews().size();
        // The check is false for the navigation and popover homes, where root's view sits inside
        // another controller's view. A covering presentation then removes no direct subview of the
        // window.
        presenterInWindow = presenter->view()->superview() == &window();
        log.clear();
    }
    ~Fixture() {
        // The popover is closed at once in the body, which runs before screen and the controllers
        // are destroyed.
        if (popover) popover->dismissPopoverAnimated(false);
    }

    std::shared_ptr<Logged> make(const char* name, const gfx::Color& colour) {
        auto c = std::make_shared<Logged>(&log, name);
        c->view()->setBackgroundColor(colour);
        // Every controller made here gets FormSheet in the sheet home, root included.
        if (home == Home::Sheet) c->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
        return c;
    }
    Window& window() { return *screen.window; }
    // Any value but 1 selects second; last is never reached through modal().
    const std::shared_ptr<Logged>& modal(int which) { return which == 1 ? first : second; }
    bool covers() const { return home != Home::Sheet; }

    void run(const Step& s) {
        switch (s.op) {
            // Presentation and presenter-side dismissal always go through root, even in the
            // navigation home where presenter is the navigation controller.
            case Op::Present: root->presentModalViewController(modal(s.which), s.animated); break;
            case Op::Dismiss: modal(s.which)->dismissModalViewController(s.animated); break;
            case Op::DismissFromPresenter: root->dismissModalViewController(s.animated); break;
            case Op::Advance: screen.host.advance(s.seconds); break;
        }
    }

    // A view's middle shows its colour on the screen.
    ::testing::AssertionResult shows(View& v) {
        // value() requires a background colour to be set; make() sets one on every Logged, and
        // shows() is only called on those.
        gfx::Color c = v.backgroundColor().value();
        Point mid = v.convertPointTo(Point(v.bounds().midX(), v.bounds().midY()), nullptr);
        // Channels are scaled to 0..255; kYellow (1, 1, 0), for example, is compared against (255,
        // 255, 0).
        return uitest::near(screen.host.pixelAt(mid), int(c.red * 255), int(c.green * 255), int(c.blue * 255));
    }

    // The presenter presents the controllers given, each the next one, and the window shows that.
    void expectChain(const std::vector<Logged*>& chain) {
        // Each link must agree both ways: the parent's modalViewController and the child's
        // presentingViewController.
        ViewController* at = presenter;
        for (Logged* c : chain) {
            EXPECT_EQ(at->modalViewController(), c) << c->name;
            EXPECT_EQ(c->presentingViewController(), at) << c->name;
            at = c;
        }
        EXPECT_EQ(at->modalViewController(), nullptr);
        // last is checked too, so a controller left over from a previous round must also be
        // detached and out of the window.
        for (Logged* c : {first.get(), second.get(), last.get()})
            if (std::find(chain.begin(), chain.end(), c) == chain.end()) {
                EXPECT_EQ(c->presentingViewController(), nullptr) << c->name;
                EXPECT_FALSE(c->isViewLoaded() && c->viewIfLoaded()->window()) << c->name << " left in the window";
            }
        // One container per presented controller; a covering one takes the presenter's place.
        bool replaced = !chain.empty() && covers() && presenterInWindow;
        EXPECT_EQ(window().subviews().size(), windowViews + chain.size() - (replaced ? 1 : 0));
        if (chain.empty() || !covers()) {
            EXPECT_EQ(root->view()->superview(), homeView);
            EXPECT_EQ(root->view()->frame(), homeFrame);
            EXPECT_TRUE(root->hasAppeared());
        } else {
            // When covered, root's own view must be out of the window and no longer appearing,
            // even where presenter is a container around it.
            EXPECT_FALSE(root->view()->window());
            EXPECT_FALSE(root->isAppearing());
        }
        if (chain.empty()) {
            EXPECT_TRUE(shows(*root->view()));
        } else {
            Logged& top = *chain.back();
            EXPECT_TRUE(top.hasAppeared()) << top.name;
            EXPECT_EQ(top.view()->window(), &window()) << top.name;
            EXPECT_TRUE(shows(*top.view())) << top.name;
            // Controllers below the top stop appearing under covering styles; under form sheets
            // they stay visible.
            for (Logged* c : chain)
                if (c != &top) { EXPECT_EQ(c->isAppearing(), !covers()) << c->name; }
        }
        // root is the only one that starts visible, since its first appearance was cleared from
        // the log.
        for (Logged* c : {root.get(), first.get(), second.get(), last.get()})
            EXPECT_TRUE(paired(log, *c, c == root.get()));
    }

    uitest::Screen screen;
    Home home;
    Lines log;
    std::shared_ptr<Logged> root, first, second, last;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<ViewController> base;
    std::shared_ptr<PopoverController> popover;
    ViewController* presenter = nullptr;
    View* homeView = nullptr;
    Rect homeFrame;
    std::size_t windowViews = 0;
    bool presenterInWindow = false;
};

struct Case {
    const char* name;
    Home home;
    ModalTransitionStyle style;
    std::vector<Step> steps;
    // Listed bottom up from the presenter. For example, {1, 2} means root presents first, which
    // presents second.
    std::vector<int> chain;  // what the presenter presents at the end: 1 first, 2 second
};

const char* homeName(Home h) {
    switch (h) {
        case Home::Root: return "root";
        case Home::Navigation: return "navigation";
        case Home::Popover: return "popover";
        case Home::Sheet: return "sheet";
    }
    // Reached only for a value outside the four listed; the result is used only in the trace text.
    return "";
}

}  // namespace

TEST(UiModalInterleaving, EachOrderEndsInTheStateOfItsLastRequest) {
    using S = ModalTransitionStyle;
    // Waits of mid land a third of the way into a transition; mid / 2 lands between two such
    // points.
    const double mid = kModalTransitionDuration / 3;
    const std::vector<Case> cases = {
        {"dismiss during present", Home::Root, S::CoverVertical, {present(1), wait(mid), dismiss(1)}, {}},
        {"dismiss at once during present", Home::Root, S::CoverVertical, {present(1), wait(mid), dismiss(1, false)}, {}},
        {"dismiss during present, then present another during the dismissal", Home::Root, S::CoverVertical,
         {present(1), wait(mid), dismiss(1), wait(mid), present(2)}, {2}},
        {"dismiss in the same turn as present, then present another", Home::Root, S::CoverVertical,
         {present(1), dismiss(1), present(2)}, {2}},
        {"present during dismiss", Home::Root, S::CoverVertical, {present(1, false), dismiss(1), wait(mid), present(2)}, {2}},
        {"present at once during dismiss", Home::Root, S::CoverVertical,
         {present(1, false), dismiss(1), wait(mid), present(2, false)}, {2}},
        {"present the dismissed one again during its dismissal", Home::Root, S::CoverVertical,
         {present(1, false), dismiss(1), wait(mid), present(1)}, {1}},
        {"dismiss twice", Home::Root, S::CoverVertical, {present(1, false), dismiss(1), wait(mid), dismiss(1)}, {}},
        {"dismiss from both sides during present", Home::Root, S::CoverVertical,
         {present(1), wait(mid), dismissFromPresenter(), wait(mid / 2), dismiss(1)}, {}},
        {"present while a present animates", Home::Root, S::CoverVertical, {present(1), wait(mid), present(2)}, {1, 2}},
        {"present the same one again while it animates", Home::Root, S::CoverVertical,
         {present(1), wait(mid), present(1)}, {1}},
        {"dismiss all while the second present animates", Home::Root, S::CoverVertical,
         {present(1), wait(mid), present(2), wait(mid), dismissFromPresenter()}, {}},
        {"dismiss the top while both presents animate", Home::Root, S::CoverVertical,
         {present(1), wait(mid), present(2), wait(mid / 2), dismiss(2)}, {1}},
        {"nothing animated", Home::Root, S::CoverVertical, {present(1, false), dismiss(1, false), present(2, false)}, {2}},
        {"dismiss during present", Home::Root, S::FlipHorizontal, {present(1), wait(mid), dismiss(1)}, {}},
        {"present during dismiss", Home::Root, S::FlipHorizontal,
         {present(1, false), dismiss(1), wait(mid), present(2)}, {2}},
        {"dismiss during present", Home::Root, S::CrossDissolve, {present(1), wait(mid), dismiss(1)}, {}},
        {"present during dismiss", Home::Root, S::CrossDissolve,
         {present(1, false), dismiss(1), wait(mid), present(2)}, {2}},
        {"present while a present animates", Home::Root, S::CrossDissolve, {present(1), wait(mid), present(2)}, {1, 2}},
        {"dismiss during present", Home::Navigation, S::CoverVertical, {present(1), wait(mid), dismiss(1)}, {}},
        {"present during dismiss", Home::Navigation, S::CoverVertical,
         {present(1, false), dismiss(1), wait(mid), present(2)}, {2}},
        {"present while a present animates", Home::Navigation, S::CoverVertical,
         {present(1), wait(mid), present(2)}, {1, 2}},
        {"dismiss during present", Home::Popover, S::CoverVertical, {present(1), wait(mid), dismiss(1)}, {}},
        {"present during dismiss", Home::Popover, S::CrossDissolve,
         {present(1, false), dismiss(1), wait(mid), present(2)}, {2}},
        {"dismiss during present", Home::Sheet, S::CoverVertical, {present(1), wait(mid), dismiss(1)}, {}},
        {"present while a present animates", Home::Sheet, S::CoverVertical, {present(1), wait(mid), present(2)}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + homeName(c.home) + ", style " + std::to_string(int(c.style)) + ")");
        // A fresh fixture for each case, so no state carries over from one case to the next.
        Fixture f(c.home);
        // The style is set only on the three modal controllers, and root keeps its own.
        for (Logged* m : {f.first.get(), f.second.get(), f.last.get()}) m->setModalTransitionStyle(c.style);
        for (const Step& s : c.steps) f.run(s);
        // The clock moves on one second after the last step, and only then is the state checked.
        f.screen.host.advance(1);
        std::vector<Logged*> chain;
        for (int w : c.chain) chain.push_back(f.modal(w).get());
        f.expectChain(chain);

        // Afterwards the presenter presents and dismisses as usual.
        f.root->dismissModalViewController(false);
        f.root->presentModalViewController(f.last, true);
        f.screen.host.advance(1);
        f.expectChain({f.last.get()});
        f.last->dismissModalViewController(true);
        f.screen.host.advance(1);
        f.expectChain({});
    }
}

// Closed before it had finished sliding in, a screen must give its presenter back its place, and
// the next screen presented from there must show.
TEST(UiModalInterleaving, ScreenClosedBeforeItArrivedLetsTheNextOneShow) {
    Fixture f(Home::Root);
    f.root->presentModalViewController(f.first, true);
    // 0.1 seconds in, the presentation is still animating when the dismissal is asked for.
    f.screen.host.advance(0.1);
    f.first->dismissModalViewController(true);
    f.screen.host.advance(1);
    // root's view must again be a direct subview of the window, in its original frame.
    EXPECT_EQ(f.root->view()->superview(), &f.window());
    EXPECT_EQ(f.root->view()->frame(), f.homeFrame);
    EXPECT_EQ(f.root->modalViewController(), nullptr);
    // The interrupted presentation still closes its pairs (root did-disappear, first did-appear)
    // before the dismissal's will-calls open new ones.
    EXPECT_EQ(f.log, (Lines{"root will-disappear", "first will-appear", "root did-disappear", "first did-appear",
                            "first will-disappear", "root will-appear", "first did-disappear", "root did-appear"}));

    // If the earlier dismissal had left root's view out of place, this second presentation would
    // not show.
    f.root->presentModalViewController(f.second, true);
    f.screen.host.advance(1);
    EXPECT_EQ(f.second->view()->window(), &f.window());
    EXPECT_TRUE(f.second->hasAppeared());
    EXPECT_TRUE(f.shows(*f.second->view()));
}

}  // namespace modalinterleavingtest
