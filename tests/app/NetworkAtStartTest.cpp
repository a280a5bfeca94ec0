// The network engine at start-up: libcurl and the twenty-odd libraries under it are loaded by
// the first URL load, and the launch's own loads (the web-site list, the analytics page) wait
// for the first frame in the window. A start to the first frame maps none of it; the launch's
// loads still reach the service once the window shows.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "fnd/CurlSupport.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/ProgramWindow.h"  // last: the X headers' short names

namespace fs = std::filesystem;

namespace {

std::string netStartKorvane() { return (kvtest::binaryDir() / "bin" / "korvane").string(); }

// Every line the dynamic loader wrote for the processes of a run (LD_DEBUG=files).
std::string loaderLog(const fs::path& folder) {
    std::string all;
    for (const auto& entry : fs::directory_iterator(folder)) all += kvtest::readFile(entry.path());
    return all;
}

}  // namespace

TEST(NetworkAtStart, AStartToTheFirstFrameMapsNoNetworkLibrary) {
    kvtest::TempDir dir;
    // Headless, and in a window of SDL's display-less driver; a fresh home (the first launch).
    for (const std::string mode : {"--headless", "SDL_VIDEODRIVER=dummy"}) {
        SCOPED_TRACE(mode);
        const bool headless = mode == "--headless";
        const fs::path logs = dir / (headless ? "ld-headless" : "ld-window");
        fs::create_directories(logs);
        std::string out;
        ASSERT_EQ(kvtest::runCommand("env LD_DEBUG=files LD_DEBUG_OUTPUT='" + (logs / "ld").string() + "' " +
                                         (headless ? "" : mode + " ") + "'" + netStartKorvane() + "' --home '" +
                                         kvtest::programHome(dir / ("home-" + logs.filename().string())) +
                                         "' --quit-after-first-frame" + (headless ? " --headless" : "") + " 2>&1",
                                     &out),
                  0)
            << out;
        EXPECT_NE(out.find("korvane: first frame"), std::string::npos) << out;
        const std::string log = loaderLog(logs);
        ASSERT_NE(log.find("libSDL2"), std::string::npos) << "the loader's log was not written";
        EXPECT_EQ(log.find("libcurl"), std::string::npos);
        EXPECT_EQ(log.find(fnd::detail::kNetEngineModuleFile), std::string::npos);
    }
}

TEST(NetworkAtStart, TheLaunchsLoadsGoOutOnceTheWindowShowsItsFirstFrame) {
    struct Heard {
        std::mutex mutex;
        std::condition_variable changed;
        bool websites = false;
    };
    auto heard = std::make_shared<Heard>();
    kvtest::localServices().on("/websites.xml", [heard](const kvtest::HttpRequestRecord&) {
        {
            std::lock_guard lock(heard->mutex);
            heard->websites = true;
        }
        heard->changed.notify_all();
        kvtest::HttpReply reply;
        reply.status = 404;
        reply.body = "not found";
        return reply;
    });
    kvtest::TempDir dir;
    kvtest::Program program({netStartKorvane(), "--home", kvtest::programHome(dir / "home")},
                            {"SDL_VIDEODRIVER=dummy"}, (dir / "stderr.txt").string());
    ASSERT_TRUE(program.started());
    std::unique_lock lock(heard->mutex);
    EXPECT_TRUE(heard->changed.wait_for(lock, kvtest::kHangBound, [&] { return heard->websites; }))
        << kvtest::readFile(dir / "stderr.txt");
    lock.unlock();
    EXPECT_EQ(program.stop(), 0) << program.howItEnded();
}
