// A folder's information sheet and its header: what they show for each kind of folder, the lock
// switch that needs the folder password both ways, the expansion switch, and clearing the
// folder's caches with its progress popup, its Cancel and what it leaves alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "core/ContentInfo.h"
#include "core/FileUtil.h"
#include "core/FolderProperty.h"
#include "core/PasswordPromptFake.h"
#include "core/Preferences.h"
#include "core/RecentsData.h"
#include "core/SaveFailures.h"
#include "core/SecurityManager.h"
#include "dialogs/ProgressPopupView.h"
#include "engine/ImageCacheManager.h"
#include "fnd/Files.h"
#include "fnd/PropertyList.h"
#include "online/DownloadContent.h"
#include "shelf/BookshelfInfoView.h"
#include "shelf/BookshelfInfoViewController.h"
#include "shelf/CoverImageView.h"
#include "shelf/RecentBooksViewController.h"
#include "shelf/ShelfScreenSupport.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"

namespace fs = std::filesystem;
using gfx::Point;
using gfx::Rect;
using korvane::BookshelfInfoView;
using korvane::BookshelfInfoViewController;

namespace {

struct SheetDelegate : korvane::BookshelfInfoViewDelegate {
    int updates = 0, reloads = 0;
    void bookshelfInfoViewRequireUpdate(BookshelfInfoViewController&) override { ++updates; }
    void bookshelfInfoViewRequireReload(BookshelfInfoViewController&) override { ++reloads; }
};

// The first text a view shows, depth first.
std::string textOf(const ui::View& v) {
    if (auto* label = dynamic_cast<const ui::Label*>(&v); label && !label->text().empty()) return label->text();
    for (const auto& sub : v.subviews())
        if (auto text = textOf(*sub); !text.empty()) return text;
    return {};
}

class BookshelfInfoTest : public shelftest::ShelfTest {
protected:
    void SetUp() override {
        ShelfTest::SetUp();
        start({}, true);
        korvane::SecurityManager::clearAllowedPathList();
    }
    void TearDown() override {
        ui::AlertView::dismissAll();
        if (window) window->setRootViewController(nullptr);
        navigation.reset();
        sheet.reset();
        korvane::ImageCacheManager::defaultManager().setEntryHookForTesting(nullptr);
        korvane::ImageCacheManager::defaultManager().waitForClearsForTesting(kvtest::kHangSeconds);
        host->runUntilIdle();
        ShelfTest::TearDown();
    }
    void show(const std::string& folder) {
        sheet = std::make_shared<BookshelfInfoViewController>(folder, &delegate);
        navigation = std::make_shared<ui::NavigationController>(sheet);
        window->setRootViewController(navigation.get());
        host->advance(1);
    }
    std::vector<std::string> rowTitles() {
        std::vector<std::string> titles;
        auto& table = *sheet->tableView();
        for (int s = 0; s < sheet->numberOfSectionsInTableView(table); ++s)
            titles.push_back(textOf(*sheet->cellForRowAtIndexPath(table, ui::IndexPath::forRow(0, s))));
        return titles;
    }
    void tap(const ui::View& v) {
        host->tap(v.convertPointTo(Point(v.bounds().midX(), v.bounds().midY()), nullptr));
        host->advance(0.5);
    }
    std::string alertTitle() {
        auto alert = ui::AlertView::frontAlert();
        return alert ? alert->title() : std::string();
    }
    std::string bindToCloud(const std::string& name) {
        fs::create_directories(docs(name));
        korvane::FolderProperty property(docs(name));
        fnd::Dictionary settings;
        settings["type"] = fnd::Value(std::string("cloud"));
        property.setNetworkSettings(settings);
        EXPECT_TRUE(property.save());
        return docs(name);
    }

    // The library's writes refused for lack of room while `refusing` holds; the hook, and the
    // retries it left waiting for this test's home, go with the test, also when an assertion
    // ends it early.
    struct RefusedLibrary {
        std::atomic<bool> refusing;
        RefusedLibrary(std::string library, bool refuse) : refusing(refuse) {
            fnd::setWriteFailureForTesting([this, library = std::move(library)](const std::string& path) {
                return refusing && path.rfind(library, 0) == 0 ? ENOSPC : 0;
            });
        }
        ~RefusedLibrary() {
            fnd::setWriteFailureForTesting(nullptr);
            korvane::SaveFailures::resetForTesting();
        }
        RefusedLibrary(const RefusedLibrary&) = delete;
        RefusedLibrary& operator=(const RefusedLibrary&) = delete;
    };
    // Switches the folder's lock on through its sheet, typing the folder password asked.
    void lockThroughTheSheet(const std::string& folder, kvtest::FakePrompts& prompts) {
        show(folder);
        tap(*sheet->switchPasswordLock());
        ASSERT_EQ(prompts.open().size(), 1u);
        prompts.open()[0]->type("shelf key");
        host->advance(0.5);
    }

    SheetDelegate delegate;
    std::shared_ptr<BookshelfInfoViewController> sheet;
    std::shared_ptr<ui::NavigationController> navigation;
};

TEST_F(BookshelfInfoTest, TheHeaderShowsThePictureNameAndPathAndSizesItself) {
    // The library's top folder: its own name, "/" and the package's picture.
    auto root = std::make_shared<BookshelfInfoView>(Rect(0, 0, 320, 100), korvane::ContentInfo::initWithPath(docs()));
    EXPECT_EQ(root->titleLabel()->text(), "My Library");
    EXPECT_EQ(root->pathLabel()->text(), "/");
    EXPECT_EQ(root->pathHeader()->text(), "Path: ");
    EXPECT_EQ(root->modifiedHeader()->text(), "Modified: ");
    EXPECT_FALSE(root->modifiedLabel()->text().empty());
    EXPECT_EQ(root->imageView()->frame(), Rect(10, 10, 100, 100));
    ASSERT_TRUE(root->imageView()->image());
    EXPECT_EQ(root->imageView()->image()->size(), gfx::Size(86, 100));
    EXPECT_EQ(root->titleLabel()->frame().origin, Point(110, 50));
    EXPECT_EQ(root->pathHeader()->frame().minY(), 120) << "below the picture";
    EXPECT_EQ(root->pathLabel()->frame(), Rect(110, 120, 194, root->pathLabel()->frame().size.height));
    EXPECT_EQ(root->modifiedHeader()->frame().minY(), root->pathLabel()->frame().maxY());
    const double line = gfx::measureLine("0", gfx::Font::systemFont(15)).height;
    EXPECT_EQ(root->frame().size.height, root->modifiedLabel()->frame().maxY() + line);
    // The file and sub-folder counts are made but not shown.
    EXPECT_FALSE(root->filesLabel()->superview());
    EXPECT_FALSE(root->foldersLabel()->superview());

    // A folder with a shelf picture of its own, a long name and a deep path.
    const std::string longName = "The Complete And Collected Adventures Of A Folder With A Long Name";
    std::string deep = "Shelf";
    for (int i = 0; i < 8; ++i) deep += "/Deeper and deeper " + std::to_string(i);
    deep += "/" + longName;
    fs::create_directories(docs(deep));
    const auto picture = gfx::Image::filled(43, 50, 0xff102030u);
    kvtest::writeFile(home / "Library/Caches" / deep / "bookshelf_icon.png",
                      std::string(reinterpret_cast<const char*>(picture->encodePNG().data()), picture->encodePNG().size()));
    auto folder = std::make_shared<BookshelfInfoView>(Rect(0, 0, 320, 100), korvane::ContentInfo::initWithPath(docs(deep)));
    EXPECT_EQ(folder->imageView()->image()->size(), gfx::Size(43, 50));
    EXPECT_EQ(folder->pathLabel()->text(), "/" + deep);
    const Rect name = folder->titleLabel()->frame();
    EXPECT_GT(name.size.height, line * 1.5) << "two lines";
    EXPECT_EQ(folder->pathHeader()->frame().minY(), std::max(110.0, name.maxY()) + 10);
    EXPECT_GT(folder->pathLabel()->frame().size.height, line * 3) << "the path wraps";
    EXPECT_EQ(folder->frame().size.height, folder->modifiedLabel()->frame().maxY() + line);
}

// Three sections for a plain folder and a folder inside an online bookshelf, four with the Cloud
// row for the bookshelf's top folder; the library's top folder and its Inbox cannot be locked.
TEST_F(BookshelfInfoTest, TheRowsFollowTheKindOfFolder) {
    fs::create_directories(docs("Comics"));
    fs::create_directories(docs("Inbox"));
    bindToCloud("Cloud");
    fs::create_directories(docs("Cloud/Inside"));
    struct Case {
        std::string folder;
        std::vector<std::string> rows;
        bool lockable;
    };
    const std::vector<std::string> three = {"Password Lock", "Expand Subfolders", "Clear Cache"};
    for (const Case& c : {Case{docs("Comics"), three, true},
                          Case{docs("Cloud"), {"Cloud Settings", "Password Lock", "Expand Subfolders", "Clear Cache"}, true},
                          Case{docs("Cloud/Inside"), three, true}, Case{docs(), three, false},
                          Case{docs("Inbox"), three, false}}) {
        SCOPED_TRACE(c.folder);
        show(c.folder);
        EXPECT_EQ(sheet->title(), "Info");
        EXPECT_EQ(rowTitles(), c.rows);
        const int lockSection = c.rows.size() == 4 ? 1 : 0;
        auto& table = *sheet->tableView();
        sheet->cellForRowAtIndexPath(table, ui::IndexPath::forRow(0, lockSection));
        EXPECT_EQ(sheet->switchPasswordLock()->isEnabled(), c.lockable);
        EXPECT_EQ(sheet->titleForFooterInSection(table, lockSection),
                  c.lockable ? std::nullopt : std::optional<std::string>("This folder cannot be locked."));
        EXPECT_EQ(sheet->titleForFooterInSection(table, lockSection + 1),
                  "Expands subfolders of this folder when open the bookshelf list.");
        EXPECT_EQ(sheet->heightForHeaderInSection(table, 0), sheet->infoView()->frame().size.height);
        EXPECT_EQ(sheet->heightForHeaderInSection(table, 1), 0.0);
    }
}

// Locking and unlocking both need the folder password; the switch goes back when it is not given.
TEST_F(BookshelfInfoTest, TheLockSwitchAsksForTheFolderPassword) {
    kvtest::FakePrompts prompts;
    fs::create_directories(docs("Comics"));
    show(docs("Comics"));
    auto locked = [&] { return korvane::FolderProperty(docs("Comics")).passwordLock(); };

    // No folder password set: an alert, the switch back off, nothing saved.
    tap(*sheet->switchPasswordLock());
    EXPECT_EQ(alertTitle(), "Please set a folder password");
    EXPECT_EQ(ui::AlertView::frontAlert()->message(),
              "You haven't set a folder password for accessing protected folders. Please set a folder password in "
              "Application Settings.");
    ui::AlertView::frontAlert()->pressButton(0);
    EXPECT_FALSE(sheet->switchPasswordLock()->isOn());
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_FALSE(locked());

    korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "shelf key");
    struct Step {
        const char* what;
        const char* typed;  // nullptr: cancelled
        bool lockedAfter;
        const char* alert;
    };
    for (const Step& s : {Step{"wrong", "shelf keys", false, "Error"}, Step{"right", "shelf key", true, nullptr},
                          Step{"cancelled unlock", nullptr, true, nullptr}, Step{"wrong unlock", "nope", true, "Error"},
                          Step{"right unlock", "shelf key", false, nullptr}}) {
        SCOPED_TRACE(s.what);
        const int updates = delegate.updates;
        tap(*sheet->switchPasswordLock());
        ASSERT_EQ(prompts.open().size(), 1u);
        EXPECT_EQ(prompts.open()[0]->request.title, "Enter folder password");
        EXPECT_EQ(prompts.open()[0]->request.identifier, "EnterFolderPassword");
        if (s.typed)
            prompts.open()[0]->type(s.typed);
        else
            prompts.open()[0]->cancel();
        host->advance(0.5);
        EXPECT_EQ(locked(), s.lockedAfter);
        EXPECT_EQ(sheet->switchPasswordLock()->isOn(), s.lockedAfter);
        if (s.alert) {
            EXPECT_EQ(alertTitle(), s.alert);
            EXPECT_EQ(ui::AlertView::frontAlert()->message(), "Wrong password entered.");
            ui::AlertView::frontAlert()->pressButton(0);
        } else {
            EXPECT_EQ(alertTitle(), "");
        }
        EXPECT_EQ(delegate.updates, updates + (s.typed && !s.alert ? 1 : 0)) << "the tree redraws the row";
    }
    // Expanding needs no password and is saved at once.
    const bool expanded = sheet->switchExpandTree()->isOn();
    tap(*sheet->switchExpandTree());
    EXPECT_TRUE(prompts.open().empty());
    EXPECT_EQ(korvane::FolderProperty(docs("Comics")).expandSubfolders(), !expanded);
}

// The lock switched on while the disk refuses the folder's settings, the sheet shown again and
// the expansion switched there (refused too): the sheet shows the folder locked meanwhile, and
// once the disk has room both settings are on it, the lock not dropped by the later save.
TEST_F(BookshelfInfoTest, ALockTheDiskRefusedIsKeptByALaterSettingOfTheFolder) {
    kvtest::FakePrompts prompts;
    korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "shelf key");
    fs::create_directories(docs("Comics"));
    RefusedLibrary library((home / "Library").string(), true);

    ASSERT_NO_FATAL_FAILURE(lockThroughTheSheet(docs("Comics"), prompts));
    ASSERT_FALSE(fs::exists(*korvane::FolderProperty::propertyFilePath(docs("Comics")))) << "the disk took the lock";

    show(docs("Comics"));
    EXPECT_TRUE(sheet->switchPasswordLock()->isOn()) << "the sheet shown again has the disk's older settings";
    const bool expanded = sheet->switchExpandTree()->isOn();
    tap(*sheet->switchExpandTree());
    EXPECT_TRUE(prompts.open().empty());

    library.refusing = false;
    host->advance(korvane::SaveFailures::kRetryDelay + 1);
    host->runUntilIdle();
    const auto onDisk = fnd::readPropertyListFile(*korvane::FolderProperty::propertyFilePath(docs("Comics")));
    ASSERT_TRUE(onDisk && onDisk->isDictionary());
    EXPECT_TRUE((*onDisk)["passwordLock"].toBool()) << "the later save dropped the refused lock";
    EXPECT_EQ((*onDisk)["expandSubfolders"].toBool(), !expanded);
}

// The lock switched on for a folder without settings on disk yet, then the history shown: a book
// of the folder is not listed, whether the lock landed or waits for the disk to take it.
TEST_F(BookshelfInfoTest, TheHistoryLeavesOutTheBooksOfAFolderWhoseLockWaits) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the lock refused" : "the lock landed");
        kvtest::FakePrompts prompts;
        const std::string name = refused ? "Waiting" : "Landed";
        korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "shelf key");
        fs::create_directories(docs(name));
        korvane::RecentsData::getDefaultRecentsData().addRecentData(
            korvane::RecentProperty::initWithPath("/" + name + "/a.pdf", 0, fnd::Date::now()));
        RefusedLibrary library((home / "Library").string(), refused);
        ASSERT_NO_FATAL_FAILURE(lockThroughTheSheet(docs(name), prompts));
        ui::AlertView::dismissAll();
        ASSERT_EQ(fs::exists(*korvane::FolderProperty::propertyFilePath(docs(name))), !refused);

        auto history = std::make_shared<korvane::RecentBooksViewController>(nullptr);
        auto nav = std::make_shared<ui::NavigationController>(history);
        window->setRootViewController(nav.get());
        host->advance(1);
        EXPECT_TRUE(korvane::RecentsData::getDefaultRecentsData().recents().empty())
            << "the history lists a book of the locked folder";
        window->setRootViewController(nullptr);
    }
}

// The lock switched on while the disk refuses it and the sheet shown again; then the folder
// renamed away (as an FTP client does), a retry with room drops the lock meant for it, and the
// folder renamed back: the expansion switched on that still-open sheet writes no lock.
TEST_F(BookshelfInfoTest, ALockDroppedWithItsFolderDoesNotComeBackFromAnOpenSheet) {
    kvtest::FakePrompts prompts;
    korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "shelf key");
    fs::create_directories(docs("Comics"));
    RefusedLibrary library((home / "Library").string(), true);
    ASSERT_NO_FATAL_FAILURE(lockThroughTheSheet(docs("Comics"), prompts));
    ui::AlertView::dismissAll();
    show(docs("Comics"));
    ASSERT_TRUE(sheet->switchPasswordLock()->isOn());

    ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(docs("Comics"), docs("Away")));
    library.refusing = false;
    host->advance(korvane::SaveFailures::kRetryDelay + 1);
    host->runUntilIdle();
    ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(docs("Away"), docs("Comics")));
    EXPECT_FALSE(korvane::SecurityManager::isSecurityLockedFolder(docs("Comics")));

    const bool expanded = sheet->switchExpandTree()->isOn();
    tap(*sheet->switchExpandTree());
    EXPECT_TRUE(prompts.open().empty());
    const auto onDisk = fnd::readPropertyListFile(*korvane::FolderProperty::propertyFilePath(docs("Comics")));
    ASSERT_TRUE(onDisk && onDisk->isDictionary());
    EXPECT_FALSE((*onDisk)["passwordLock"].toBool()) << "the dropped lock came back with the expansion";
    EXPECT_EQ((*onDisk)["expandSubfolders"].toBool(), !expanded);
    EXPECT_FALSE(korvane::SecurityManager::isSecurityLockedFolder(docs("Comics")));
}

// "Clear Cache" asks first, then clears the folder's page and text caches with the popup up and
// the background generation stopped; at the end the shelf hears of it and generation restarts.
TEST_F(BookshelfInfoTest, ClearingTheCacheOfAFolderLeavesOtherCachesAlone) {
    auto shelf = std::make_shared<korvane::BookshelfViewController>();  // the main screen, not shown
    fs::create_directories(docs("Comics"));
    const fs::path caches = home / "Library/Caches";
    for (const char* file : {"Comics/A.cbz/t.0", "Comics/A.cbz/f.3", "Comics/bookshelf_icon.png", "Other/B.pdf/t.0",
                             ".dcm/co/abc", "URLCache/entry", "Top.pdf/t.0"})
        kvtest::writeFile(caches / file, "x");
    int notified = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        korvane::DownloadContent::kNotificationUpdatedContentsFiles, nullptr, [&](const fnd::Notification& n) {
            if (n.userInfo.empty()) ++notified;
        });

    show(docs("Comics"));
    auto& table = *sheet->tableView();
    sheet->didSelectRowAtIndexPath(table, ui::IndexPath::forRow(0, 2));
    EXPECT_EQ(alertTitle(), "Clear Cache");
    EXPECT_EQ(ui::AlertView::frontAlert()->message(), "Are you sure you want to clear the cache of this folder?");
    EXPECT_EQ(ui::AlertView::frontAlert()->buttonTitles(), (std::vector<std::string>{"Clear", "Cancel"}));
    ui::AlertView::frontAlert()->pressButton(1);
    host->runUntilIdle();
    EXPECT_FALSE(sheet->progressPopupView()) << "Cancel clears nothing";
    EXPECT_TRUE(fs::exists(caches / "Comics/A.cbz/t.0"));

    sheet->onClearCache();
    ui::AlertView::frontAlert()->pressButton(0);
    ASSERT_TRUE(sheet->progressPopupView());
    EXPECT_FALSE(shelf->imageCacheGenerator()) << "generation stops while the caches go";
    ASSERT_TRUE(shelftest::runMainUntil([&] { return !sheet->progressPopupView(); }));
    EXPECT_FALSE(fs::exists(caches / "Comics/A.cbz"));
    EXPECT_FALSE(fs::exists(caches / "Comics/bookshelf_icon.png"));
    EXPECT_TRUE(fs::exists(caches / "Other/B.pdf/t.0"));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(shelf->imageCacheGenerator()) << "and starts again";

    // The library's top folder: every folder's caches, but not the download and URL caches.
    show(docs());
    sheet->clearCache();
    ASSERT_TRUE(shelftest::runMainUntil([&] { return !sheet->progressPopupView(); }));
    EXPECT_FALSE(fs::exists(caches / "Other"));
    EXPECT_FALSE(fs::exists(caches / "Top.pdf"));
    EXPECT_TRUE(fs::exists(caches / ".dcm/co/abc"));
    EXPECT_TRUE(fs::exists(caches / "URLCache/entry"));
    EXPECT_EQ(notified, 2);
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

// Cancel in the popup ends the clearing at once: what was deleted stays deleted, the rest stays,
// and the end runs once.
TEST_F(BookshelfInfoTest, CancelEndsTheClearingAtOnce) {
    const fs::path caches = home / "Library/Caches";
    fs::create_directories(docs("Comics"));
    for (const char* file : {"Comics/A.cbz/t.0", "Comics/B.cbz/t.0", "Comics/C.cbz/t.0"}) kvtest::writeFile(caches / file, "x");
    int notified = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        korvane::DownloadContent::kNotificationUpdatedContentsFiles, nullptr, [&](const fnd::Notification&) { ++notified; });
    // The clearing holds at its second entry until the test lets it go.
    std::atomic<bool> atSecond{false}, go{false};
    korvane::ImageCacheManager::defaultManager().setEntryHookForTesting([&](int index, const std::string&) {
        if (index != 1) return;
        atSecond = true;
        while (!go) std::this_thread::yield();
    });
    show(docs("Comics"));
    sheet->clearCache();
    ASSERT_TRUE(sheet->progressPopupView());
    ASSERT_TRUE(shelftest::runMainUntil([&] { return atSecond.load(); }));
    tap(*sheet->progressPopupView()->cancelButton());
    EXPECT_FALSE(sheet->progressPopupView());
    EXPECT_EQ(notified, 1);
    go = true;
    korvane::ImageCacheManager::defaultManager().waitForClearsForTesting(kvtest::kHangSeconds);
    host->runUntilIdle();
    EXPECT_EQ(notified, 1) << "ended once";
    EXPECT_FALSE(fs::exists(caches / "Comics/A.cbz"));
    EXPECT_TRUE(fs::exists(caches / "Comics/B.cbz/t.0"));
    EXPECT_TRUE(fs::exists(caches / "Comics/C.cbz/t.0"));
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
