// What a killed program leaves of its unfinished writes (the hidden temporaries of the settings,
// the records, a hand-over's copy, an upload, a book's page images and text caches) goes at the
// next start; files of the same look that are not the program's own, or lie where it never
// writes them, stay. The walk of the trees never leaves the home through a link, and ends early
// when asked: the program's end does not wait for it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UnfinishedWrites.h"
#include "core/PathUtils.h"
#include "fnd/Files.h"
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
    // The crash marker's, when a link in its place was replaced.
    {"Library/Korvane/.page_in_process.a1B2c3", true},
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
    {"Library/Korvane/.page_in_process.txt.a1B2c3", false},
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

// Whether the start walks to the file on a thread of its own (the trees that grow with the
// library), rather than clearing its folder at once.
bool walked(const Planted& p) {
    const std::string path = p.path;
    for (const char* tree : {"Library/Korvane/ContentsInfo/", "Library/Caches/", "Documents/"})
        if (path.rfind(tree, 0) == 0) return path.rfind("Documents/Inbox/", 0) != 0;
    return false;
}

class UnfinishedWritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = kvtest::programHome(dir / "home");
        for (const Planted& p : kPlanted) plant(where(p), p.thisRun, p.leftover ? 4096 : 10);
        // A folder of the hand-over's name, with a file in it, is not a copy.
        kvtest::writeFile(fs::path(home) / "Documents/Inbox/.handover-99/page.jpg", "jpg");
        fs::create_directory_symlink(dir / "outside", fs::path(home) / "Documents/Linked");
        fs::create_directory_symlink(dir / "outside", fs::path(home) / "Library/Korvane/ContentsInfo/Linked");
        fs::create_directory_symlink(dir / "outside", fs::path(home) / "Library/Caches/Linked");
    }
    void TearDown() override {
        UnfinishedWritesRemoval::setWalkHookForTesting(nullptr);
        if (!savedHome.empty()) {
            fnd::setHomeDirectory(savedHome);
            korvane::initGlobalPaths();
        }
    }
    // Left by an earlier run, an hour ago; or last written after the start, as a write of the
    // running program is.
    static void plant(const fs::path& file, bool thisRun = false, std::size_t size = 4096) {
        kvtest::writeFile(file, std::string(size, 'x'));
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(file, thisRun ? now + std::chrono::hours(1) : now - std::chrono::hours(1));
    }
    fs::path where(const Planted& p) const {
        const std::string path = p.path;
        return path.rfind("outside/", 0) == 0 ? dir / path : fs::path(home) / path;
    }
    int start(std::string* out) {
        return kvtest::runCommand("'" + unfinishedWritesKorvane() + "' --headless --home '" + home + "' 2>&1", out);
    }
    // The removal a start makes, in this process: the home and the global paths set to the
    // test's home, as the program sets them.
    std::unique_ptr<UnfinishedWritesRemoval> removal() {
        if (savedHome.empty()) savedHome = fnd::homeDirectory();
        fnd::setHomeDirectory(home);
        korvane::initGlobalPaths();
        return std::make_unique<UnfinishedWritesRemoval>();
    }

    kvtest::TempDir dir;
    std::string home;
    std::string savedHome;
};

// The start clears the folders of its fixed files at once; the walk of the trees may be cut
// short by the end of so short a run, but whatever it removes is a leftover.
TEST_F(UnfinishedWritesTest, AStartRemovesTheProgramsOwnLeftoversOnly) {
    std::string out;
    ASSERT_EQ(start(&out), 0) << out;
    for (const Planted& p : kPlanted) {
        if (!p.leftover) {
            EXPECT_TRUE(fs::exists(where(p))) << p.path;
        } else if (!walked(p)) {
            EXPECT_FALSE(fs::exists(where(p))) << p.path;
        }
    }
    EXPECT_EQ(kvtest::readFile(fs::path(home) / "Documents/Inbox/.handover-99/page.jpg"), "jpg");
    // The settings the start wrote are whole.
    EXPECT_TRUE(fs::exists(fs::path(home) / "Library/Preferences/com.korvane.Korvane.plist"));
}

TEST_F(UnfinishedWritesTest, TheWalkRemovesTheProgramsOwnLeftoversOnly) {
    removal()->wait();
    for (const Planted& p : kPlanted) EXPECT_EQ(fs::exists(where(p)), !p.leftover) << p.path;
    EXPECT_EQ(kvtest::readFile(fs::path(home) / "Documents/Inbox/.handover-99/page.jpg"), "jpg");
}

// A folder of the home that is a link, to wherever it points, is not cleared: the files there
// are not the program's, whatever their names.
TEST_F(UnfinishedWritesTest, NoFolderReachedThroughALinkIsCleared) {
    struct Case {
        const char* name;
        const char* link;                // below the home
        std::vector<const char*> there;  // files of the program's shapes where it points
        const char* control;             // a leftover of the home that goes all the same
    };
    const std::vector<Case> cases = {
        {"the caches",
         "Library/Caches",
         {"Comics/issue 1.cbz/f.3.Ab12Cd", "Papers/a.pdf/t/.t.17.Ab3De6", "f.3.Ab12Cd"},
         "Documents/Comics/.korvane-upload-Xy12Zw"},
        {"a book's cache folder",
         "Library/Caches/Comics/issue 2.cbz",
         {"f.3.Ab12Cd", "t/.t.17.Ab3De6"},
         "Library/Caches/Comics/issue 1.cbz/f.3.Ab12Cd"},
        {"a folder of the caches",
         "Library/Caches/Papers",
         {"a.pdf/t/.t.17.Ab3De6"},
         "Library/Caches/Comics/issue 1.cbz/f.3.Ab12Cd"},
        {"the records",
         "Library/Korvane/ContentsInfo",
         {"Comics/issue 1.cbz/.property.plist.x7Y8z9", ".folderproperty.plist.R2d2C3"},
         "Library/Caches/Comics/issue 1.cbz/f.3.Ab12Cd"},
        {"the library",
         "Documents",
         {".korvane-upload-0badf00d", "Inbox/.handover-7"},
         "Library/Caches/Comics/issue 1.cbz/f.3.Ab12Cd"},
        {"the inbox", "Documents/Inbox", {".handover-7"}, "Library/.CACHE_VERSION.txt.zZzZzZ"},
        {"the settings' folder",
         "Library/Preferences",
         {".com.korvane.Korvane.plist.a1B2c3"},
         "Library/.CACHE_VERSION.txt.zZzZzZ"},
        {"the password store's folder",
         "Library/Keychains",
         {".generic-passwords.Ab3De6"},
         "Library/.CACHE_VERSION.txt.zZzZzZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path outside = dir / "elsewhere", link = fs::path(home) / c.link;
        fs::remove_all(outside);
        for (const char* file : c.there) plant(outside / file);
        fs::remove_all(link);
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(outside, link);
        plant(fs::path(home) / c.control);

        removal()->wait();
        for (const char* file : c.there) EXPECT_TRUE(fs::exists(outside / file)) << file;
        EXPECT_FALSE(fs::exists(fs::path(home) / c.control)) << "the rest of the home is cleared";
        fs::remove(link);
    }
}

// Asked to stop, the walk ends before its next file, and the asking does not wait for it; what
// it leaves, a later start removes.
TEST_F(UnfinishedWritesTest, TheWalkEndsAtItsNextFileWhenAskedAndTheAskingDoesNotWait) {
    std::promise<std::string> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    UnfinishedWritesRemoval::setWalkHookForTesting([&](const std::string& file) {
        if (!std::exchange(first, false)) return;
        reached.set_value(file);
        released.wait();
    });
    auto walk = removal();
    const std::string held = reached.get_future().get();

    std::promise<void> asked;
    std::thread asker([&] {
        walk->stop();
        asked.set_value();
    });
    // Only a guard against a hang: the asking returns at once.
    const bool returned = asked.get_future().wait_for(kvtest::kHangBound) == std::future_status::ready;
    release.set_value();
    asker.join();
    EXPECT_TRUE(returned) << "asking the walk to stop waited for it";
    walk->wait();
    EXPECT_TRUE(fs::exists(held)) << "the file it was at stays";
    for (const Planted& p : kPlanted) {
        if (walked(p)) {
            EXPECT_TRUE(fs::exists(where(p))) << p.path;
        } else {
            EXPECT_EQ(fs::exists(where(p)), !p.leftover) << p.path << " (cleared at once)";
        }
    }

    // The next start's walk goes through.
    UnfinishedWritesRemoval::setWalkHookForTesting(nullptr);
    walk.reset();
    removal()->wait();
    for (const Planted& p : kPlanted) EXPECT_EQ(fs::exists(where(p)), !p.leftover) << p.path;
}

// The files of the open descriptors of this process.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// An upload's leftover in the open folder, last written an hour ago.
void plantAt(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::futimens(fd, old);
    ::close(fd);
}

// However deep the library's folders go, the walk holds one folder open at a time: it reaches the
// end of a chain deeper than the files a process may hold open, and leaves descriptors to the
// program's other work (an FTP client's connection) meanwhile.
TEST_F(UnfinishedWritesTest, AFolderChainDeeperThanTheOpenFileLimitIsWalkedToItsEnd) {
    constexpr int kDepth = 1500;
    int fd = ::open((fs::path(home) / "Documents").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(fd = next, 0);
        if (i == kDepth / 2) plantAt(fd, ".korvane-upload-Mid123");
    }
    plantAt(fd, ".korvane-upload-End123");
    ::close(fd);

    std::size_t atEnd = 0;
    UnfinishedWritesRemoval::setWalkHookForTesting([&](const std::string& file) {
        if (file.ends_with("End123")) atEnd = openDescriptors();
    });
    const std::size_t before = openDescriptors();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, before + 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    removal()->wait();
    ::setrlimit(RLIMIT_NOFILE, &saved);

    std::string chain = home + "/Documents";
    for (int i = 0; i < kDepth; ++i) {
        chain += "/d";
        if (i == kDepth / 2) {
            EXPECT_FALSE(fs::exists(chain + "/.korvane-upload-Mid123")) << "halfway down";
        }
    }
    EXPECT_FALSE(fs::exists(chain + "/.korvane-upload-End123")) << "at the end";
    EXPECT_GT(atEnd, 0u) << "the walk reached the end of the chain";
    EXPECT_LE(atEnd, before + 8) << "descriptors held at the end of the chain";
}

// A folder moved out of the home while the walk is in it takes the walk nowhere: on its way back
// up the walk finds itself outside the folder it came down from, and stops.
TEST_F(UnfinishedWritesTest, AFolderMovedOutOfTheHomeDuringTheWalkLeadsItNowhere) {
    const fs::path library = fs::path(home) / "Documents", away = dir / "away";
    plant(library / "a/b/c/.korvane-upload-Moved1");
    for (const char* sibling : {"s0", "s1", "s2"}) {
        plant(library / sibling / ".korvane-upload-Stays1");
        plant(away / sibling / ".korvane-upload-Theirs");
    }
    UnfinishedWritesRemoval::setWalkHookForTesting([&](const std::string& file) {
        if (file.ends_with("Moved1")) fs::rename(library / "a", away / "a");
    });
    removal()->wait();
    for (const char* sibling : {"s0", "s1", "s2"})
        EXPECT_TRUE(fs::exists(away / sibling / ".korvane-upload-Theirs")) << sibling << " outside the home";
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
