/*
 * Tests the program's command line and how it starts. parseHostOptions fills a HostOptions from a
 * list of arguments; the tests here show it returns false when it accepts them and true when it
 * rejects them. The built binary is then run through a shell in a fresh TempDir home. These runs
 * check the folders it makes, which libraries the dynamic loader maps before the first frame, and
 * how the two FTP options behave.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "HostOptions.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

TEST(HostOptions, ParsesAndRejects) {
    HostOptions o;
    // Every option at once, in one list; false means the whole list was accepted.
    EXPECT_FALSE(parseHostOptions({"--home", "/tmp/h", "--device", "tablet", "--scale", "2", "--headless",
                                   "--snapshot", "s.png", "--open", "a.pdf", "--quit-after-first-frame"},
                                  o));
    EXPECT_TRUE(o.quitAfterFirstFrame);
    EXPECT_EQ(o.home, "/tmp/h");
    EXPECT_EQ(o.device, "tablet");
    // The text "2" after --scale comes back as the number 2.0.
    EXPECT_EQ(o.scale, 2.0);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.snapshot, "s.png");
    EXPECT_EQ(o.openFile, "a.pdf");

    // Four rejected lists: an unaccepted device name, scale 3, --home with no value after it, and
    // an unknown option.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--device", "watch"}, {"--scale", "3"},
                                          {"--home"}, {"--frobnicate"}}) {
        HostOptions b;
        // bad[0] names the failing case in the message.
        EXPECT_TRUE(parseHostOptions(bad, b)) << bad[0];
    }
}

TEST(Host, MakesTheHomeFolderAndExits) {
    kvtest::TempDir dir;
    // The program makes the rest of the home; its preferences keep it on this machine.
    std::string home = kvtest::programHome(dir / "home");
    std::string out;
    std::string exe = (kvtest::binaryDir() / "bin" / "korvane").string();
    ASSERT_EQ(kvtest::runCommand("'" + exe + "' --headless --home '" + home + "'", &out), 0);
    EXPECT_TRUE(fs::is_directory(home + "/Documents"));
    EXPECT_TRUE(fs::is_directory(home + "/Library"));
    EXPECT_NE(out.find(home + "/Documents"), std::string::npos) << out;
    // An unaccepted scale makes the program exit nonzero; its complaint goes to /dev/null.
    EXPECT_NE(kvtest::runCommand("'" + exe + "' --scale 5 2>/dev/null"), 0);
}

// The web engine and the media framework are modules loaded when first used: a start to the
// shelf's first frame maps neither, nor anything under them (the dynamic loader's own account).
TEST(Host, StartsToItsFirstFrameWithoutTheWebEngineOrTheMediaFramework) {
    kvtest::TempDir dir;
    const std::string home = kvtest::programHome(dir / "home");
    fs::create_directories(dir / "ld");
    const std::string exe = (kvtest::binaryDir() / "bin" / "korvane").string();
    std::string out;
    ASSERT_EQ(kvtest::runCommand("LD_DEBUG=files LD_DEBUG_OUTPUT='" + (dir / "ld" / "files").string() + "' '" + exe +
                                     "' --headless --quit-after-first-frame --home '" + home + "'",
                                 &out),
              0);
    // Without this line the run ended before the first frame, and the library check below would
    // prove nothing.
    EXPECT_NE(out.find("korvane: first frame\n"), std::string::npos) << out;
    std::string mapped;
    for (const auto& entry : fs::directory_iterator(dir / "ld")) mapped += kvtest::readFile(entry.path());
    // This proves the loader wrote its account at all; otherwise a library missing from it could
    // just mean there was no log.
    ASSERT_NE(mapped.find("generating link map"), std::string::npos) << "no account from the dynamic loader";
    // A plain substring search, so names with any version suffix count too.
    for (const char* library : {"libkv_webengine.so", "libWPEWebKit", "libsoup", "libkv_movieengine.so", "libgstreamer"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library << " is mapped at start";
}

TEST(Host, FtpOptionRefusesToServeWithoutAPassword) {
    HostOptions o;
    ASSERT_FALSE(parseHostOptions({"--ftp"}, o));
    EXPECT_TRUE(o.ftp);
    kvtest::TempDir dir;
    std::string out;
    std::string exe = (kvtest::binaryDir() / "bin" / "korvane").string();
    // A fresh home has no FTP password, so the program exits with 1 and says why.
    EXPECT_EQ(kvtest::runCommand("'" + exe + "' --home '" + dir.str() + "' --ftp 2>&1", &out), 1);
    EXPECT_NE(out.find("FTP server not started: no FTP password is set."), std::string::npos) << out;
}

// The FTP password from the terminal (here a pipe) goes to the keychain, never into the
// settings file; an empty one changes nothing.
TEST(Host, FtpPasswordOptionStoresTheSecretAside) {
    HostOptions o;
    ASSERT_FALSE(parseHostOptions({"--ftp-password"}, o));
    EXPECT_TRUE(o.ftpPassword);
    EXPECT_NE(std::string(hostUsage()).find("--ftp-password"), std::string::npos);
    kvtest::TempDir dir;
    std::string exe = (kvtest::binaryDir() / "bin" / "korvane").string();
    std::string out;
    // The pipe gives only an empty line, so the password is empty: exit status 1 and nothing
    // stored.
    EXPECT_EQ(kvtest::runCommand("printf '\\n' | '" + exe + "' --home '" + dir.str() + "' --ftp-password 2>&1", &out),
              1);
    EXPECT_NE(out.find("no FTP password given"), std::string::npos) << out;
    ASSERT_EQ(kvtest::runCommand("printf 'Tr0ub4dor\\n' | '" + exe + "' --home '" + dir.str() +
                                     "' --ftp-password 2>&1",
                                 &out),
              0);
    EXPECT_NE(out.find("FTP password stored"), std::string::npos) << out;
    // The secret must not be echoed back in the output.
    EXPECT_EQ(out.find("Tr0ub4dor"), std::string::npos) << out;
    // Only the keychain file holds it.
    int holders = 0;
    // Every regular file under the temporary home is searched for the secret.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file() && kvtest::readFile(entry.path()).find("Tr0ub4dor") != std::string::npos) {
            ++holders;
            EXPECT_NE(entry.path().string().find("eychain"), std::string::npos) << entry.path();
            // The file holding it has no permission bits for group or others.
            EXPECT_EQ(fs::status(entry.path()).permissions() & (fs::perms::group_all | fs::perms::others_all),
                      fs::perms::none);
        }
    // At most one file holds it; zero files also passes.
    EXPECT_LE(holders, 1);
}

