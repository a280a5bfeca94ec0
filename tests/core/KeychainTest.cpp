/*
 * Tests the keychain functions, which keep passwords in one store file under the home Library
 * folder. The first test covers values keyed by service and account, including line breaks, tabs
 * and empty values, plus the file's permissions. The second test covers a damaged store: it gives
 * no values and is set aside under a numbered name on the next write. Malformed lines inside a
 * readable store are skipped.
 */
#include <sys/stat.h>

#include "core/CoreTestSupport.h"
#include "keychain/Keychain.h"

class KeychainTest : public kvtest::HomeTest {};

// An empty password is stored and found as "", which differs from a missing entry (nullopt). A tab
// in a service name or line breaks in a value must survive the round trip.
TEST_F(KeychainTest, ItemsBySeviceAndAccountInAPrivateFile) {
    EXPECT_EQ(keychain::findPassword("svc", "me"), std::nullopt);
    EXPECT_FALSE(keychain::deletePassword("svc", "me"));
    ASSERT_TRUE(keychain::setPassword("svc", "me", "one\nline\r\n%"));
    ASSERT_TRUE(keychain::setPassword("svc", "you", ""));
    ASSERT_TRUE(keychain::setPassword("other\tservice", "me", "two"));
    EXPECT_EQ(keychain::findPassword("svc", "me"), "one\nline\r\n%");
    EXPECT_EQ(keychain::findPassword("svc", "you"), "");
    EXPECT_EQ(keychain::findPassword("other\tservice", "me"), "two");
    ASSERT_TRUE(keychain::setPassword("svc", "me", "changed"));
    EXPECT_EQ(keychain::findPassword("svc", "me"), "changed");
    EXPECT_TRUE(keychain::deletePassword("svc", "me"));
    EXPECT_EQ(keychain::findPassword("svc", "me"), std::nullopt);
    EXPECT_EQ(keychain::findPassword("other\tservice", "me"), "two");

    struct stat st {};
    ASSERT_EQ(::stat(keychain::storePath().c_str(), &st), 0);
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(keychain::storePath().rfind(home.str() + "/Library/", 0), 0u);
}

// Each write over a damaged store moves it aside as ".unreadable.N" with the next free N, so
// earlier copies are never overwritten.
TEST_F(KeychainTest, DamagedStoreGivesNothingAndIsKeptAsideOnTheNextWrite) {
    std::filesystem::create_directories(std::filesystem::path(keychain::storePath()).parent_path());
    static const char kDamaged[] = "\x00\xff garbage\tline\n";
    const std::string damaged(kDamaged, sizeof kDamaged - 1);
    kvtest::writeFile(keychain::storePath(), damaged);
    EXPECT_EQ(keychain::findPassword("svc", "me"), std::nullopt);
    ASSERT_TRUE(keychain::setPassword("svc", "me", "new"));
    EXPECT_EQ(keychain::findPassword("svc", "me"), "new");
    EXPECT_EQ(kvtest::readFile(keychain::storePath() + ".unreadable.1"), damaged);
    // A second damaged store is kept beside the first, which stays as it was.
    kvtest::writeFile(keychain::storePath(), "second damage");
    ASSERT_TRUE(keychain::setPassword("svc", "me", "newer"));
    EXPECT_EQ(kvtest::readFile(keychain::storePath() + ".unreadable.1"), damaged);
    EXPECT_EQ(kvtest::readFile(keychain::storePath() + ".unreadable.2"), "second damage");
    // Malformed lines in a good store are skipped, the rest still reads.
    kvtest::writeFile(keychain::storePath(), "korvane-keychain 1\nbad line\nsvc\tme\tok\n%zz\t%\t\n");
    EXPECT_EQ(keychain::findPassword("svc", "me"), "ok");
}
