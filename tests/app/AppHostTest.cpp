/*
 * Runs the application host in process and as a separate executable. The first test drives the
 * owner-counted network activity and idle timer switches and checks the application state after
 * the headless host drains its work. The others start the built binary with a temporary home and
 * check several things: the snapshot pixels, the fall back to headless when no display can be
 * opened, and the copying of an opened file into the inbox. They also check that SIGTERM or SIGINT
 * ends the program cleanly with the open book's reading state saved.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "AppHost.h"
#include "core/ApplicationUtils.h"
#include "gfx/Image.h"
#include "host/HeadlessHost.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "ui/Application.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Path of the built executable in single quotes, so the shell in runCommand keeps it as one word
// even if it contains spaces.
std::string korvaneExe() {
    std::string quoted = "'";
    quoted += (kvtest::binaryDir() / "bin" / "korvane").string();
    quoted += "'";
    return quoted;
}

// Straight colour components of a premultiplied opaque pixel.
int red(std::uint32_t p) { return int((p >> 16) & 0xff); }

}  // namespace

TEST(AppHost, TheApplicationSwitchesReachTheApplication) {
    host::HeadlessHost host;
    // The switches are connected to the application before any owner uses them.
    connectApplicationSwitches();
    ui::Application& app = ui::Application::shared();
    // The owner-counted switches reach the application, from any thread.
    int owner1 = 0, owner2 = 0;
    // The call comes from another thread, and the host runs until idle before the check, so any
    // work it posts to the main loop has run.
    std::thread([&] { korvane::showNetworkActivityIndicatorVisibleWithOwner(&owner1); }).join();
    host.runUntilIdle();
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    korvane::showNetworkActivityIndicatorVisibleWithOwner(&owner2);
    // The indicator stays visible because owner2 still holds it, although owner1 has let go.
    korvane::hideNetworkActivityIndicatorVisibleWithOwner(&owner1);
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    std::thread([&] { korvane::hideNetworkActivityIndicatorVisibleWithOwner(&owner2); }).join();
    host.runUntilIdle();
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
    // The idle timer is checked with no runUntilIdle in between, so its effect must show at once
    // on this thread.
    korvane::disableIdleTimer(&owner1);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    korvane::enableIdleTimer(&owner1);
    EXPECT_FALSE(app.isIdleTimerDisabled());
    // Clears both handlers so that later tests no longer reach this application through them.
    korvane::setNetworkActivityIndicatorHandler(nullptr);
    korvane::setIdleTimerHandler(nullptr);
}

TEST(AppHost, HeadlessSnapshotWritesTheScreen) {
    kvtest::TempDir dir;
    // The default device gives 320x480 pixels, and a tablet at scale 2 gives 1536x2048.
    for (const auto& [args, w, h] : {std::tuple<std::string, int, int>{"", 320, 480},
                                     {"--device tablet --scale 2", 1536, 2048}}) {
        std::string png = dir.str() + "/screen.png";
        fs::remove(png);
        std::string out;
        ASSERT_EQ(kvtest::runCommand(korvaneExe() + " --headless --home '" + kvtest::programHome(dir / "home") + "' " + args +
                                         " --snapshot '" + png + "' 2>&1",
                                     &out),
                  0)
            << out;
        gfx::ImagePtr img = gfx::Image::decodeFile(png);
        ASSERT_TRUE(img) << args;
        EXPECT_EQ(img->pixelWidth(), w) << args;
        EXPECT_EQ(img->pixelHeight(), h) << args;
        // The black status bar along the top, the cover shelf below it: the wood of its
        // navigation bar, the pale shelf page between the covers, the dark wood of the toolbar.
        const int s = w / (args.empty() ? 320 : 768);  // pixels per point
        auto near = [&](int x, int y, int r, int g, int b) {
            // Red, green and blue sit in bits 16-23, 8-15 and 0-7, and each must be within 8 of
            // the expected value.
            const std::uint32_t p = img->pixel(x * s, y * s);
            return std::abs(int((p >> 16) & 0xff) - r) <= 8 && std::abs(int((p >> 8) & 0xff) - g) <= 8 &&
                   std::abs(int(p & 0xff) - b) <= 8;
        };
        // The status bar is black, so red is zero in the middle of pixel row 5.
        EXPECT_EQ(red(img->pixel(w / 2, 5)), 0) << args;
        EXPECT_TRUE(near(60, 24, 92, 64, 38)) << args;
        EXPECT_TRUE(args.empty() ? near(110, 124, 232, 211, 176) : near(340, 164, 232, 211, 176)) << args;
        // A point three points above the bottom edge, near the left, lies in the toolbar.
        EXPECT_TRUE(near(2, h / s - 3, 64, 44, 26)) << args;
        // The first run puts the getting-started PDF into the new home's Documents; removing home
        // makes the next pass start fresh.
        EXPECT_TRUE(fs::exists(dir / "home/Documents/Getting Started.pdf")) << args;
        fs::remove_all(dir / "home");
    }
}

TEST(AppHost, AWindowWhereThereIsVideoAndHeadlessWhereThereIsNot) {
    kvtest::TempDir dir;
    std::string png = dir.str() + "/window.png", out;
    // SDL's display-less driver stands in for a display: the window path, then the same snapshot.
    ASSERT_EQ(kvtest::runCommand("SDL_VIDEODRIVER=dummy " + korvaneExe() + " --home '" + kvtest::programHome(dir / "home") +
                                     "' --snapshot '" + png + "' 2>&1",
                                 &out),
              0)
        << out;
    // The absence of the fallback message shows the window path was taken.
    EXPECT_EQ(out.find("running headless"), std::string::npos) << out;
    gfx::ImagePtr img = gfx::Image::decodeFile(png);
    ASSERT_TRUE(img);
    // With no scale, points and pixels agree, so this is the same shelf page point as in the
    // headless test.
    EXPECT_EQ(img->pixel(110, 124), 0xffe8d3b0u) << "the shelf page";
    // No display at all, whether SDL is left to fall back to a driver that shows nothing or is
    // sent to one that does not exist: it says why on one line and goes on headless.
    for (const char* env : {"env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ",
                            "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=nosuchdriver "}) {
        out.clear();
        ASSERT_EQ(kvtest::runCommand(env + korvaneExe() + " --home '" + kvtest::programHome(dir / "home") + "' --snapshot '" + png +
                                         "' 2>&1",
                                     &out),
                  0)
            << out;
        // Each environment must print why there is no window and go on headless without printing
        // the window's key help.
        EXPECT_NE(out.find("no window:"), std::string::npos) << env << out;
        EXPECT_NE(out.find("running headless"), std::string::npos) << env << out;
        EXPECT_EQ(out.find("window: the mouse"), std::string::npos) << env << out;
    }
}

TEST(AppHost, OpenHandsTheFileOverIntoTheInbox) {
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "comic.cbz", "PK not really");
    std::string out;
    ASSERT_EQ(kvtest::runCommand(korvaneExe() + " --headless --home '" + kvtest::programHome(dir / "home") + "' --open '" + dir.str() +
                                     "/comic.cbz' 2>&1",
                                 &out),
              0)
        << out;
    // The file is copied into the inbox, and the original stays where it was.
    EXPECT_EQ(kvtest::readFile(dir / "home/Documents/Inbox/comic.cbz"), "PK not really");
    EXPECT_TRUE(fs::exists(dir / "comic.cbz"));
    // A file that is not there is reported, and the application still starts.
    out.clear();
    // For the missing file only the exit code and the message are checked.
    EXPECT_EQ(kvtest::runCommand(korvaneExe() + " --headless --home '" + kvtest::programHome(dir / "home") + "' --open '" + dir.str() +
                                     "/missing.pdf' 2>&1",
                                 &out),
              0);
    EXPECT_NE(out.find("cannot open"), std::string::npos) << out;
}

TEST(AppHost, ASignalEndsTheWindowInOrderAndTheOpenBookIsSaved) {
    kvtest::TempDir dir;
    // A one-page PDF without a cross-reference table (the reader repairs it).
    kvtest::writeFile(dir / "paper.pdf",
                      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 300]>>endobj\n"
                      "trailer<</Root 1 0 R>>\n%%EOF\n");
    // Both signals must lead to the same orderly exit.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const fs::path home = dir / "home";
        // Each pass starts with an empty home, so state saved by the previous signal cannot
        // satisfy the check.
        fs::remove_all(home);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout goes to the pipe's write end, and the read end is closed in the child
        // so only the parent reads.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string exe = (kvtest::binaryDir() / "bin" / "korvane").string();
        const std::string homeArg = kvtest::programHome(home), book = (dir / "paper.pdf").string();
        const char* argv[] = {exe.c_str(), "--home", homeArg.c_str(), "--open", book.c_str(), nullptr};
        std::vector<std::string> env{"SDL_VIDEODRIVER=dummy"};
        // Copies the environment without any existing SDL_VIDEODRIVER entry, so the dummy driver
        // added first is the only one. 16 is the length of "SDL_VIDEODRIVER=".
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The key help is printed when the window's loop starts, the book open by then.
        std::string text;
        char buffer[4096];
        pollfd p{out[0], POLLIN, 0};
        // Reads until the key help appears, and stops on end of file or after 60 seconds with no
        // output.
        while (text.find("window:") == std::string::npos && ::poll(&p, 1, 60000) > 0) {
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_NE(text.find("window:"), std::string::npos) << text;
        ::kill(pid, signal);
        int status = 0;
        // Waits for the child, which must exit normally with status 0 rather than be killed by the
        // signal.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(out[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        // The book's reading state was written on the way out.
        bool saved = false;
        // Searches the whole home for a property.plist whose text mentions lastPage.
        for (const auto& entry : fs::recursive_directory_iterator(home))
            if (entry.path().filename() == "property.plist" &&
                kvtest::readFile(entry.path()).find("lastPage") != std::string::npos)
                saved = true;
        EXPECT_TRUE(saved);
    }
}
