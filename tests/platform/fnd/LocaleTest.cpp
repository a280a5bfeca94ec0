/*
 * Tests how POSIX locale names become Locale identifiers with language and region codes, and how
 * currentLocale() and preferredLanguages() read LC_ALL, LC_MESSAGES, LANG and LANGUAGE. The
 * LocaleEnvTest fixture saves and unsets those four variables and clears the testing override
 * before each test, then restores both afterwards, so each case starts from an empty locale
 * environment.
 */
#include "fnd/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace fnd;

namespace {

// Saves the locale variables, clears them, and puts them back when the test ends.
class LocaleEnvTest : public ::testing::Test {
protected:
    // TearDown matches kNames to saved_ by index, so both keep this order.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};

    void SetUp() override {
        for (const char* n : kNames) {
            const char* v = std::getenv(n);
            // nullopt records a variable that was unset, so TearDown unsets it rather than setting
            // it to an empty string.
            saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(n);
        }
        setCurrentLocaleForTesting(std::nullopt);
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
            else unsetenv(kNames[i]);
        }
        setCurrentLocaleForTesting(std::nullopt);
    }

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST(LocaleNames, PosixNamesBecomeIdentifiers) {
    struct Case {
        const char* posix;
        Locale expected;
    };
    // The encoding (.UTF-8) and modifier (@euro) are dropped and a hyphen becomes an underscore. A
    // script (Hant) stays in the identifier but not in the codes. C, POSIX, the empty name and a
    // path-like name fall back to en_US.
    const Case cases[] = {
        {"ja_JP.UTF-8", {"ja_JP", "ja", "JP"}},
        {"de_DE@euro", {"de_DE", "de", "DE"}},
        {"sr_RS.UTF-8@latin", {"sr_RS", "sr", "RS"}},
        {"pt-BR", {"pt_BR", "pt", "BR"}},
        {"fr", {"fr", "fr", ""}},
        {"zh_Hant_TW", {"zh_Hant_TW", "zh", "TW"}},
        {"es_419", {"es_419", "es", "419"}},
        {"C", {"en_US", "en", "US"}},
        {"C.UTF-8", {"en_US", "en", "US"}},
        {"POSIX", {"en_US", "en", "US"}},
        {"", {"en_US", "en", "US"}},
        {"../../etc", {"en_US", "en", "US"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Locale::fromPosixName(c.posix), c.expected) << c.posix;
}

TEST_F(LocaleEnvTest, VariablesInOrderOfPrecedence) {
    EXPECT_EQ(currentLocale().identifier, "en_US");  // nothing set
    setenv("LANG", "fr_FR.UTF-8", 1);
    EXPECT_EQ(currentLocale().identifier, "fr_FR");
    setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
    EXPECT_EQ(currentLocale().identifier, "ja_JP");
    setenv("LC_ALL", "", 1);  // empty counts as unset
    EXPECT_EQ(currentLocale().identifier, "ja_JP");
    setenv("LC_ALL", "pt_BR.UTF-8", 1);
    Locale l = currentLocale();
    EXPECT_EQ(l.identifier, "pt_BR");
    EXPECT_EQ(l.languageCode, "pt");
    EXPECT_EQ(l.regionCode, "BR");
}

TEST_F(LocaleEnvTest, PreferredLanguages) {
    using V = std::vector<std::string>;
    EXPECT_EQ(preferredLanguages(), V{"en"});
    setenv("LANG", "fr_FR.UTF-8", 1);
    // Empty entries are skipped and each entry reduces to its language, so en_GB gives en. LANG's
    // fr is already in the list and is not added twice; the de/fr case below shows LANG's language
    // appended when it is absent.
    setenv("LANGUAGE", "ja:en_GB::fr", 1);
    EXPECT_EQ(preferredLanguages(), (V{"ja", "en", "fr"}));
    setenv("LANG", "C", 1);  // LANGUAGE is ignored under the C locale
    EXPECT_EQ(preferredLanguages(), V{"en"});
}

TEST_F(LocaleEnvTest, TestingOverrideWinsUntilCleared) {
    setenv("LANG", "fr_FR.UTF-8", 1);
    setenv("LANGUAGE", "de", 1);
    // The override replaces both answers: preferredLanguages() becomes just its language, ignoring
    // LANGUAGE and LANG.
    setCurrentLocaleForTesting(Locale{"ja_JP", "ja", "JP"});
    EXPECT_EQ(currentLocale().identifier, "ja_JP");
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{"ja"});
    setCurrentLocaleForTesting(std::nullopt);
    EXPECT_EQ(currentLocale().identifier, "fr_FR");
    EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"de", "fr"}));
}

}  // namespace
