// Clearing every cache from the cache page: the confirmation, the waiting popup, the end of the
// clearing, and Cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "dialogs/ProgressPopupView.h"
#include "engine/ImageCacheManager.h"
#include "fnd/NotificationCenter.h"
#include "settings/SettingsCacheViewController.h"
#include "settings/SettingsConnections.h"
#include "settings/SettingsScreenSupport.h"
#include "support/TestSupport.h"

using korvane::ImageCacheManager;
using korvane::Preferences;
namespace fs = std::filesystem;

namespace {

class CachePage : public settingstest::SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        auto& c = korvane::SettingsConnections::shared();
        c.startAutoGenerationCache = [this] { shelf.push_back("start"); };
        c.stopAutoGenerationCache = [this] { shelf.push_back("stop"); };
        token = fnd::NotificationCenter::defaultCenter().addObserver(
            "NotificationUpdatedContentsFiles", nullptr, [this](const fnd::Notification&) { ++listsReloaded; });
        for (const char* name : {"a", "b", "c"}) kvtest::writeFile(caches() / name / "page.jpg", "jpeg");
        kvtest::writeFile(caches() / ".dcm" / "fi" / "favicon", "ico");
        page = show(std::make_shared<korvane::SettingsCacheViewController>());
    }
    void TearDown() override {
        ImageCacheManager::defaultManager().setEntryHookForTesting(nullptr);
        ImageCacheManager::defaultManager().waitForClearsForTesting(kvtest::kHangSeconds);
        fnd::NotificationCenter::defaultCenter().removeObserver(token);
        korvane::SettingsConnections::shared() = {};
        page.reset();
        SettingsScreenTest::TearDown();
    }
    fs::path caches() const { return home.path() / "Library" / "Caches"; }
    // Confirms "Clear" on the page.
    void clear() {
        tapRow(*page->tableView(), 2, 0);
        EXPECT_EQ(settingstest::alertText(),
                  "Clear Cache / Are you sure you want to clear all caches? This action will remove all images "
                  "caches, and it will take several minutes to clear all of them.");
        EXPECT_EQ(ui::AlertView::frontAlert()->buttonTitleAtIndex(0), "Clear");
        answerAlert(0);
    }

    std::shared_ptr<korvane::SettingsCacheViewController> page;
    std::vector<std::string> shelf;
    int listsReloaded = 0;
    fnd::NotificationCenter::Token token = 0;
};

TEST_F(CachePage, ClearingRunsBehindThePopupUntilDone) {
    // Declining leaves everything.
    tapRow(*page->tableView(), 2, 0);
    answerAlert(1);
    EXPECT_FALSE(page->progressPopupView());
    EXPECT_TRUE(fs::exists(caches() / "a"));

    // The clearing thread waits at its first entry until the popup has been looked at: a fast
    // clearing could otherwise end, and take the popup down, before the first look.
    std::promise<void> looked;
    auto lookedAt = looked.get_future().share();
    ImageCacheManager::defaultManager().setEntryHookForTesting(
        [lookedAt](int, const std::string&) { lookedAt.wait_for(kvtest::kHangBound); });
    clear();
    ASSERT_TRUE(page->progressPopupView());
    EXPECT_EQ(page->progressPopupView()->titleLabel()->text(), "Clearing Cache...");
    EXPECT_EQ(shelf, (std::vector<std::string>{"stop"}));
    EXPECT_FALSE(fs::exists(caches() / ".dcm" / "fi"));  // the download cache goes at once
    looked.set_value();
    ASSERT_TRUE(ImageCacheManager::defaultManager().waitForClearsForTesting(kvtest::kHangSeconds));
    host().runUntilIdle();  // the end is told on the main thread
    EXPECT_FALSE(page->progressPopupView());
    EXPECT_FALSE(page->isClearing());
    EXPECT_EQ(listsReloaded, 1);
    EXPECT_EQ(shelf, (std::vector<std::string>{"stop", "start"}));
    for (const char* name : {"a", "b", "c"}) EXPECT_FALSE(fs::exists(caches() / name)) << name;
}

// Cancel stops the clearing where it is; the end is handled once.
TEST_F(CachePage, CancelStopsTheClearing) {
    std::promise<void> reached, released;
    auto releasedFuture = released.get_future().share();
    bool once = false;
    ImageCacheManager::defaultManager().setEntryHookForTesting([&, releasedFuture](int index, const std::string&) {
        if (index != 1 || once) return;
        once = true;
        reached.set_value();
        releasedFuture.wait();
    });
    clear();
    reached.get_future().wait();  // the clearing thread stands before its second entry
    ASSERT_TRUE(page->progressPopupView());
    tapView(*page->progressPopupView()->cancelButton());
    released.set_value();
    ASSERT_TRUE(ImageCacheManager::defaultManager().waitForClearsForTesting(kvtest::kHangSeconds));
    host().runUntilIdle();
    EXPECT_FALSE(page->progressPopupView());
    EXPECT_EQ(listsReloaded, 1);
    EXPECT_EQ(shelf, (std::vector<std::string>{"stop", "start"}));
    // The first entry (".dcm", emptied already) went; the rest stayed.
    EXPECT_TRUE(fs::exists(caches() / "b"));
    EXPECT_TRUE(fs::exists(caches() / "c"));
}

TEST_F(CachePage, AutoGenerationStartsAndStopsTheShelf) {
    auto control = page->switchAutoGeneration();
    ASSERT_TRUE(control);
    settingstest::flip(*control);
    settingstest::flip(*control);
    EXPECT_EQ(shelf, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(Preferences::getBool("auto_generation_cache"));
    // The text-cache and progress switches only store.
    settingstest::flip(*page->switchAutoGenTextCache());
    settingstest::flip(*page->switchShowProgress());
    EXPECT_EQ(shelf.size(), 2u);
}

}  // namespace
