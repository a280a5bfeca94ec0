// The password lock: which paths are locked, digests, and the requests with their prompts.
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/FolderProperty.h"
#include "core/PasswordPromptFake.h"
#include "core/SecurityManager.h"
#include "fnd/NotificationCenter.h"
#include "host/HeadlessHost.h"
#include "ui/AlertView.h"
#include "ui/Application.h"

using korvane::Preferences;
using korvane::SecurityManager;

namespace {

// Each test begins and ends with an empty allowed-path list and no pending arguments on the shared
// manager. Unlocked paths and a pending request are static state, so without this they would carry
// from one test into the next.
class SecurityManagerTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        SecurityManager::clearAllowedPathList();
        SecurityManager::defaultManager().clearArguments();
    }
    void TearDown() override {
        SecurityManager::defaultManager().clearArguments();
        SecurityManager::clearAllowedPathList();
        // A wrong password leaves an "Error" alert in front. Dismissing it here keeps frontAlert()
        // empty at the start of the next test.
        ui::AlertView::dismissAll();
    }

    // Makes the folder and sets its lock.
    std::string lockedFolder(const std::string& rel) {
        const std::string path = docs(rel);
        // The folder must exist before FolderProperty can save its lock there.
        std::filesystem::create_directories(path);
        korvane::FolderProperty property(path);
        property.setPasswordLock(true);
        // The lock flag lives on disk, so isSecurityLockedFolder finds it from the path alone.
        EXPECT_TRUE(property.save());
        return path;
    }

    // What the callbacks heard, as "result" strings.
    std::vector<std::string> heard;
    // Records each answer as "path result object". std::any_cast throws unless the object is a
    // std::string, so every request here passes a string. Results seen in these tests: 0 allowed,
    // 1 wrong password, 2 cancelled.
    SecurityManager::PathCallback onPath() {
        return [this](const std::string& path, int result, const std::any& object) {
            heard.push_back(path + " " + std::to_string(result) + " " + std::any_cast<std::string>(object));
        };
    }

    // Pumps deferred work; runUntilIdle delivers callbacks that a request does not make from
    // inside itself.
    host::HeadlessHost host;
    // shown keeps every prompt ever drawn, closed ones included; open() lists only those still
    // waiting for an answer.
    kvtest::FakePrompts prompts;
};

// A lock covers its folder and everything beneath it, matched by whole path components.
// "Secretive" shares the prefix but is a sibling, so it stays open. A trailing slash still counts
// as the locked folder. Empty, relative, root, home and the library top are never locked.
TEST_F(SecurityManagerTest, LockedFoldersAndWhatLiesInThem) {
    lockedFolder("Secret");
    std::filesystem::create_directories(docs("Secret/Deeper"));
    std::filesystem::create_directories(docs("Open"));
    // The library's top folder is never locked, even with the flag set on it.
    korvane::FolderProperty top(docs());
    top.setPasswordLock(true);
    top.save();
    struct Case {
        std::string path;
        bool locked;
    };
    const Case cases[] = {
        {docs("Secret"), true},
        {docs("Secret/Deeper"), true},
        {docs("Secret/Deeper/book.cbz"), true},
        {docs("Secret/"), true},
        {docs("Open"), false},
        {docs("Open/book.pdf"), false},
        {docs("Secretive"), false},
        {docs(), false},
        {"/", false},
        {"", false},
        {"relative/Secret", false},
        {home.str(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(SecurityManager::isSecurityLockedFolder(c.path), c.locked) << c.path;
}

// The typed text's digest is compared with the stored upper-case hex string. An empty stored value
// means no password, so even empty typed text fails. A stored digest of the empty string does
// match empty typed text.
TEST_F(SecurityManagerTest, TypedPasswordsAgainstTheStoredDigest) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // as the settings hold it; nullopt: never set
        std::string typed;
        bool equal;
    };
    const Case cases[] = {
        {"the password", "5EF50BDFAEBA5BE9DABDC9804099A663", "secret", true},
        {"another case", "5EF50BDFAEBA5BE9DABDC9804099A663", "Secret", false},
        {"a trailing space is typed text too", "5EF50BDFAEBA5BE9DABDC9804099A663", "secret ", false},
        {"empty typed text", "5EF50BDFAEBA5BE9DABDC9804099A663", "", false},
        {"nothing stored", std::nullopt, "", false},
        {"stored empty: no password", "", "", false},
        {"the empty password", "D495655882F9D46F63A4F23FEACB0C09", "", true},
        {"non-ASCII by its UTF-8 bytes", "7F33BB4EB509417D1600A945C1F4DF0E", "\xE3\x83\x91\xE3\x82\xB9", true},
        {"a digest written in lower case is not ours", "5eb65d433a752f20d1da4eb86c784c8a", "secret", false},
    };
    for (const Case& c : cases) {
        // Writing nullopt removes the key, as if it had never been set.
        Preferences::setString("folder_password", c.stored);
        EXPECT_EQ(SecurityManager::isEqualToPassword("folder_password", c.typed), c.equal) << c.name;
        // hasFolderPassword always reads folder_password and is true only for a non-empty stored
        // value.
        EXPECT_EQ(SecurityManager::hasFolderPassword(), c.stored && !c.stored->empty()) << c.name;
    }
}

// Only the digest reaches the settings, and only under the key passed; 169 shows another key is
// untouched.
TEST_F(SecurityManagerTest, SetPasswordStoresTheDigestOnly) {
    SecurityManager::setPassword("startup_password", "1234");
    EXPECT_EQ(Preferences::getString("startup_password"), "817DBB620833CA83C7E023DD08E9D302");
    EXPECT_TRUE(SecurityManager::isEqualToPassword("startup_password", "1234"));
    EXPECT_FALSE(SecurityManager::isEqualToPassword("folder_password", "1234"));
    // Written out: a fresh read of the settings file sees it.
    fnd::UserDefaults::standard().resetForTesting();
    Preferences::reloadDefaultValues();
    EXPECT_EQ(Preferences::getString("startup_password"), "817DBB620833CA83C7E023DD08E9D302");
}

TEST_F(SecurityManagerTest, UnlockingAFolderOpensEverythingBelowItForTheRun) {
    SecurityManager::setPassword(SecurityManager::kFolderPasswordKey, "sesame");
    const std::string secret = lockedFolder("Secret");
    std::filesystem::create_directories(docs("Secret/Deeper"));

    // Not locked: at once, no prompt.
    SecurityManager::requireAccessingAtPath(docs("book.pdf"), onPath(), std::string("a"));
    // A path outside every lock is answered at once, with 0 and no prompt.
    EXPECT_EQ(heard, (std::vector<std::string>{docs("book.pdf") + " 0 a"}));
    EXPECT_TRUE(prompts.shown.empty());

    SecurityManager::requireAccessingAtPath(secret, onPath(), std::string("b"));
    ASSERT_EQ(prompts.open().size(), 1u);
    EXPECT_EQ(prompts.shown[0]->request.title, "Enter folder password");
    EXPECT_EQ(prompts.shown[0]->request.passwordPrefKey, "folder_password");
    EXPECT_EQ(prompts.shown[0]->request.identifier, "EnterFolderPasswordForPath");
    // The callback waits for the prompt's answer; until then only the earlier answer is in heard.
    EXPECT_EQ(heard.size(), 1u) << "nothing heard before the answer";
    // The right password answers 0, adds the folder to the allowed list and raises no alert.
    prompts.shown[0]->type("sesame");
    EXPECT_EQ(heard.back(), secret + " 0 b");
    EXPECT_FALSE(ui::AlertView::frontAlert());

    // Everything below is open now, without a prompt, also in a list.
    std::vector<std::string> listHeard;
    // One unlocked path and one never-locked path need no prompt, so the list gets a single
    // callback with 0.
    SecurityManager::requireAccessingForPathList(
        {docs("Secret/Deeper/x.cbz"), docs("Other.pdf")},
        [&](const std::vector<std::string>& paths, int result, const std::any&) {
            listHeard.push_back(std::to_string(paths.size()) + " " + std::to_string(result));
        });
    EXPECT_EQ(listHeard, (std::vector<std::string>{"2 0"}));
    EXPECT_EQ(prompts.shown.size(), 1u);

    // Forgotten when the password time has run out.
    SecurityManager::clearAllowedPathList();
    // clearAllowedPathList is what runs out the password time; after it, the folder must be asked
    // for again.
    EXPECT_FALSE(SecurityManager::defaultManager().isAllowedPath(docs("Secret/Deeper")));
}

TEST_F(SecurityManagerTest, AnswersReachTheCallerOnceWithTheirResult) {
    SecurityManager::setPassword(SecurityManager::kFolderPasswordKey, "sesame");
    const std::string secret = lockedFolder("Secret");
    struct Case {
        const char* name;
        std::function<void(kvtest::FakePrompts::Prompt&)> answer;
        int result;
        bool wrongPasswordAlert;
        bool unlocked;
    };
    const Case cases[] = {
        {"right", [](auto& p) { p.type("sesame"); }, 0, false, true},
        {"wrong", [](auto& p) { p.type("Sesame"); }, 1, true, false},
        {"cancel", [](auto& p) { p.cancel(); }, 2, false, false},
        {"resign active",
         [](auto&) { fnd::NotificationCenter::defaultCenter().post(ui::kApplicationWillResignActiveNotification); }, 2,
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the list makes every case prompt afresh instead of passing as already unlocked.
        SecurityManager::clearAllowedPathList();
        heard.clear();
        SecurityManager::requireAccessingAtPath(secret + "/book.pdf", onPath(), std::string("o"));
        ASSERT_EQ(prompts.open().size(), 1u);
        c.answer(*prompts.open()[0]);
        // Every answer reaches the caller exactly once, with the request's own object. Resigning
        // active counts as a cancel (2).
        EXPECT_EQ(heard, (std::vector<std::string>{secret + "/book.pdf " + std::to_string(c.result) + " o"}));
        auto alert = ui::AlertView::frontAlert();
        // Only a wrong password raises the alert; cancelling in either way stays silent.
        EXPECT_EQ(bool(alert), c.wrongPasswordAlert);
        if (alert) {
            EXPECT_EQ(alert->title(), "Error");
            EXPECT_EQ(alert->message(), "Wrong password entered.");
        }
        ui::AlertView::dismissAll();
        EXPECT_EQ(SecurityManager::defaultManager().isAllowedPath(secret + "/book.pdf"), c.unlocked);
        EXPECT_TRUE(prompts.open().empty());
        // After any answer no prompt is left open, and the manager has let go of its prompt view.
        EXPECT_FALSE(SecurityManager::defaultManager().passwordPromptView());
    }
}

// A request made while another waits answers the pending one at once with 2 and closes its prompt.
// The newer request then gets the next prompt.
TEST_F(SecurityManagerTest, ASecondRequestAnswersThePendingOneAsCancelled) {
    SecurityManager::setPassword(SecurityManager::kFolderPasswordKey, "sesame");
    const std::string a = lockedFolder("A"), b = lockedFolder("B");
    SecurityManager::requireAccessingAtPath(a, onPath(), std::string("first"));
    SecurityManager::requireAccessingAtPath(b, onPath(), std::string("second"));
    EXPECT_EQ(heard, (std::vector<std::string>{a + " 2 first"}));
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_FALSE(prompts.shown[0]->open) << "the first prompt was closed";
    prompts.shown[1]->type("sesame");
    EXPECT_EQ(heard, (std::vector<std::string>{a + " 2 first", b + " 0 second"}));
    // The cancelled folder stays locked even though the second prompt was answered correctly.
    EXPECT_FALSE(SecurityManager::defaultManager().isAllowedPath(a));
    EXPECT_TRUE(SecurityManager::defaultManager().isAllowedPath(b));
}

// With no folder password stored, all three request forms answer 0 at once and show no prompt,
// even for a locked folder.
TEST_F(SecurityManagerTest, WithoutAFolderPasswordNothingIsAsked) {
    const std::string secret = lockedFolder("Secret");
    std::vector<int> results;
    SecurityManager::requireAccessingAtPath(secret, [&](const std::string&, int r, const std::any&) { results.push_back(r); });
    SecurityManager::requireAccessingForPathList({secret}, [&](const std::vector<std::string>&, int r, const std::any&) {
        results.push_back(r);
    });
    SecurityManager::requireFolderPasswordWithTarget([&](int r, const std::any&) { results.push_back(r); });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(prompts.shown.empty());

    // With one set, the folder password alone is asked under its own identifier.
    SecurityManager::setPassword(SecurityManager::kFolderPasswordKey, "sesame");
    // Asking for the folder password itself uses "EnterFolderPassword", not the per-path
    // identifier.
    SecurityManager::requireFolderPasswordWithTarget([&](int r, const std::any&) { results.push_back(r); });
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0]->request.identifier, "EnterFolderPassword");
    prompts.shown[0]->type("sesame");
    EXPECT_EQ(results.back(), 0);
    // Confirming the password alone adds no path to the allowed list.
    EXPECT_FALSE(SecurityManager::defaultManager().isAllowedPath(secret)) << "confirming unlocks no folder";
}

// With no presenter set, nothing can be drawn, so the request ends as cancelled (2). The callback
// is still never made from inside the request.
TEST_F(SecurityManagerTest, WithNoPromptToDrawEveryRequestEndsCancelled) {
    korvane::setPasswordPromptPresenter(nullptr);
    SecurityManager::setPassword(SecurityManager::kFolderPasswordKey, "sesame");
    const std::string secret = lockedFolder("Secret");
    SecurityManager::requireAccessingAtPath(secret, onPath(), std::string("x"));
    EXPECT_TRUE(heard.empty()) << "never from inside the request";
    // The deferred answer is only delivered once the host loop runs.
    host.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string>{secret + " 2 x"}));
    EXPECT_FALSE(SecurityManager::defaultManager().isAllowedPath(secret));
}

}  // namespace
