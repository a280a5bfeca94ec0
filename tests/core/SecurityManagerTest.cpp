#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/CoreTestSupport.h"
#include "core/SecurityManager.h"

using korvane::Preferences;
using korvane::SecurityManager;

class SecurityManagerTest : public kvtest::HomeTest {};

TEST_F(SecurityManagerTest, TypedPasswordsAgainstTheStoredDigest) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // as the settings hold it; nullopt: never set
        std::string typed;
        bool equal;
    };
    const Case cases[] = {
        {"the password", "5EBE2294ECD0E0F08EAB7690D2A6EE69", "secret", true},
        {"another case", "5EBE2294ECD0E0F08EAB7690D2A6EE69", "Secret", false},
        {"a trailing space is typed text too", "5EBE2294ECD0E0F08EAB7690D2A6EE69", "secret ", false},
        {"empty typed text", "5EBE2294ECD0E0F08EAB7690D2A6EE69", "", false},
        {"nothing stored", std::nullopt, "", false},
        {"stored empty: no password", "", "", false},
        {"the empty password", "D41D8CD98F00B204E9800998ECF8427E", "", true},
        {"non-ASCII by its UTF-8 bytes", "7F33BB4EB509417D1600A945C1F4DF0E", "\xE3\x83\x91\xE3\x82\xB9", true},
        {"a digest written in lower case is not ours", "5ebe2294ecd0e0f08eab7690d2a6ee69", "secret", false},
    };
    for (const Case& c : cases) {
        Preferences::setString("folder_password", c.stored);
        EXPECT_EQ(SecurityManager::isEqualToPassword("folder_password", c.typed), c.equal) << c.name;
    }
}

TEST_F(SecurityManagerTest, SetPasswordStoresTheDigestOnly) {
    SecurityManager::setPassword("startup_password", "1234");
    EXPECT_EQ(Preferences::getString("startup_password"), "81DC9BDB52D04DC20036DBD8313ED055");
    EXPECT_TRUE(SecurityManager::isEqualToPassword("startup_password", "1234"));
    EXPECT_FALSE(SecurityManager::isEqualToPassword("folder_password", "1234"));
    // Written out: a fresh read of the settings file sees it.
    fnd::UserDefaults::standard().resetForTesting();
    Preferences::reloadDefaultValues();
    EXPECT_EQ(Preferences::getString("startup_password"), "81DC9BDB52D04DC20036DBD8313ED055");
}
