// The program on an X server of its own (Xvfb) while a second start on its home is refused.
// Skipped where Xvfb is not installed; not built in the sanitizer tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"
#include "support/ProgramWindow.h"  // last: the X headers' short names

namespace fs = std::filesystem;

// A second start on a home whose library a running program holds refuses with a line saying
// so, with or without a document, and leaves the first running; once the first has ended the
// home starts again.
TEST(SecondStartWindow, ASecondStartOnARunningHomeRefusesClearly) {
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    kvtest::XClient client(x.display);
    ASSERT_TRUE(client.connected());
    kvtest::TempDir dir;
    const std::string home = kvtest::programHome(dir / "home");
    const std::string exe = (kvtest::binaryDir() / "bin" / "korvane").string();
    kvtest::Program first({exe, "--home", home, "--device", "phone", "--scale", "1"},
                          {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(kvtest::waitUntil([&] { return client.findWindow("Korvane").has_value() || !first.running(); }));
    ASSERT_TRUE(first.running());
    kvtest::writeFile(dir / "book.cbz", "not really a book");
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {"", "not started"},
        {" --open '" + (dir / "book.cbz").string() + "'", "book.cbz was not opened"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(kvtest::runCommand("'" + exe + "' --headless --home '" + home + "'" + c.args + " 2>&1", &out), 1);
        EXPECT_NE(out.find("another korvane is running on " + home), std::string::npos) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists(fs::path(home) / "Documents" / "Inbox" / "book.cbz")) << "the refused start wrote";
    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.stop(), 0) << first.howItEnded();
    std::string out;
    EXPECT_EQ(kvtest::runCommand("'" + exe + "' --headless --home '" + home + "' 2>&1", &out), 0) << out;
}
