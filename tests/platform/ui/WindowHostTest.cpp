#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "fnd/Files.h"
#include "host/DocumentHandOver.h"
#include "host/FrameRenderer.h"
#include "host/SDLWindowHost.h"
#include "support/TestSupport.h"
#include "ui/Application.h"
#include "ui/Compositor.h"
#include "ui/Device.h"
#include "ui/DisplayLink.h"
#include "ui/FrameClock.h"
#include "ui/Pasteboard.h"
#include "ui/TextField.h"
#include "ui/Screen.h"
#include "ui/Window.h"

using gfx::Point;
using gfx::Rect;
namespace fs = std::filesystem;

namespace {

struct Opened : ui::ApplicationDelegate {
    bool openURL(ui::Application&, const std::string& url, const std::string&, const fnd::Value&) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

struct Spy : ui::View {
    using View::View;
    void touchesBegan(const ui::TouchSet& t, ui::Event* e) override { note("began", t, e); }
    void touchesMoved(const ui::TouchSet& t, ui::Event* e) override { note("moved", t, e); }
    void touchesEnded(const ui::TouchSet& t, ui::Event* e) override { note("ended", t, e); }
    void note(const char* what, const ui::TouchSet& t, ui::Event* e) {
        log.push_back(std::string(what) + " " + std::to_string(e->allTouches().size()));
        points.push_back(t.front()->locationInView(this));
    }
    std::vector<std::string> log;
    std::vector<Point> points;
};

SDL_Event mouseButton(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event mouseMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = SDL_BUTTON_LMASK;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event keyDown(SDL_Keycode sym, Uint16 mods) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mods;
    return e;
}

// A window host on SDL's display-less video driver, or a skip where there is none. (The dummy
// driver rather than the offscreen one: that one loads and unloads the system's EGL, which
// leaves leaks behind that the sanitizer build reports.)
struct WindowWithoutDisplay {
    WindowWithoutDisplay() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        host::WindowHostOptions o;
        o.hidden = true;
        window = std::make_unique<host::SDLWindowHost>(o);
        ok = window->open(&error);
    }
    std::unique_ptr<host::SDLWindowHost> window;
    bool ok = false;
    std::string error;
};

}  // namespace

TEST(UiWindowHost, ShowsTheScreenAndTurnsTheMouseIntoFingers) {
    WindowWithoutDisplay w;
    if (!w.ok) GTEST_SKIP() << "no display-less video driver: " << w.error;
    host::SDLWindowHost& host = *w.window;
    ui::Application::shared().setStatusBarHidden(true);
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window->setBackgroundColor(gfx::Color(0, 0, 1));
    auto spy = std::make_shared<Spy>(Rect(0, 0, 160, 240));
    spy->setBackgroundColor(gfx::Color(1, 0, 0));
    spy->setMultipleTouchEnabled(true);
    window->addSubview(spy);
    window->makeKeyAndVisible();

    // The window shows the device's screen pixel for pixel.
    gfx::ImagePtr shown = host.readWindowPixels();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), 320);
    EXPECT_EQ(shown->pixelHeight(), 480);
    EXPECT_TRUE(uitest::near(shown->pixel(10, 10), 255, 0, 0));
    EXPECT_TRUE(uitest::near(shown->pixel(300, 400), 0, 0, 255));
    host.present();
    EXPECT_EQ(host.framesPresented(), 1);

    // The mouse is one finger.
    host.handleEvent(mouseButton(true, 20, 30));
    host.handleEvent(mouseMotion(40, 50));
    host.handleEvent(mouseButton(false, 40, 50));
    EXPECT_EQ(spy->log, (std::vector<std::string>{"began 1", "moved 1", "ended 1"}));
    EXPECT_EQ(spy->points.front(), Point(20, 30));
    EXPECT_EQ(spy->points.back(), Point(40, 50));

    // With Ctrl a second finger comes, mirrored through the centre (it lands on the window).
    spy->log.clear();
    SDL_SetModState(KMOD_LCTRL);
    host.handleEvent(mouseButton(true, 100, 100));
    SDL_SetModState(KMOD_NONE);
    host.handleEvent(mouseMotion(90, 90));
    EXPECT_EQ(spy->log, (std::vector<std::string>{"began 2", "moved 2"}));
    EXPECT_EQ(ui::Application::shared().activeTouchCount(), 2u);
    host.handleEvent(mouseButton(false, 90, 90));
    EXPECT_EQ(ui::Application::shared().activeTouchCount(), 0u);

    // Ctrl+R turns the device clockwise, and the window with it: the picture stays upright.
    host.handleEvent(keyDown(SDLK_r, KMOD_LCTRL));
    EXPECT_EQ(host.windowSize(), gfx::Size(480, 320));
    ui::Device& device = ui::Device::currentDevice();
    device.beginGeneratingDeviceOrientationNotifications();
    EXPECT_EQ(device.orientation(), ui::DeviceOrientation::LandscapeRight);
    device.endGeneratingDeviceOrientationNotifications();
    // The screen's top-left corner is now at the window's top-right.
    Point corner = host.screenPointForWindowPoint(479, 0);
    EXPECT_NEAR(corner.x, 0.5, 0.6);
    EXPECT_NEAR(corner.y, 0.5, 0.6);
    gfx::ImagePtr turned = host.readWindowPixels();
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->pixelWidth(), 480);
    EXPECT_TRUE(uitest::near(turned->pixel(470, 10), 255, 0, 0));
    EXPECT_TRUE(uitest::near(turned->pixel(10, 10), 0, 0, 255));
    host.handleEvent(keyDown(SDLK_r, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_EQ(host.windowSize(), gfx::Size(320, 480));

    // Ctrl+H sends the application to the background and back.
    ui::Application& app = ui::Application::shared();
    app.launch();
    host.device().runUntilIdle();
    host.handleEvent(keyDown(SDLK_h, KMOD_LCTRL));
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Background);
    host.handleEvent(keyDown(SDLK_h, KMOD_LCTRL));
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
}

// Events are pumped at the end of every run-loop turn; frames come only while something changed
// or asks for them, and display links tick on the frames the window makes.
TEST(UiWindowHost, FramesOnlyWhenWantedAndLinksTickOnThem) {
    WindowWithoutDisplay w;
    if (!w.ok) GTEST_SKIP() << "no display-less video driver: " << w.error;
    host::SDLWindowHost& host = *w.window;
    int presented = host.framesPresented();
    // After a turn: whether a frame came at once (a frame's time after the last one has passed)
    // or is on its way, which is then made now.
    auto turnAskedForFrame = [&] {
        host.pumpOnce(0);
        bool asked = host.isFrameScheduled() || host.framesPresented() > presented;
        if (host.isFrameScheduled()) host.frame();
        presented = host.framesPresented();
        return asked;
    };
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    auto spy = std::make_shared<Spy>(Rect(0, 0, 160, 240));
    window->addSubview(spy);
    window->makeKeyAndVisible();
    EXPECT_TRUE(turnAskedForFrame());
    EXPECT_FALSE(turnAskedForFrame()) << "nothing changed, yet a frame came";

    // Events waiting in SDL's queue are handled at the end of the turn.
    SDL_Event down = mouseButton(true, 20, 30), up = mouseButton(false, 20, 30);
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    host.pumpOnce(0);
    EXPECT_EQ(spy->log, (std::vector<std::string>{"began 1", "ended 1"}));

    // A change asks for one frame.
    spy->setBackgroundColor(gfx::Color(0, 1, 0));
    EXPECT_TRUE(turnAskedForFrame());
    EXPECT_FALSE(turnAskedForFrame());

    // A display link asks for frames and ticks on each one the host makes, stamped with it.
    std::vector<double> stamps;
    auto link = ui::DisplayLink::create([&](ui::DisplayLink& l) { stamps.push_back(l.timestamp()); });
    link->addToCurrentRunLoop();
    EXPECT_TRUE(turnAskedForFrame());
    EXPECT_TRUE(turnAskedForFrame());
    host.frame();
    ASSERT_GE(stamps.size(), 3u);
    EXPECT_EQ(stamps.back(), ui::FrameClock::shared().frameTime());
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_LT(stamps[i - 1], stamps[i]);
    link->invalidate();
    std::size_t ticks = stamps.size();
    turnAskedForFrame();  // the one asked for before
    EXPECT_FALSE(turnAskedForFrame());
    EXPECT_EQ(stamps.size(), ticks);
}

// A stop asked for before the loop runs (a signal during start-up, while its first frames
// already show) still ends the loop: run() returns instead of waiting for ever.
TEST(UiWindowHost, AStopBeforeTheLoopRunsEndsIt) {
    WindowWithoutDisplay w;
    if (!w.ok) GTEST_SKIP() << "no display-less video driver: " << w.error;
    w.window->stop();
    w.window->run();
    SUCCEED();
}

// A window drafts a page that arrives unscaled; once it goes, drawing is as it found it, for
// the screens drawn after it (in tests, with the headless host).
TEST(UiWindowHost, ItsDraftingGoesWithIt) {
    const bool before = ui::Compositor::draftWhileScaling();
    {
        WindowWithoutDisplay w;
        if (!w.ok) GTEST_SKIP() << "no display-less video driver: " << w.error;
        EXPECT_TRUE(ui::Compositor::draftWhileScaling());
    }
    EXPECT_EQ(ui::Compositor::draftWhileScaling(), before);
}

TEST(UiWindowHost, DroppedFilesAreHandedOverAsDocuments) {
    WindowWithoutDisplay w;
    if (!w.ok) GTEST_SKIP() << "no display-less video driver: " << w.error;
    kvtest::TempDir home, outside;
    fnd::setHomeDirectory(home.str());
    Opened delegate;
    ui::Application::shared().setDelegate(&delegate);
    kvtest::writeFile(outside / "My Book.pdf", "%PDF-1.4 not really");
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup((outside / "My Book.pdf").c_str());
    w.window->handleEvent(e);
    fs::path copy = home / "Documents/Inbox/My Book.pdf";
    EXPECT_EQ(kvtest::readFile(copy), "%PDF-1.4 not really");
    ASSERT_EQ(delegate.urls.size(), 1u);
    EXPECT_EQ(delegate.urls[0], "file://" + home.str() + "/Documents/Inbox/My%20Book.pdf");
    EXPECT_TRUE(fs::exists(outside / "My Book.pdf"));
}

TEST(UiDocumentHandOver, CopiesIntoTheInboxUnderAFreeName) {
    uitest::Screen s;
    kvtest::TempDir home, outside;
    fnd::setHomeDirectory(home.str());
    Opened delegate;
    ui::Application::shared().setDelegate(&delegate);
    ui::Application::shared().launch();
    s.host.runUntilIdle();
    kvtest::writeFile(outside / "a.cbz", "one");
    auto first = host::handOverDocument((outside / "a.cbz").string());
    kvtest::writeFile(outside / "a.cbz", "two");
    auto second = host::handOverDocument((outside / "a.cbz").string());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(fs::path(*first).filename(), "a.cbz");
    EXPECT_EQ(fs::path(*second).filename(), "a-1.cbz");
    EXPECT_EQ(kvtest::readFile(*first), "one");
    EXPECT_EQ(kvtest::readFile(*second), "two");
    EXPECT_EQ(delegate.urls.size(), 2u);
    // Nothing half-copied is left behind.
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(home / "Documents/Inbox")) names.push_back(entry.path().filename());
    EXPECT_EQ(names.size(), 2u);

    fnd::Error error;
    EXPECT_FALSE(host::handOverDocument((outside / "missing.pdf").string(), &error));
    EXPECT_EQ(error.domain, fnd::kPOSIXErrorDomain);
    EXPECT_FALSE(host::handOverDocument(outside.str(), &error));
    EXPECT_EQ(delegate.urls.size(), 2u);
    EXPECT_EQ(host::fileURLForPath("/a b/ü#?.pdf"), "file:///a%20b/%C3%BC%23%3F.pdf");
}

TEST(UiWindowHost, TypedAndComposedTextReachTheFocusedField) {
    WindowWithoutDisplay w;
    if (!w.ok) GTEST_SKIP() << "no display-less video driver: " << w.error;
    host::SDLWindowHost& host = *w.window;
    SDL_SetModState(KMOD_NONE);
    ui::Application::shared().setStatusBarHidden(true);
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    auto field = std::make_shared<ui::TextField>(Rect(20, 40, 200, 31));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    window->addSubview(field);
    window->makeKeyAndVisible();
    auto push = [&](SDL_Event e) {
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        host.pumpOnce();
    };
    auto textInput = [](const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        return e;
    };
    auto editing = [](const char* text, int start, int length) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        SDL_strlcpy(e.edit.text, text, sizeof e.edit.text);
        e.edit.start = start;
        e.edit.length = length;
        return e;
    };

    // A click focuses the field; typed text and the editing keys go to it.
    push(mouseButton(true, 120, 55));
    push(mouseButton(false, 120, 55));
    ASSERT_TRUE(field->isFirstResponder());
    push(textInput("ab"));
    // The input method composes (its cursor counted in characters), then commits.
    push(editing("\u306b\u307b", 2, 0));
    EXPECT_EQ(field->markedText(), "\u306b\u307b");
    push(editing("\U0001F5FE\u65e5\u672c", 1, 1));
    EXPECT_EQ(field->markedSelection(), (ui::TextRange{2, 1}));
    EXPECT_EQ(field->text(), "ab");
    push(textInput("\u65e5\u672c"));
    EXPECT_EQ(field->text(), "ab\u65e5\u672c");
    EXPECT_EQ(field->markedText(), "");
    push(keyDown(SDLK_BACKSPACE, KMOD_NONE));
    push(keyDown(SDLK_LEFT, KMOD_NONE));
    push(textInput("X"));
    EXPECT_EQ(field->text(), "abX\u65e5");

    // The general pasteboard is the desktop's clipboard, both ways.
    ASSERT_EQ(SDL_SetClipboardText("clip"), 0);
    push(keyDown(SDLK_v, KMOD_LCTRL));
    EXPECT_EQ(field->text(), "abXclip\u65e5");
    ui::Pasteboard::general().setString("out");
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "out");
    SDL_free(clip);

    // The input method's window is told where the caret is, upright or turned.
    for (bool turned : {false, true}) {
        if (turned) host.handleEvent(keyDown(SDLK_r, KMOD_LCTRL));
        host.present();
        Rect caret = field->caretRectOnScreen();
        Rect told = host.textInputRect();
        ASSERT_FALSE(told.isNull());
        Point middle = host.screenPointForWindowPoint(told.midX(), told.midY());
        EXPECT_NEAR(middle.x, caret.midX(), 1.5) << turned;
        EXPECT_NEAR(middle.y, caret.midY(), 1.5) << turned;
        EXPECT_NEAR(std::max(told.size.width, told.size.height), caret.size.height, 1.5) << turned;
    }
}
