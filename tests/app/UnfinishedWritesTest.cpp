// What a killed program leaves of its unfinished writes (the hidden temporaries of the settings,
// the records, a hand-over's copy, an upload, a book's page images and text caches) goes at the
// next start; files of the same look that are not the program's own, or lie where it never
// writes them, stay.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ProgramHome.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string unfinishedWritesKorvane() { return (kvtest::binaryDir() / "bin" / "korvane").string(); }

struct Planted {
    const char* path;  // below the home, or below the folder outside it ("outside/...")
    bool leftover;     // the program's own unfinished write: gone after a start
    bool thisRun = false;  // last written after the start, as a write of the running program is
};

const Planted kPlanted[] = {
    // The settings, the lists and version files in Library, the password store.
    {"Library/Preferences/.com.korvane.Korvane.plist.a1B2c3", true},
    {"Library/._KorvaneRecents.xml.Q9w8E7", true},
    {"Library/._KorvaneBookmarks.xml.000000", true},
    {"Library/.CACHE_VERSION.txt.zZzZzZ", true},
    {"Library/Keychains/.generic-passwords.Ab3De6", true},
    // A book's and a folder's records, at any depth.
    {"Library/Korvane/ContentsInfo/Comics/issue 1.cbz/.property.plist.x7Y8z9", true},
    {"Library/Korvane/ContentsInfo/Comics/issue 1.cbz/.n.12.KlMnOp", true},
    {"Library/Korvane/ContentsInfo/Comics/issue 1.cbz/.Bookmarks.xml.qwErty", true},
    {"Library/Korvane/ContentsInfo/Comics/.folderproperty.plist.R2d2C3", true},
    // A hand-over's copy, an upload at any depth of the library.
    {"Documents/Inbox/.handover-3735928559", true},
    {"Documents/Inbox/.handover-7", true},
    {"Documents/Comics/.korvane-upload-Xy12Zw", true},
    {"Documents/.korvane-upload-0badf00d", true},
    // A book's page images and text caches being written, at any depth of the caches.
    {"Library/Caches/Comics/issue 1.cbz/f.3.Ab12Cd", true},
    {"Library/Caches/Comics/issue 1.cbz/t@2x.12.x9Y8z7", true},
    {"Library/Caches/Comics/issue 1.cbz/ts.0.QwErTy", true},
    {"Library/Caches/Papers/a.pdf/t/.t.17.Ab3De6", true},
    {"Library/Caches/Papers/a.pdf/tp/.p.20.zZ9yY8", true},
    {"Library/Caches/Papers/a.pdf/a/.a.4.AbCdEf", true},
    {"Library/Caches/Papers/a.pdf/.TEXT_REVISION.txt.k1L2m3", true},

    // Not of the shape: one letter short, another name, an extension, not hidden.
    {"Library/Preferences/.com.korvane.Korvane.plist.a1B2c", false},
    {"Library/Preferences/.com.korvane.Korvane.plist.a1B2c3d", false},
    {"Library/Preferences/.com.other.Reader.plist.a1B2c3", false},
    {"Library/Korvane/ContentsInfo/Comics/issue 1.cbz/.cover.png.abcdef", false},
    {"Library/Korvane/ContentsInfo/Comics/issue 1.cbz/.n.x.abcdef", false},
    {"Documents/Inbox/.handover-notes.txt", false},
    {"Documents/Inbox/.handover-123.pdf", false},
    {"Documents/Inbox/.handover-12345678901", false},
    {"Documents/Inbox/handover-123", false},
    {"Documents/Comics/.korvane-upload-notes", false},
    {"Documents/Comics/.korvane-upload-ab12cd.txt", false},
    {"Library/Caches/Comics/issue 1.cbz/f.3", false},
    {"Library/Caches/Comics/issue 1.cbz/g.3.Ab12Cd", false},
    {"Library/Caches/Comics/issue 1.cbz/f.x.Ab12Cd", false},
    {"Library/Caches/Comics/issue 1.cbz/f.3.Ab12C", false},
    {"Library/Caches/Comics/issue 1.cbz/tsx.3.Ab12Cd", false},
    {"Library/Caches/Papers/a.pdf/t/t.17", false},
    {"Library/Caches/Papers/a.pdf/tp/.t.17.Ab3De6", false},
    {"Library/Caches/Papers/a.pdf/t/.t.x.Ab3De6", false},
    {"Library/Caches/Papers/a.pdf/.notes.txt.k1L2m3", false},
    // The right shape where the program never writes it: the user's own files.
    {"Documents/.com.korvane.Korvane.plist.a1B2c3", false},
    {"Documents/Comics/._KorvaneRecents.xml.Q9w8E7", false},
    {"Documents/Comics/.handover-42", false},
    {"Documents/Comics/f.3.Ab12Cd", false},
    {"Documents/Comics/t/.t.17.Ab3De6", false},
    // The records and the library are walked while the program runs: a temporary of its own
    // writes there stays.
    {"Library/Korvane/ContentsInfo/Comics/issue 1.cbz/.property.plist.NeWnEw", false, true},
    {"Documents/Comics/.korvane-upload-NeWnEw", false, true},
    {"Library/Caches/Comics/issue 1.cbz/f.4.NeWnEw", false, true},
    {"Library/Caches/Papers/a.pdf/t/.t.18.NeWnEw", false, true},
    // Behind a link out of the library: never followed.
    {"outside/.korvane-upload-abcdef", false},
    {"outside/.property.plist.abcdef", false},
    {"outside/f.3.abcdef", false},
};

class UnfinishedWritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = kvtest::programHome(dir / "home");
        // Left by an earlier run, an hour ago.
        const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
        const auto later = fs::file_time_type::clock::now() + std::chrono::hours(1);
        for (const Planted& p : kPlanted) {
            kvtest::writeFile(where(p), std::string(p.leftover ? 4096 : 10, 'x'));
            fs::last_write_time(where(p), p.thisRun ? later : earlier);
        }
        // A folder of the hand-over's name, with a file in it, is not a copy.
        kvtest::writeFile(fs::path(home) / "Documents/Inbox/.handover-99/page.jpg", "jpg");
        fs::create_directory_symlink(dir / "outside", fs::path(home) / "Documents/Linked");
        fs::create_directory_symlink(dir / "outside", fs::path(home) / "Library/Korvane/ContentsInfo/Linked");
        fs::create_directory_symlink(dir / "outside", fs::path(home) / "Library/Caches/Linked");
    }
    fs::path where(const Planted& p) const {
        const std::string path = p.path;
        return path.rfind("outside/", 0) == 0 ? dir / path : fs::path(home) / path;
    }
    int start(std::string* out) {
        return kvtest::runCommand("'" + unfinishedWritesKorvane() + "' --headless --home '" + home + "' 2>&1", out);
    }

    kvtest::TempDir dir;
    std::string home;
};

TEST_F(UnfinishedWritesTest, AStartRemovesTheProgramsOwnLeftoversOnly) {
    std::string out;
    ASSERT_EQ(start(&out), 0) << out;
    for (const Planted& p : kPlanted) EXPECT_EQ(fs::exists(where(p)), !p.leftover) << p.path;
    EXPECT_EQ(kvtest::readFile(fs::path(home) / "Documents/Inbox/.handover-99/page.jpg"), "jpg");
    // The settings the start wrote are whole.
    EXPECT_TRUE(fs::exists(fs::path(home) / "Library/Preferences/com.korvane.Korvane.plist"));
}

// A start refused because another program holds the library touches nothing of its writes.
TEST_F(UnfinishedWritesTest, AStartThatFindsTheLibraryTakenLeavesThemAlone) {
    const std::string lock = home + "/Library/korvane.lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    std::string out;
    EXPECT_EQ(start(&out), 1) << out;
    ::close(fd);
    for (const Planted& p : kPlanted) EXPECT_TRUE(fs::exists(where(p))) << p.path;
}

}  // namespace
