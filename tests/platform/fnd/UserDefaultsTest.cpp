#include "fnd/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "support/TestSupport.h"

using namespace fnd;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    std::string path = (dir / "Library/Preferences/test.plist").string();

    std::optional<Value> onDisk() { return readPropertyListFile(path); }
};

}  // namespace

TEST_F(UserDefaultsTest, StoredValuesOverrideRegisteredOnesAndRemovalRevealsThem) {
    UserDefaults d(path);
    d.registerDefaults({{"a", 1}, {"b", "two"}});
    d.registerDefaults({{"b", "second"}, {"c", true}});  // merged, later wins
    EXPECT_EQ(d.objectForKey("a"), Value(1));
    EXPECT_EQ(d.objectForKey("b"), Value("second"));
    EXPECT_EQ(d.objectForKey("c"), Value(true));
    EXPECT_FALSE(d.objectForKey("missing"));

    d.setInteger("a", 5);
    EXPECT_EQ(d.integerForKey("a"), 5);
    d.removeObject("a");
    EXPECT_EQ(d.integerForKey("a"), 1) << "the registered default answers again";
    d.setObject("b", Value());
    EXPECT_EQ(d.stringForKey("b"), "second") << "setting null removes";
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
        EXPECT_EQ(d.floatForKey(c.key), static_cast<float>(c.d)) << c.key;
        EXPECT_EQ(d.stringForKey(c.key), c.s) << c.key;
    }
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
        EXPECT_TRUE(d.synchronize());
        EXPECT_FALSE(fileExists(path)) << "nothing set, nothing written";
        d.setInteger("count", -3);
        d.setBool("flag", true);
        d.setFloat("speed", 0.7f);
        d.setDouble("ratio", 1.0 / 3);
        d.setString("name", "K\u00f6rvane");
        d.setObject("when", Value(Date(123456.5)));
        EXPECT_TRUE(d.synchronize());
    }
    EXPECT_EQ(kvtest::readFile(path).substr(0, 8), "bplist00");
    auto disk = onDisk();
    ASSERT_TRUE(disk);
    EXPECT_FALSE(disk->contains("registered"));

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
    ASSERT_TRUE(setModificationDate(path, Date(1000)));
    UserDefaults d(path);
    d.setInteger("n", 1);  // the value it already has
    d.removeObject("never there");
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(attributesOfItem(path)->modificationDate, Date(1000));
    d.setInteger("n", 2);
    EXPECT_TRUE(d.synchronize());
    EXPECT_NE(attributesOfItem(path)->modificationDate, Date(1000));
}

TEST_F(UserDefaultsTest, DamagedFileLoadsEmptyAndSurvivesUntilSomethingIsSet) {
    struct Case { const char* what; std::string bytes; } cases[] = {
        {"garbage", "not a plist at all"},
        {"truncated binary", "bplist00\xd1\x01\x02"},
        {"array root", propertyListXML(Value::makeArray({1}))},
    };
    for (auto& c : cases) {
        kvtest::writeFile(path, c.bytes);
        UserDefaults d(path);
        d.registerDefaults({{"k", 9}});
        EXPECT_EQ(d.integerForKey("k"), 9) << c.what;
        d.removeObject("k");
        EXPECT_TRUE(d.synchronize()) << c.what;
        EXPECT_EQ(kvtest::readFile(path), c.bytes) << c.what << ": kept for inspection";
        d.setInteger("k", 1);
        EXPECT_TRUE(d.synchronize()) << c.what;
        EXPECT_EQ(onDisk(), Value(Dictionary{{"k", 1}})) << c.what;
    }
}

TEST_F(UserDefaultsTest, FailedSynchronizeKeepsValuesAndRetries) {
    kvtest::writeFile(dir / "blocker", "a file where the folder should be");
    std::string blocked = (dir / "blocker/prefs.plist").string();
    UserDefaults d(blocked);
    d.setString("s", "value");
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(d.stringForKey("s"), "value");
    removeItem((dir / "blocker").string());
    EXPECT_TRUE(d.synchronize()) << "still dirty, so the next call writes";
    EXPECT_EQ(readPropertyListFile(blocked), Value(Dictionary{{"s", "value"}}));
}

TEST_F(UserDefaultsTest, StandardLivesUnderTheHomeAndResetsForTests) {
    std::string savedHome = homeDirectory();
    UserDefaults& s = UserDefaults::standard();
    EXPECT_EQ(&s, &UserDefaults::standard());

    setHomeDirectory(dir.str());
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
    s.resetForTesting();
}

TEST_F(UserDefaultsTest, ConcurrentReadersWritersAndSynchronize) {
    UserDefaults d(path);
    d.registerDefaults({{"shared", 0}});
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
    ASSERT_TRUE(d.synchronize());
    UserDefaults reread(path);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(reread.integerForKey(format("t%d", t)), kRounds - 1);
    EXPECT_TRUE(reread.stringForKey("marker"));
}
