#include <gtest/gtest.h>

#include <filesystem>

#include "HostOptions.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

TEST(HostOptions, ParsesAndRejects) {
    HostOptions o;
    EXPECT_FALSE(parseHostOptions({"--home", "/tmp/h", "--device", "tablet", "--scale", "2", "--headless",
                                   "--snapshot", "s.png", "--open", "a.pdf"},
                                  o));
    EXPECT_EQ(o.home, "/tmp/h");
    EXPECT_EQ(o.device, "tablet");
    EXPECT_EQ(o.scale, 2.0);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.snapshot, "s.png");
    EXPECT_EQ(o.openFile, "a.pdf");

    for (std::vector<std::string> bad : {std::vector<std::string>{"--device", "watch"}, {"--scale", "3"},
                                          {"--home"}, {"--frobnicate"}}) {
        HostOptions b;
        EXPECT_TRUE(parseHostOptions(bad, b)) << bad[0];
    }
}

TEST(Host, MakesTheHomeFolderAndExits) {
    kvtest::TempDir dir;
    std::string home = dir.str() + "/home";
    std::string out;
    std::string exe = (kvtest::binaryDir() / "bin" / "korvane").string();
    ASSERT_EQ(kvtest::runCommand("'" + exe + "' --headless --home '" + home + "'", &out), 0);
    EXPECT_TRUE(fs::is_directory(home + "/Documents"));
    EXPECT_TRUE(fs::is_directory(home + "/Library"));
    EXPECT_NE(out.find(home + "/Documents"), std::string::npos) << out;
    EXPECT_NE(kvtest::runCommand("'" + exe + "' --scale 5 2>/dev/null"), 0);
}

TEST(Host, FtpOptionRefusesToServeWithoutAPassword) {
    HostOptions o;
    ASSERT_FALSE(parseHostOptions({"--ftp"}, o));
    EXPECT_TRUE(o.ftp);
    kvtest::TempDir dir;
    std::string out;
    std::string exe = (kvtest::binaryDir() / "bin" / "korvane").string();
    EXPECT_EQ(kvtest::runCommand("'" + exe + "' --home '" + dir.str() + "' --ftp 2>&1", &out), 1);
    EXPECT_NE(out.find("FTP server not started: no FTP password is set."), std::string::npos) << out;
}
