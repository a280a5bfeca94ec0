/*
 * Checks the fnd file functions against a fresh temporary folder for each test. It covers the home
 * and temporary folders, item attributes and sub-second modification dates, existence checks,
 * folder creation, removal, moves, numbered move-aside copies, copies, listings, bounded reads and
 * atomic writes. Each test builds its tree with kvtest and std::filesystem, calls one fnd
 * function, and compares the result and, on failure, the errno placed in the Error out-parameter.
 * Some tests change the home folder, the umask, the file size limit or the SIGXFSZ handler, and
 * they set the earlier value back when they finish, because these are shared by the whole process.
 */
#include "fnd/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace fnd;

namespace {

// Returns a whole file as a string, so contents can be compared directly with a literal.
std::string slurp(const fs::path& p) { return kvtest::readFile(p); }

// Files in a folder other than the expected ones (leftover temporaries).
std::vector<std::string> sortedNames(const fs::path& dir) {
    // A failed listing is recorded as a test failure and then treated as empty, so a caller
    // comparing names still sees a readable difference.
    auto names = contentsOfDirectory(dir.string());
    EXPECT_TRUE(names.has_value());
    std::vector<std::string> v = names.value_or(std::vector<std::string>{});
    // Sorted because the tests do not rely on listing order, and the expected vectors are written
    // sorted by byte value (".hidden" comes before "a").
    std::sort(v.begin(), v.end());
    return v;
}

mode_t modeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Masks with 07777 to keep the permission, setuid, setgid and sticky bits and drop the file
    // type bits, so a regular file with rw-r--r-- compares equal to 0644.
    return st.st_mode & 07777;
}

}  // namespace

TEST(Files, HomeHasNoTrailingSlashAndTemporaryDirectoryIsInsideIt) {
    kvtest::TempDir dir;
    std::string before = homeDirectory();
    // The doubled trailing slash must be trimmed, so homeDirectory() is expected back exactly as
    // dir.str().
    setHomeDirectory(dir.str() + "//");
    EXPECT_EQ(homeDirectory(), dir.str());
    // The temporary folder is expected to be <home>/tmp and to exist as a folder once this call
    // returns.
    std::string tmp = temporaryDirectory();
    EXPECT_EQ(tmp, dir.str() + "/tmp");
    bool isDir = false;
    EXPECT_TRUE(fileExists(tmp, &isDir));
    EXPECT_TRUE(isDir);
    setHomeDirectory(before);
}

// The home as a user may spell it on the command line: one spelling of the folder the system
// means, so that paths made from it and paths tidied on their way agree. After a link, ".." leaves
// the link's target (where the system made the library), not the link.
TEST(Files, HomeIsOneSpellingOfTheFolderTheSystemMeans) {
    kvtest::TempDir dir;
    fs::create_directories(dir / "deep" / "a" / "lib");
    fs::create_directories(dir / "deep" / "lib");
    fs::create_directory_symlink(dir / "deep" / "a", dir / "lnk");
    const std::string root = fs::canonical(dir.str()).string();  // the temporary folder may be reached by a link
    const std::string before = homeDirectory();
    // ".", doubled slashes and "a/.." are removed by text alone. "lnk/.." instead resolves through
    // the link: lnk points to deep/a, whose parent is deep, giving deep/lib. A link that no ".."
    // follows stays as spelled.
    const struct {
        std::string spelled, means;
    } cases[] = {
        {root + "/deep/./lib/", root + "/deep/lib"},   {root + "//deep//lib", root + "/deep/lib"},
        {root + "/deep/a/../lib", root + "/deep/lib"}, {root + "/lnk/../lib", root + "/deep/lib"},
        {root + "/lnk/lib", root + "/lnk/lib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelled);
        setHomeDirectory(c.spelled);
        EXPECT_EQ(homeDirectory(), c.means);
        std::error_code ec;
        // Compares on disk rather than by text, so a purely textual tidy that turned lnk/../lib
        // into root/lib (a folder that does not exist) would fail here.
        EXPECT_TRUE(fs::equivalent(homeDirectory(), c.spelled, ec)) << "another folder than the system's";
    }
    setHomeDirectory(before);
}

TEST(Files, AttributesDescribeTypeSizeAndSubSecondModificationDate) {
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "f", "12345");
    fs::create_directory(dir / "d");
    fs::create_symlink(dir / "f", dir / "link");

    auto f = attributesOfItem((dir / "f").string());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, FileAttributes::Type::Regular);
    // Five bytes, matching the "12345" written above.
    EXPECT_EQ(f->size, 5u);
    EXPECT_EQ(attributesOfItem((dir / "d").string())->type, FileAttributes::Type::Directory);
    // Without the second argument the link itself is described; passing true follows it to the
    // regular file, and a missing path gives an empty result.
    EXPECT_EQ(attributesOfItem((dir / "link").string())->type, FileAttributes::Type::Symlink);
    EXPECT_EQ(attributesOfItem((dir / "link").string(), true)->type, FileAttributes::Type::Regular);
    EXPECT_FALSE(attributesOfItem((dir / "missing").string()));

    // Before and after the reference date, with fractions that must survive.
    for (double t : {700000000.25, -12345.75, 0.5}) {
        // A tolerance of one microsecond means the fractions .25, .75 and .5 must come back, not
        // only whole seconds. The negative value checks a date before the reference date, which
        // must not lose its fraction by rounding.
        ASSERT_TRUE(setModificationDate((dir / "f").string(), Date(t)));
        auto a = attributesOfItem((dir / "f").string());
        EXPECT_NEAR(a->modificationDate.timeIntervalSinceReferenceDate(), t, 1e-6) << t;
    }
    Error e;
    // Failure fills the optional Error with the errno; ENOENT for a path that does not exist.
    EXPECT_FALSE(setModificationDate((dir / "missing").string(), Date(1), &e));
    EXPECT_EQ(e.code, ENOENT);
}

TEST(Files, FileExistsFollowsSymlinks) {
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "f", "x");
    fs::create_directory(dir / "d");
    fs::create_symlink(dir / "d", dir / "dirlink");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    struct Case { const char* name; bool exists; bool isDir; } cases[] = {
        {"f", true, false}, {"d", true, true}, {"dirlink", true, true},
        {"dangling", false, false}, {"missing", false, false},
    };
    for (auto& c : cases) {
        // Starts isDir at the opposite of the expected value, so the check below fails unless
        // fileExists writes it, including writing false for the dangling link and the missing
        // path.
        bool isDir = !c.isDir;
        EXPECT_EQ(fileExists((dir / c.name).string(), &isDir), c.exists) << c.name;
        EXPECT_EQ(isDir, c.isDir) << c.name;
    }
}

TEST(Files, CreateDirectoryWithAndWithoutIntermediates) {
    kvtest::TempDir dir;
    Error e;
    std::string deep = (dir / "a/b/c").string();
    // Without intermediates, the missing parents a/b give ENOENT.
    EXPECT_FALSE(createDirectory(deep, false, &e));
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_TRUE(createDirectory(deep, true));
    EXPECT_TRUE(createDirectory(deep, true)) << "an existing folder is fine with intermediates";
    // Without intermediates, an existing folder is an error rather than success.
    EXPECT_FALSE(createDirectory(deep, false, &e));
    EXPECT_EQ(e.code, EEXIST);

    kvtest::writeFile(dir / "file", "x");
    // A regular file at the path, or standing in as a parent, fails even with intermediates; the
    // error codes are not checked.
    EXPECT_FALSE(createDirectory((dir / "file").string(), true, &e));
    EXPECT_FALSE(createDirectory((dir / "file/sub").string(), true, &e));
}

TEST(Files, RemoveItemIsRecursiveAndLeavesSymlinkTargets) {
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "tree/a/b/file", "x");
    kvtest::writeFile(dir / "target", "keep");
    fs::create_symlink(dir / "target", dir / "tree/link");
    fs::create_directory_symlink(dir / "tree", dir / "treelink");

    // Removing a link to a folder removes only the link.
    EXPECT_TRUE(removeItem((dir / "treelink").string()));
    EXPECT_TRUE(fs::exists(dir / "tree/a/b/file")) << "removing a link to a folder keeps the folder";
    // The recursive removal deletes tree/link but not the file it points to, as the check on
    // target below shows.
    EXPECT_TRUE(removeItem((dir / "tree").string()));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(slurp(dir / "target"), "keep");

    Error e;
    // A second removal reports the full Error: POSIX domain, ENOENT, and the path under
    // kFilePathErrorKey in userInfo.
    EXPECT_FALSE(removeItem((dir / "tree").string(), &e));
    EXPECT_EQ(e.domain, kPOSIXErrorDomain);
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_EQ(e.userInfo[kFilePathErrorKey], Value((dir / "tree").string()));
}

TEST(Files, MoveRenamesAndRefusesToReplace) {
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "src/inner", "payload");
    kvtest::writeFile(dir / "file", "file");
    kvtest::writeFile(dir / "other", "other");

    // A folder moves whole under its new name.
    EXPECT_TRUE(moveItem((dir / "src").string(), (dir / "dst").string()));
    EXPECT_EQ(slurp(dir / "dst/inner"), "payload");
    EXPECT_FALSE(fs::exists(dir / "src"));

    Error e;
    // moveItem never replaces an existing target; it reports EEXIST and leaves both files
    // unchanged.
    EXPECT_FALSE(moveItem((dir / "file").string(), (dir / "other").string(), &e));
    EXPECT_EQ(e.code, EEXIST);
    EXPECT_EQ(slurp(dir / "file"), "file");
    EXPECT_EQ(slurp(dir / "other"), "other");
    EXPECT_FALSE(moveItem((dir / "file").string(), (dir / "dst").string(), &e)) << "nor a folder";
    EXPECT_EQ(e.code, EEXIST);
    // A missing source gives ENOENT.
    EXPECT_FALSE(moveItem((dir / "missing").string(), (dir / "x").string(), &e));
    EXPECT_EQ(e.code, ENOENT);
}

// Each damaged version of a file is kept: a later one never replaces an earlier copy.
TEST(Files, MoveAsideNumbersTheCopiesAndNeverReplacesOne) {
    kvtest::TempDir dir;
    const std::string path = (dir / "settings.plist").string();
    // Each round writes a new damaged file at the same path and moves it aside. Numbers count up
    // from 1, so the three rounds produce .damaged.1, .2 and .3 and no copy overwrites another.
    for (const char* version : {"first damage", "second damage", "third damage"}) {
        kvtest::writeFile(path, version);
        // moveAside returns the path it chose (compared with a string below). Here only success is
        // checked, plus that the original path is gone.
        ASSERT_TRUE(moveAside(path)) << version;
        EXPECT_FALSE(fs::exists(path)) << version;
    }
    EXPECT_EQ(slurp(path + ".damaged.1"), "first damage");
    EXPECT_EQ(slurp(path + ".damaged.2"), "second damage");
    EXPECT_EQ(slurp(path + ".damaged.3"), "third damage");

    // A name taken by anything (here a folder, and a copy of an earlier build) is passed over;
    // a folder is moved whole, under its own suffix.
    fs::create_directories(dir / "store.unreadable.1");
    kvtest::writeFile(dir / "store/inner", "kept");
    // With store.unreadable.1 already taken by a folder, the next free number, 2, is chosen. The
    // second argument sets the suffix used.
    EXPECT_EQ(moveAside((dir / "store").string(), ".unreadable"), (dir / "store.unreadable.2").string());
    EXPECT_EQ(slurp(dir / "store.unreadable.2/inner"), "kept");

    Error e;
    // A missing source fails with ENOENT and takes no numbered name.
    EXPECT_FALSE(moveAside((dir / "missing").string(), kDamagedSuffix, &e));
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_FALSE(fs::exists(dir / "missing.damaged.1"));
}

TEST(Files, MoveAcrossFileSystemsCopiesThenRemoves) {
    kvtest::TempDir dir;
    struct stat a, b;
    // Needs /dev/shm on a different device (st_dev) from the temporary folder; otherwise the move
    // would not cross file systems, so the test is skipped.
    if (::stat("/dev/shm", &b) != 0 || ::stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    // The pid separates concurrent runs, and remove_all clears anything left at this path by a
    // previous run, since it lies outside TempDir.
    std::string far = "/dev/shm/kvtest-move-" + std::to_string(::getpid());
    fs::remove_all(far);
    kvtest::writeFile(dir / "src/sub/file", "deep");
    // A relative link checks that the copy made across devices keeps links as links.
    fs::create_symlink("sub/file", dir / "src/link");

    ASSERT_TRUE(moveItem((dir / "src").string(), far));
    EXPECT_FALSE(fs::exists(dir / "src"));
    EXPECT_EQ(slurp(far + "/sub/file"), "deep");
    EXPECT_TRUE(fs::is_symlink(far + "/link"));

    kvtest::writeFile(dir / "again", "x");
    Error e;
    // Across devices an existing target still gives EEXIST, and the source stays in place.
    EXPECT_FALSE(moveItem((dir / "again").string(), far, &e));
    EXPECT_EQ(e.code, EEXIST);
    EXPECT_TRUE(fs::exists(dir / "again"));
    // Cleaned up by hand because TempDir does not own this path.
    fs::remove_all(far);
}

TEST(Files, CopyIsRecursiveKeepsSymlinksAndRefusesToReplace) {
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "src/a/file", "content");
    fs::create_symlink("a/file", dir / "src/link");

    ASSERT_TRUE(copyItem((dir / "src").string(), (dir / "dst").string()));
    EXPECT_EQ(slurp(dir / "dst/a/file"), "content");
    EXPECT_TRUE(fs::is_symlink(dir / "dst/link"));
    // The link text "a/file" is copied as is rather than followed, so the copy still resolves
    // relative to dst.
    EXPECT_EQ(fs::read_symlink(dir / "dst/link"), "a/file");
    EXPECT_EQ(slurp(dir / "src/a/file"), "content");

    kvtest::writeFile(dir / "one", "1");
    kvtest::writeFile(dir / "two", "2");
    Error e;
    // Copying refuses to replace a file (EEXIST, target unchanged), and the same holds for an
    // existing folder.
    EXPECT_FALSE(copyItem((dir / "one").string(), (dir / "two").string(), &e));
    EXPECT_EQ(e.code, EEXIST);
    EXPECT_EQ(slurp(dir / "two"), "2");
    EXPECT_FALSE(copyItem((dir / "src").string(), (dir / "dst").string(), &e));
    EXPECT_EQ(e.code, EEXIST);
}

TEST(Files, ContentsOfDirectoryListsNamesOnly) {
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "b", "");
    kvtest::writeFile(dir / ".hidden", "");
    fs::create_directory(dir / "a");
    // Bare names, including dot files, without the folder path; "." and ".." are not listed.
    EXPECT_EQ(sortedNames(dir.path()), (std::vector<std::string>{".hidden", "a", "b"}));
    Error e;
    EXPECT_FALSE(contentsOfDirectory((dir / "missing").string(), &e));
    EXPECT_EQ(e.code, ENOENT);
    // A regular file instead of a folder gives ENOTDIR.
    EXPECT_FALSE(contentsOfDirectory((dir / "b").string(), &e));
    EXPECT_EQ(e.code, ENOTDIR);
}

TEST(Files, ReadFileRefusesWhatItShouldNotRead) {
    kvtest::TempDir dir;
    // The embedded NUL checks that reading goes by byte count, not by C string.
    kvtest::writeFile(dir / "f", std::string("a\0b", 3));
    auto d = readFile((dir / "f").string());
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (Data{'a', 0, 'b'}));
    // The third argument is the largest size allowed. A three-byte file with a limit of 3 is read,
    // while a limit of 2 below fails with EFBIG.
    EXPECT_TRUE(readFile((dir / "f").string(), nullptr, 3));

    struct Case { std::string path; std::uint64_t max; int err; } cases[] = {
        {(dir / "f").string(), 2, EFBIG},
        {(dir / "missing").string(), UINT64_MAX, ENOENT},
        {dir.str(), UINT64_MAX, EISDIR},
    };
    for (auto& c : cases) {
        Error e;
        EXPECT_FALSE(readFile(c.path, &e, c.max)) << c.path;
        EXPECT_EQ(e.code, c.err) << c.path;
    }
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A FIFO with no writer would block an open or read, so readFile must refuse it instead of
    // hanging the test.
    EXPECT_FALSE(readFile((dir / "fifo").string())) << "a pipe must not block the reader";
}

TEST(Files, AtomicWriteReplacesWholeAndSetsExactMode) {
    kvtest::TempDir dir;
    std::string path = (dir / "state").string();
    mode_t old = ::umask(077);  // the mode must not depend on the umask
    EXPECT_TRUE(writeFileAtomically(path, std::string_view("first version")));
    // The default mode is 0644 even under umask 077, which would otherwise clear the group and
    // other read bits.
    EXPECT_EQ(modeOf(path), 0644u);
    // An explicit 0600 is applied when replacing an existing file as well.
    EXPECT_TRUE(writeFileAtomically(path, Data{'2'}, nullptr, 0600));
    EXPECT_EQ(slurp(path), "2");
    EXPECT_EQ(modeOf(path), 0600u);
    ::umask(old);
    // An empty write leaves an empty file rather than failing.
    EXPECT_TRUE(writeFileAtomically(path, "", 0));
    EXPECT_EQ(slurp(path), "");
    // Without waiting for the disk (cache files) the replacement is just as whole.
    EXPECT_TRUE(writeFileAtomically(path, "cache", 5, nullptr, 0644, Durability::Unsynced));
    EXPECT_EQ(slurp(path), "cache");
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(sortedNames(dir.path()), std::vector<std::string>{"state"}) << "no temporaries left";
}

TEST(Files, FailedAtomicWriteLeavesOldStateAndNoTemporaries) {
    kvtest::TempDir dir;
    Error e;
    // A missing parent folder gives ENOENT.
    EXPECT_FALSE(writeFileAtomically((dir / "nofolder/x").string(), std::string_view("x"), &e));
    EXPECT_EQ(e.code, ENOENT);

    fs::create_directory(dir / "folder");
    kvtest::writeFile(dir / "folder/inside", "kept");
    // Writing over a folder fails and keeps the folder and its contents; the code is not checked.
    EXPECT_FALSE(writeFileAtomically((dir / "folder").string(), std::string_view("x"), &e));
    EXPECT_EQ(slurp(dir / "folder/inside"), "kept");

    // A write that runs out of room part-way (file size limit) keeps the old file whole.
    kvtest::writeFile(dir / "doc", "old contents");
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    // Caps the file size at 4096 bytes so the 100000-byte write fails part-way. SIGXFSZ is ignored
    // above so the process is not killed and the write fails with EFBIG instead.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string big(100000, 'n');
    bool ok = writeFileAtomically((dir / "doc").string(), std::string_view(big), &e);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and handler are restored before any expectation, so a failing check cannot leave
    // them changed for later tests.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(e.code, EFBIG);
    // The partial temporary never replaced doc, so the old contents are still whole.
    EXPECT_EQ(slurp(dir / "doc"), "old contents");

    // None of the three failed writes left a temporary beside doc and folder.
    EXPECT_EQ(sortedNames(dir.path()), (std::vector<std::string>{"doc", "folder"}));
}
