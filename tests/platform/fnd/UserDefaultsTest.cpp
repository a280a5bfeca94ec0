/*
 * Tests a settings store that keeps a property-list dictionary on disk. Registered defaults sit in
 * memory beneath stored values, and typed getters convert whatever value answers. synchronize
 * writes only stored values as a binary plist, and only after a real change. An unreadable file
 * found at the path is kept aside before anything new is written. A second store opened on the
 * same path rereads what the first wrote. The shared standard instance is re-pointed at different
 * home directories, and a threaded test mixes setters, getters and synchronize on one store.
 */
#include "fnd/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "support/TestSupport.h"

using namespace fnd;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary directory; path lies two folders below it and does not exist
// when a test begins, so a store has to create the folders when it writes.
class UserDefaultsTest : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    std::string path = (dir / "Library/Preferences/test.plist").string();

    // Reads the file directly rather than through a store, so a test can compare what synchronize
    // actually wrote with an expected dictionary.
    std::optional<Value> onDisk() { return readPropertyListFile(path); }
};

TEST_F(UserDefaultsTest, StoredValuesOverrideRegisteredOnesAndRemovalRevealsThem) {
    UserDefaults d(path);
    d.registerDefaults({{"a", 1}, {"b", "two"}});
    d.registerDefaults({{"b", "second"}, {"c", true}});  // merged, later wins
    EXPECT_EQ(d.objectForKey("a"), Value(1));
    EXPECT_EQ(d.objectForKey("b"), Value("second"));
    EXPECT_EQ(d.objectForKey("c"), Value(true));
    // A key that is neither stored nor registered yields an empty result that tests false.
    EXPECT_FALSE(d.objectForKey("missing"));

    // The stored 5 shadows the registered 1; removeObject drops only the stored layer, so the
    // getter falls back to the registration.
    d.setInteger("a", 5);
    EXPECT_EQ(d.integerForKey("a"), 5);
    d.removeObject("a");
    EXPECT_EQ(d.integerForKey("a"), 1) << "the registered default answers again";
    d.setObject("b", Value());
    EXPECT_EQ(d.stringForKey("b"), "second") << "setting null removes";
    // For a key with no registration, a null write leaves nothing at all behind.
    d.setObject("fresh", Value("x"));
    d.setObject("fresh", Value());
    EXPECT_FALSE(d.objectForKey("fresh"));
}

TEST_F(UserDefaultsTest, TypedGettersConvertInThePlatformsManner) {
    UserDefaults d(path);
    d.registerDefaults({
        {"int", 7}, {"real", 2.75}, {"yes", true}, {"text number", "42abc"}, {"text yes", "YES"},
        {"text", "hello"}, {"date", Date(12.5)}, {"data", Data{1, 2}},
        {"list", Value::makeArray({1})}, {"dict", Value(Dictionary{{"k", "v"}})},
    });
    // Each row gives what the integer, bool, double and string getters should return for one key.
    // For example, "42abc" reads as integer 42 from its leading digits and bool true, while
    // stringForKey returns the raw text. "YES" is true but has integer 0, and 2.75 gives integer
    // 2. A date, a list or a missing key gives zeros and no string.
    struct Case { const char* key; std::int64_t i; bool b; double d; std::optional<std::string> s; } cases[] = {
        {"int", 7, true, 7.0, std::nullopt},
        {"real", 2, true, 2.75, std::nullopt},
        {"yes", 1, true, 1.0, std::nullopt},
        {"text number", 42, true, 42.0, "42abc"},
        {"text yes", 0, true, 0.0, "YES"},
        {"text", 0, false, 0.0, "hello"},
        {"date", 0, false, 0.0, std::nullopt},
        {"list", 0, false, 0.0, std::nullopt},
        {"missing", 0, false, 0.0, std::nullopt},
    };
    for (auto& c : cases) {
        EXPECT_EQ(d.integerForKey(c.key), c.i) << c.key;
        EXPECT_EQ(d.boolForKey(c.key), c.b) << c.key;
        EXPECT_EQ(d.doubleForKey(c.key), c.d) << c.key;
        // The float getter must equal the double result narrowed to float; 2.75 and 42.0 are exact
        // in both.
        EXPECT_EQ(d.floatForKey(c.key), static_cast<float>(c.d)) << c.key;
        EXPECT_EQ(d.stringForKey(c.key), c.s) << c.key;
    }
    // The object getters answer only when the stored type matches: asking for a date from an
    // integer, or an array from a dictionary, gives an empty result rather than a conversion.
    EXPECT_EQ(d.dateForKey("date"), Date(12.5));
    EXPECT_FALSE(d.dateForKey("int"));
    EXPECT_EQ(d.dataForKey("data"), (Data{1, 2}));
    EXPECT_FALSE(d.dataForKey("text"));
    EXPECT_EQ(d.arrayForKey("list"), (Array{1}));
    EXPECT_FALSE(d.arrayForKey("dict"));
    EXPECT_EQ(d.dictionaryForKey("dict")->at("k"), Value("v"));
    EXPECT_FALSE(d.dictionaryForKey("list"));
}

TEST_F(UserDefaultsTest, SynchronizePersistsOnlyStoredValuesAsBinaryPlist) {
    {
        UserDefaults d(path);
        d.registerDefaults({{"registered", 1}});
        // With only registrations and nothing set, synchronize succeeds without creating a file,
        // because registered values are never persisted.
        EXPECT_TRUE(d.synchronize());
        EXPECT_FALSE(fileExists(path)) << "nothing set, nothing written";
        d.setInteger("count", -3);
        d.setBool("flag", true);
        d.setFloat("speed", 0.7f);
        d.setDouble("ratio", 1.0 / 3);
        // The non-ASCII name checks that text survives the round trip through the file.
        d.setString("name", "K\u00f6rvane");
        d.setObject("when", Value(Date(123456.5)));
        EXPECT_TRUE(d.synchronize());
    }
    // The first eight bytes must be the binary property-list signature, not an XML header.
    EXPECT_EQ(kvtest::readFile(path).substr(0, 8), "bplist00");
    auto disk = onDisk();
    ASSERT_TRUE(disk);
    EXPECT_FALSE(disk->contains("registered"));

    // A fresh store loads the file when it is constructed; "registered" reads 0 because
    // registrations belonged only to the destroyed store.
    UserDefaults again(path);
    EXPECT_EQ(again.integerForKey("count"), -3);
    EXPECT_TRUE(again.boolForKey("flag"));
    EXPECT_EQ(again.floatForKey("speed"), 0.7f);
    EXPECT_EQ(again.doubleForKey("ratio"), 1.0 / 3);
    EXPECT_EQ(again.stringForKey("name"), "K\u00f6rvane");
    EXPECT_EQ(again.dateForKey("when"), Date(123456.5));
    EXPECT_EQ(again.integerForKey("registered"), 0);
}

TEST_F(UserDefaultsTest, UnchangedDomainIsNotRewritten) {
    {
        UserDefaults d(path);
        d.setInteger("n", 1);
        ASSERT_TRUE(d.synchronize());
    }
    // Backdates the file so that any rewrite shows up as a changed modification date.
    ASSERT_TRUE(setModificationDate(path, Date(1000)));
    UserDefaults d(path);
    // Setting the value the key already holds, and removing a key that was never there, must not
    // count as changes, so synchronize succeeds without touching the file.
    d.setInteger("n", 1);  // the value it already has
    d.removeObject("never there");
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(attributesOfItem(path)->modificationDate, Date(1000));
    d.setInteger("n", 2);
    EXPECT_TRUE(d.synchronize());
    EXPECT_NE(attributesOfItem(path)->modificationDate, Date(1000));
}

// Whatever stands where the settings file should be and cannot be read is kept whole, and a
// later damage never replaces the copy an earlier one left.
TEST_F(UserDefaultsTest, AnUnreadableFileIsKeptAsideWholeBeforeAnythingIsWritten) {
    // A valid binary file is written first so that the damage cases can cut real content short.
    UserDefaults good(path);
    good.setInteger("launches", 12);
    good.setString("theme", "Dark");
    ASSERT_TRUE(good.synchronize());
    const std::string binary = kvtest::readFile(path);
    const std::string xml = propertyListXML(Value(Dictionary{{"launches", 12}}));

    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    // bytes(b) returns an action that writes exactly b to the settings path; b is captured by
    // value because the argument dies when bytes returns.
    auto bytes = [&](std::string b) { return [&, b] { kvtest::writeFile(path, b); }; };
    // Five cases put bad bytes in a regular file: a truncated binary plist, garbage, a top-level
    // array, zero bytes, and truncated XML. Two put a non-file where the file belongs: a folder
    // with content, and a FIFO.
    const Case cases[] = {
        {"cut short", bytes(binary.substr(0, binary.size() - 20))},
        {"random bytes", bytes("\x8f\x12 not a plist at all \xff")},
        {"a list at the top", bytes(propertyListXML(Value::makeArray({1})))},
        {"empty", bytes("")},
        {"XML cut short", bytes(xml.substr(0, xml.size() / 2))},
        {"a folder in its place", [&] { fs::create_directories(path + "/inner"); }},
        {"a pipe in its place", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty Preferences folder, so leftover .damaged copies from the
        // previous case cannot shift the numbering.
        fs::remove_all(dir / "Library/Preferences");
        fs::create_directories(dir / "Library/Preferences");
        std::vector<std::string> earlier;
        // Two rounds per case; the second damage must go to its own copy rather than replace the
        // first.
        for (int round = 1; round <= 2; ++round) {
            c.damage();
            std::error_code ec;
            // Only a regular file has bytes to compare; a folder cannot be read as a file and
            // opening a FIFO for reading would block, so those record an empty string and are only
            // checked for existence.
            const bool regular = fs::is_regular_file(path, ec);
            const std::string damaged = regular ? kvtest::readFile(path) : std::string();
            UserDefaults d(path);
            d.registerDefaults({{"launches", 0}});
            EXPECT_EQ(d.integerForKey("launches"), 0) << "the defaults answer";
            // Copies are numbered by round: path.damaged.1 first, then path.damaged.2.
            const std::string aside = path + ".damaged." + std::to_string(round);
            EXPECT_EQ(d.keptAsidePath(), aside);
            // symlink_status does not follow links, and it reports folders and FIFOs as existing
            // too.
            EXPECT_TRUE(fs::exists(fs::symlink_status(aside))) << "kept whole";
            if (regular) {
                EXPECT_EQ(kvtest::readFile(aside), damaged);
            }
            earlier.push_back(regular ? damaged : std::string());

            // Writing after the damage must create a fresh valid file at the original path and
            // leave the copy as it is.
            d.setInteger("launches", 1);
            ASSERT_TRUE(d.synchronize());
            EXPECT_EQ(onDisk(), Value(Dictionary{{"launches", 1}})) << "a new file beside the copy";
            // The damage of the first round is still there as it was.
            if (round == 2 && regular) {
                EXPECT_EQ(kvtest::readFile(path + ".damaged.1"), earlier[0]);
            }
            // The path must be absent before the next damage, since mkfifo fails on an existing
            // path and a folder cannot be created over a file.
            fs::remove(path);
        }
    }

    // A readable file is nobody's damage: nothing is kept aside.
    UserDefaults again(path);
    // A valid file written and then reopened must parse, so nothing is moved aside.
    again.setInteger("launches", 12);
    ASSERT_TRUE(again.synchronize());
    UserDefaults d(path);
    EXPECT_EQ(d.integerForKey("launches"), 12);
    EXPECT_EQ(d.keptAsidePath(), std::nullopt);
}

TEST_F(UserDefaultsTest, FailedSynchronizeKeepsValuesAndRetries) {
    // A regular file stands where the plist's parent folder has to go, so creating the folder, and
    // therefore the write, fails.
    kvtest::writeFile(dir / "blocker", "a file where the folder should be");
    std::string blocked = (dir / "blocker/prefs.plist").string();
    UserDefaults d(blocked);
    d.setString("s", "value");
    // The failure reports false, but the value stays in memory and the store still counts as
    // changed.
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(d.stringForKey("s"), "value");
    // Removing the obstacle lets the next synchronize create the folder and write the file.
    removeItem((dir / "blocker").string());
    EXPECT_TRUE(d.synchronize()) << "still dirty, so the next call writes";
    EXPECT_EQ(readPropertyListFile(blocked), Value(Dictionary{{"s", "value"}}));
}

TEST_F(UserDefaultsTest, StandardLivesUnderTheHomeAndResetsForTests) {
    // The real home is saved so it can be restored at the end; otherwise later tests in the same
    // process would point at a temporary folder that this test's TempDir deletes.
    std::string savedHome = homeDirectory();
    UserDefaults& s = UserDefaults::standard();
    // standard returns the same instance on every call.
    EXPECT_EQ(&s, &UserDefaults::standard());

    setHomeDirectory(dir.str());
    // resetForTesting drops the in-memory state and recomputes storagePath from the current home,
    // so it has to follow each setHomeDirectory.
    s.resetForTesting();
    EXPECT_EQ(s.storagePath(), dir.str() + "/Library/Preferences/com.korvane.Korvane.plist");
    s.registerDefaults({{"r", 1}});
    s.setInteger("launches", 3);
    ASSERT_TRUE(s.synchronize());
    EXPECT_EQ(readPropertyListFile(s.storagePath()), Value(Dictionary{{"launches", 3}}));

    kvtest::TempDir other;
    setHomeDirectory(other.str());
    s.resetForTesting();
    EXPECT_EQ(s.integerForKey("launches"), 0) << "a new home starts empty";
    EXPECT_EQ(s.integerForKey("r"), 0) << "registered defaults are memory state too";

    setHomeDirectory(dir.str());
    s.resetForTesting();
    EXPECT_EQ(s.integerForKey("launches"), 3) << "read again from the file";

    setHomeDirectory(savedHome);
    // Puts the singleton back on the real home for the rest of the run.
    s.resetForTesting();
}

TEST_F(UserDefaultsTest, ConcurrentReadersWritersAndSynchronize) {
    UserDefaults d(path);
    d.registerDefaults({{"shared", 0}});
    // There are 6 threads of 300 rounds each. Each thread writes its own key t<n> with 0 through
    // 299, all threads overwrite the shared "marker", and every thread calls synchronize at rounds
    // 0, 50, …, 250 while the others keep writing.
    constexpr int kThreads = 6, kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                d.setInteger(format("t%d", t), i);
                d.setString("marker", format("%d/%d", t, i));
                (void)d.integerForKey("shared");
                (void)d.stringForKey("marker");
                if (i % 50 == 0) {
                    EXPECT_TRUE(d.synchronize());
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    // Joining first guarantees that every last write has happened before the final synchronize.
    ASSERT_TRUE(d.synchronize());
    UserDefaults reread(path);
    // Each thread's last write is 299, that is kRounds − 1. The final value of "marker" depends on
    // thread order, so only its presence is checked.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(reread.integerForKey(format("t%d", t)), kRounds - 1);
    EXPECT_TRUE(reread.stringForKey("marker"));
}

}  // namespace
