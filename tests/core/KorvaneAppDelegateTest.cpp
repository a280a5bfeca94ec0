// The application's launch phases, its returns to the foreground and its resign-active, on a
// headless device with the manual clock.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/AppWindow.h"
#include "core/BookmarksData.h"
#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/CoreTestSupport.h"
#include "core/FileProperty.h"
#include "core/FileUtil.h"
#include "core/FolderProperty.h"
#include "core/IdlingWindow.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PasswordPromptFake.h"
#include "core/RecentsData.h"
#include "core/SaveFailures.h"
#include "core/SecurityLockedView.h"
#include "core/SecurityManager.h"
#include "core/StringUtils.h"
#include "core/ThemeManager.h"
#include "dialogs/PasswordPromptView.h"
#include "dialogs/TouchDetectionView.h"
#include "engine/ImageLoader.h"
#include "fnd/Files.h"
#include "reader/BookViewController.h"
#include "reader/NoteData.h"
#include "reader/NotePathObject.h"
#include "fnd/Bundle.h"
#include "fnd/Clock.h"
#include "fnd/RunLoop.h"
#include "fnd/UserDefaults.h"
#include "fnd/PropertyList.h"
#include "host/DocumentHandOver.h"
#include "host/HeadlessHost.h"
#include "online/Cloud/CloudSession.h"
#include "online/ContentsSource.h"
#include "online/OnlineTransferStarter.h"
#include "online/WebServicesViewController.h"
#include "settings/SettingsConnections.h"
#include "shelf/BookshelfViewController.h"
#include "shelf/ContentLayoutPageView.h"
#include "shelf/ContentLayoutView.h"
#include "shelf/ContentLayoutViewCell.h"
#include "shelf/CoverPreparer.h"
#include "shelf/FolderListDataSourceLocalFileSystem.h"
#include "shelf/FolderSelectorViewController.h"
#include "shelf/RecentBooksViewController.h"
#include "support/TestSupport.h"
#include "ui/BarButtonItem.h"
#include "ui/TableView.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/FrameClock.h"
#include "ui/Screen.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "online/TransferTestSupport.h"
#include "platform/ui/UiTestHelpers.h"

// Nonzero: link() fails with it, as on a file system without hard links (the program's own calls
// to it come here).
static std::atomic<int> linkRefusal{0};

extern "C" int link(const char* from, const char* to) noexcept {
    if (const int err = linkRefusal.load()) {
        errno = err;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}
#include "support/HttpTestServer.h"

namespace fs = std::filesystem;
using korvane::KorvaneAppDelegate;
using korvane::Preferences;
using korvane::SecurityManager;

namespace {

// The manual clock's time 0 as a date: "now" for the settings follows the device's clock.
constexpr double kClockEpoch = 700000000;
double clockDate() { return kClockEpoch + fnd::sharedClock()->now(); }

std::string md5Of(const std::string& text) { return korvane::getMD5(text); }

class AppStartTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        korvane::ImageLoader::resumeCreationMarkers();  // a process starts with them on
        device = std::make_unique<host::HeadlessHost>(deviceOptions());
        fnd::Bundle::setMainBundlePath((kvtest::binaryDir() / "bin" / "resources").string());
        // The shelf layout is chosen once for the device kind; an earlier test may have been a tablet.
        korvane::ThemeManager::resetForTesting();
        fnd::Date::setNowFunctionForTesting(&clockDate);
        KorvaneAppDelegate::setAnalyticsURLProvider([] { return std::optional<std::string>(); });
        korvane::WebServicesViewController::setWebsitesListDownloader(
            [this](const std::string&, const std::string& path) { websiteFetches.push_back(path); });
        KorvaneAppDelegate::setProcessExitHandler([this](int status) { exits.push_back(status); });
        KorvaneAppDelegate::setReaderOperations(
            {[this](korvane::BookshelfViewController* shelf, std::shared_ptr<korvane::ContentInfo> content) {
                 EXPECT_EQ(shelf, korvane::BookshelfViewController::get());
                 opened.push_back(content->path());
             },
             [this] { return readerOpen; },
             {},
             {}});
        korvane::ContentsManager::setContentsSourceMaker(korvane::ContentsSource::kTypeCloud, nullptr);
        korvane::ContentInfo::setTransferStarter(nullptr);
        SecurityManager::clearAllowedPathList();
        korvane::RecentsData::resetDefaultRecentsDataForTesting();
    }
    void TearDown() override {
        quit();
        SecurityManager::defaultManager().clearArguments();
        SecurityManager::clearAllowedPathList();
        KorvaneAppDelegate::setAnalyticsURLProvider(nullptr);
        KorvaneAppDelegate::setProcessExitHandler(nullptr);
        KorvaneAppDelegate::setReaderOperations({});
        korvane::WebServicesViewController::setWebsitesListDownloader(nullptr);
        korvane::ContentsManager::setContentsSourceMaker(korvane::ContentsSource::kTypeCloud, nullptr);
        korvane::ContentInfo::setTransferStarter(nullptr);
        korvane::CloudSession::setSharedSession(nullptr);
        korvane::ImageLoader::setCreationHookForTesting(nullptr);
        fnd::Date::setNowFunctionForTesting(nullptr);
        device.reset();
    }
    virtual host::HeadlessOptions deviceOptions() const { return {}; }

    ui::Application& app() { return ui::Application::shared(); }

    // A new process: the delegate made from the main interface file, then the launch and the
    // screen's first frame.
    void launch(const fnd::Dictionary& options = {}) {
        // A new process has seen no failed save: one another test left untold (a record write it
        // asked may still fail on the writer's thread) is not told here.
        EXPECT_TRUE(transfertest::runMainUntil([] { return korvane::FileProperty::pendingWrites() == 0; }));
        korvane::SaveFailures::resetForTesting();
        delegate = std::make_unique<KorvaneAppDelegate>();
        app().setDelegate(delegate.get());
        app().launch(options);
        device->runUntilIdle();
        frame();
        settleShelf();
    }
    // A frame of the screen, as the host makes them, without moving the clock.
    void frame() {
        ui::FrameClock::shared().frame(device->now());
        device->runUntilIdle();
    }
    // The covers on the shelf have arrived: no page is being made in the background (its crash
    // marker would be on disk meanwhile).
    void settleShelf() {
        if (!delegate || !delegate->mainViewController()) return;
        auto shelf = delegate->mainViewController()->contentLayoutView();
        transfertest::runMainUntil([&] {
            if (!shelf) return true;
            for (const auto& page : shelf->pages())
                if (page)
                    for (const auto& cell : page->cellHolders())
                        if (!cell->loaded()) return false;
            return true;
        });
        korvane::ImageLoader::waitForRunningCreation();
        device->runUntilIdle();
    }
    // The process ends; what it kept in memory goes with it.
    void quit() {
        if (!delegate) return;
        app().terminate();
        device->runUntilIdle();
        ui::AlertView::dismissAll();
        app().setDelegate(nullptr);
        delegate.reset();
        // Loads cancelled with the screens make nothing more; one under way ends first.
        korvane::ImageLoader::waitForRunningCreation();
        app().reset();
        SecurityManager::defaultManager().clearArguments();
        SecurityManager::clearAllowedPathList();
        // What it held in memory and had not written goes: its writes still to be tried again
        // and what they kept waiting, the settings, the history and the bookmarks. The next
        // process reads the disk.
        korvane::SaveFailures::resetForTesting();
        fnd::UserDefaults::standard().resetForTesting();
        Preferences::reloadDefaultValues();
        korvane::RecentsData::resetDefaultRecentsDataForTesting();
        korvane::BookmarksData::resetDefaultBookmarksDataForTesting();
        device->clock()->advance(1);  // the next process starts a little later
        korvane::ImageLoader::resumeCreationMarkers();  // and with crash markers on
    }
    void relaunch() {
        quit();
        launch();
    }
    // Time passes with the application away.
    void away(double seconds) {
        app().resignActive();
        device->clock()->advance(seconds);
        device->runUntilIdle();
        app().becomeActive();
        device->runUntilIdle();
    }

    // The books the shelf lists, as paths below Documents, in the order shown.
    std::vector<std::string> shelfPaths() const {
        std::vector<std::string> paths;
        for (const auto& entry : delegate->mainViewController()->sortedContents())
            paths.push_back(korvane::getPathRelativeToDocuments(entry->path()).value_or(entry->path()));
        return paths;
    }
    bool covered() const {
        return delegate && delegate->securityLockedView() && delegate->securityLockedView()->superview() == delegate->window().get();
    }
    std::string lockedFolder(const std::string& rel) {
        const std::string path = docs(rel);
        fs::create_directories(path);
        korvane::FolderProperty property(path);
        property.setPasswordLock(true);
        EXPECT_TRUE(property.save());
        return path;
    }
    static std::string alertTitle() {
        auto a = ui::AlertView::frontAlert();
        return a ? a->title() : std::string();
    }
    static void pressAlert(int index) {
        auto a = ui::AlertView::frontAlert();
        ASSERT_TRUE(a);
        a->pressButton(index);
    }
    // The history's tab tapped with these books in the history: the books its list holds then.
    std::vector<std::string> historyShownByItsTab(const std::vector<std::string>& books) {
        auto& history = korvane::RecentsData::getDefaultRecentsData();
        for (const std::string& book : books)
            history.addRecentData(korvane::RecentProperty::initWithPath(book, 0, fnd::Date::now()));
        auto* shelf = delegate->mainViewController().get();
        const ui::View& tab = *shelf->tabItems()[2]->customView();  // the history's, third on the bar
        const gfx::Rect r = tab.convertRectTo(tab.bounds(), nullptr);
        device->tap(gfx::Point(r.midX(), r.midY()));
        device->advance(1);
        auto* nav =
            dynamic_cast<ui::NavigationController*>(delegate->mainNavigationController()->modalViewController());
        EXPECT_TRUE(nav && dynamic_cast<korvane::RecentBooksViewController*>(nav->topViewController()));
        std::vector<std::string> listed;
        for (const auto& entry : history.recents()) listed.push_back(entry->path());
        return listed;
    }
    std::string bundleFile(const std::string& name) const {
        return kvtest::readFile(kvtest::binaryDir() / "bin" / "resources" / name);
    }

    std::unique_ptr<host::HeadlessHost> device;
    std::unique_ptr<KorvaneAppDelegate> delegate;
    kvtest::FakePrompts prompts;
    std::vector<std::string> websiteFetches;
    std::vector<int> exits;
    std::vector<std::string> opened;
    bool readerOpen = false;
};

TEST_F(AppStartTest, AFirstInstallCopiesTheStarterDocumentAndWritesTheVersionFiles) {
    kvtest::writeFile(home / "Documents/_KORVANE/left over.tmp", "scratch");
    launch();

    EXPECT_EQ(Preferences::getInteger("count_application_launched"), 1);
    EXPECT_EQ(Preferences::getInteger("app_version_ID"), 30002);
    EXPECT_EQ(Preferences::getInteger("showed_updates_version_id"), 30002);
    EXPECT_FALSE(Preferences::getBool("ftp_enabled"));
    const std::string starter = bundleFile("Getting Started.pdf");
    ASSERT_GT(starter.size(), 1000u);
    EXPECT_EQ(kvtest::readFile(home / "Documents/Getting Started.pdf"), starter);
    const std::pair<const char*, const char*> versions[] = {
        {"Library/CACHE_VERSION.txt", "1.4"},
        {"Library/PAGETEXT_CACHE_VERSION.txt", "1.1"},
        {"Library/PAGETEXTPROPERTY_CACHE_VERSION.txt", "1.0"},
        {"Library/ANNOTATION_CACHE_VERSION.txt", "1.1"},
    };
    for (const auto& [file, version] : versions) EXPECT_EQ(kvtest::readFile(home / file), version) << file;
    EXPECT_FALSE(fs::exists(home / "Documents/_KORVANE"));
    EXPECT_TRUE(fs::is_directory(home / "Library/Caches"));
    EXPECT_EQ(alertTitle(), "") << "no What's New on a first install";

    // The main screen: the idle-detecting window, key, with the library at its root.
    EXPECT_EQ(KorvaneAppDelegate::instance(), delegate.get());
    EXPECT_EQ(korvane::getAppWindow(), delegate->window());
    EXPECT_EQ(app().keyWindow(), delegate->window().get());
    EXPECT_DOUBLE_EQ(delegate->window()->idleTimeInterval(), 3.0);
    EXPECT_EQ(delegate->rootViewController()->topViewController(), delegate->mainViewController().get());
    EXPECT_EQ(shelfPaths(), (std::vector<std::string>{"/Getting Started.pdf"}));
    EXPECT_EQ(app().statusBarStyle(), ui::StatusBarStyle::BlackOpaque);
    EXPECT_FALSE(delegate->launchingPhase());
    EXPECT_EQ(delegate->enterForegroundPhase(), 3) << "the foreground phases ran to their end";
    EXPECT_FALSE(covered());

    // The wiring: Cloud session, the online folder source, transfers, the web-site list.
    EXPECT_TRUE(korvane::CloudSession::sharedSession());
    auto source = korvane::ContentsManager::makeContentsSource(korvane::ContentsSource::kTypeCloud);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->contentsSourceType(), korvane::ContentsSource::kTypeCloud);
    EXPECT_TRUE(std::dynamic_pointer_cast<korvane::OnlineTransferStarter>(korvane::ContentInfo::transferStarter()));
    EXPECT_EQ(websiteFetches, (std::vector<std::string>{home.str() + "/Library/Korvane/System/websites.xml"}));

    // The next launch counts on and copies nothing.
    relaunch();
    EXPECT_EQ(Preferences::getInteger("count_application_launched"), 2);
    EXPECT_FALSE(fs::exists(home / "Documents/Getting Started-1.pdf"));
    EXPECT_EQ(alertTitle(), "");
}

// An update shows what is new and brings the starter document back only where it is gone: a
// file under its name (the user's own edition, or the one an earlier version put) stays alone.
TEST_F(AppStartTest, AnUpdateShowsWhatsNewOnceAndBringsTheStarterDocumentBackOnlyWhereItIsGone) {
    Preferences::setInteger("count_application_launched", 6);
    Preferences::setInteger("app_version_ID", 30001);
    Preferences::setInteger("showed_updates_version_id", 30001);
    Preferences::synchronize();
    kvtest::writeFile(home / "Documents/Getting Started.pdf", "the user's own edition");
    kvtest::writeFile(home / "Library/CACHE_VERSION.txt", "1.3");
    kvtest::writeFile(home / "Library/PAGETEXT_CACHE_VERSION.txt", "1.5");
    launch();

    auto alert = ui::AlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "What's New");
    EXPECT_EQ(alert->message(), bundleFile("WhatsNew.txt"));
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"OK"}));
    EXPECT_EQ(kvtest::readFile(home / "Documents/Getting Started.pdf"), "the user's own edition");
    EXPECT_FALSE(fs::exists(home / "Documents/Getting Started-1.pdf")) << "no second starter document";
    EXPECT_EQ(kvtest::readFile(home / "Library/CACHE_VERSION.txt"), "1.4");
    EXPECT_EQ(kvtest::readFile(home / "Library/PAGETEXT_CACHE_VERSION.txt"), "1.5");
    EXPECT_EQ(Preferences::getInteger("app_version_ID"), 30002);
    pressAlert(0);

    relaunch();
    EXPECT_EQ(alertTitle(), "") << "once per version";
    EXPECT_FALSE(fs::exists(home / "Documents/Getting Started-1.pdf"));

    // The next update, after the user removed it: it comes back, once.
    fs::remove(home / "Documents/Getting Started.pdf");
    Preferences::setInteger("app_version_ID", 30001);
    Preferences::synchronize();
    relaunch();
    EXPECT_EQ(kvtest::readFile(home / "Documents/Getting Started.pdf"), bundleFile("Getting Started.pdf"));
    EXPECT_FALSE(fs::exists(home / "Documents/Getting Started-1.pdf"));
}

// The settings file damaged between two launches: it is kept whole beside itself, the launch
// says so once, the start-up lock stays on and the library gets no second starter document.
TEST_F(AppStartTest, DamagedSettingsAreKeptAsideAndTheNextLaunchIsNoFirstStart) {
    const fs::path plist = home / "Library/Preferences" / (std::string(fnd::UserDefaults::kDomainName) + ".plist");
    auto cut = [](const std::string& bytes, size_t n) { return bytes.substr(0, bytes.size() > n ? bytes.size() - n : 0); };
    auto asXML = [&] { return fnd::propertyListXML(*fnd::readPropertyListFile(plist.string())); };
    struct Case {
        const char* what;
        std::function<void()> damage;
        bool keptAside;
    };
    const Case cases[] = {
        {"cut short", [&] { kvtest::writeFile(plist, cut(kvtest::readFile(plist), 20)); }, true},
        {"random bytes", [&] { kvtest::writeFile(plist, "\x13\x9a\xfe plainly not settings \x01"); }, true},
        {"a list at the top", [&] { kvtest::writeFile(plist, fnd::propertyListXML(fnd::Value::makeArray({1, 2}))); }, true},
        {"empty", [&] { kvtest::writeFile(plist, ""); }, true},
        {"XML cut short", [&] { kvtest::writeFile(plist, cut(asXML(), 40)); }, true},
        {"a folder in its place", [&] { fs::remove(plist); fs::create_directories(plist / "x"); }, true},
        {"a pipe in its place", [&] { fs::remove(plist); ASSERT_EQ(::mkfifo(plist.c_str(), 0600), 0); }, true},
        // Read, but a value of the wrong type: the count reads 0, which is no first start either.
        {"the launch count a word",
         [&] {
             auto d = *fnd::readPropertyListFile(plist.string());
             d["count_application_launched"] = "many";
             ASSERT_TRUE(fnd::writePropertyListFile(plist.string(), d, fnd::PlistFormat::Binary));
         },
         false},
    };
    auto newProcessSettings = [] {
        fnd::UserDefaults::standard().resetForTesting();
        Preferences::reloadDefaultValues();
    };
    auto unlock = [&] {
        ASSERT_EQ(prompts.open().size(), 1u) << "the start-up password is asked";
        EXPECT_TRUE(covered());
        prompts.open()[0]->type("open sesame");
        EXPECT_FALSE(covered());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quit();
        for (const char* folder : {"Documents", "Library"}) {
            fs::remove_all(home / folder);
            fs::create_directories(home / folder);
        }
        newProcessSettings();
        korvane::resetCachedVersionDatesForTesting();
        Preferences::setBool("ask_startup_password", true);
        SecurityManager::setPassword("startup_password", "open sesame");
        Preferences::setInteger("tap_zones", 1);
        launch();
        unlock();
        quit();

        c.damage();
        std::error_code ec;
        const std::string damaged = fs::is_regular_file(plist, ec) ? kvtest::readFile(plist) : std::string();
        newProcessSettings();
        launch();
        const fs::path aside = plist.string() + ".damaged.1";
        if (c.keptAside) {
            ASSERT_TRUE(fs::exists(fs::symlink_status(aside)));
            if (fs::is_regular_file(aside, ec)) {
                EXPECT_EQ(kvtest::readFile(aside), damaged) << "kept whole";
            }
            ASSERT_EQ(alertTitle(), "Settings Reset");
            EXPECT_NE(ui::AlertView::frontAlert()->message().find(aside.string()), std::string::npos);
            pressAlert(0);
            EXPECT_EQ(Preferences::getInteger("tap_zones"), 2) << "the defaults answer";
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
            EXPECT_EQ(Preferences::getInteger("tap_zones"), 1);
        }
        EXPECT_EQ(alertTitle(), "") << "one alert, no What's New";
        unlock();
        EXPECT_EQ(shelfPaths(), (std::vector<std::string>{"/Getting Started.pdf"})) << "no second starter document";

        // The next launch reads the new file: nothing more to say, nothing more kept aside.
        quit();
        newProcessSettings();
        launch();
        EXPECT_EQ(alertTitle(), "");
        unlock();
        EXPECT_FALSE(fs::exists(fs::symlink_status(plist.string() + ".damaged.2")));
        EXPECT_EQ(shelfPaths(), (std::vector<std::string>{"/Getting Started.pdf"}));
    }
}

TEST_F(AppStartTest, CacheVersionFilesAreRewrittenOnlyWhenMissingOrOlder) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::string after;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "1.4"},       {"older", std::string("1.3"), "1.4"},
        {"same", std::string("1.4"), "1.4"},    {"newer", std::string("1.5"), "1.5"},
        {"with a newline", std::string("1.4\n"), "1.4\n"},
        {"not a number", std::string("new"), "1.4"},
        {"empty", std::string(""), "1.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home / "Library/deep/VERSION.txt";
        fs::remove_all(home / "Library/deep");
        if (c.stored) kvtest::writeFile(file, *c.stored);
        KorvaneAppDelegate::checkCacheVersionFile(file.string(), "1.4");
        EXPECT_EQ(kvtest::readFile(file), c.after);
    }
}

// Pages and covers may still be made in the background after the app has ended; the process
// exits under them, so they must leave no crash marker for the next launch to take for a crash.
TEST_F(AppStartTest, PagesMadeAfterTheEndLeaveNoCrashMarker) {
    const std::string book = docs("Late.cbz");
    kvtest::writeFile(book, "PK pages");
    // What is on disk while the page is being made: what a process ended there leaves behind.
    std::vector<std::string> seen;
    korvane::ImageLoader::setCreationHookForTesting([&](const std::string&, int) {
        const auto marker = korvane::ImageLoader::creationMarkerOnDisk();
        seen.push_back(marker ? marker->first : std::string());
    });
    launch();
    app().terminate();
    device->runUntilIdle();
    seen.clear();
    korvane::ImageLoader::initWithPath(book, 0, korvane::ImageLoader::kSizeFullPage)->createImage();
    EXPECT_EQ(seen, std::vector<std::string>{""});
    quit();

    // The next process marks its creations again.
    launch();
    seen.clear();
    korvane::ImageLoader::initWithPath(book, 0, korvane::ImageLoader::kSizeFullPage)->createImage();
    EXPECT_EQ(seen, std::vector<std::string>{book});
    EXPECT_EQ(Preferences::getString("pdf_path_in_process"), "") << "cleared when the page is made";
    korvane::ImageLoader::setCreationHookForTesting(nullptr);
    quit();
}

TEST_F(AppStartTest, APageCreationKilledMidwayOffersToMoveTheDocumentAside) {
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        int button;  // 0 "Yes", 1 "No"
        bool moved;
    };
    const Case cases[] = {{"yes", 0, true}, {"no", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "Documents");
        fs::remove_all(home / "Library/Korvane");
        fs::remove_all(home / "Library/Caches");
        const std::string book = docs("Comics/Big One.cbz");
        kvtest::writeFile(book, "PK pages");
        const std::string info = korvane::getContentsInfoPath("/Comics/Big One.cbz");
        const std::string cache = *korvane::getCacheDirectoryOfPath(book);
        kvtest::writeFile(fs::path(info) / "property.plist", "record");
        kvtest::writeFile(fs::path(cache) / "t.4", "page");

        // Another process dies while making page 5 of the book.
        EXPECT_EXIT(
            {
                korvane::ImageLoader::setCreationHookForTesting([](const std::string&, int) { std::raise(SIGKILL); });
                korvane::ImageLoader::initWithPath(book, 4, korvane::ImageLoader::kSizeFullPage)->createImage();
            },
            ::testing::KilledBySignal(SIGKILL), "");
        fnd::UserDefaults::standard().resetForTesting();
        Preferences::reloadDefaultValues();
        ASSERT_EQ(korvane::ImageLoader::creationMarkerOnDisk(), std::make_pair(book, 4));

        launch();
        auto alert = ui::AlertView::frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Not Enough Memory");
        EXPECT_EQ(alert->message(),
                  "There is not enough memory to open the file '/Comics/Big One.cbz' at page 5. Rebooting your device "
                  "might fix the memory problem. If this error occurs every time, move the file to the temporary "
                  "directory '#ERROR_FILES#' which isn't loaded by the cache generator. Do you want to move the file?");
        EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Yes", "No"}));
        EXPECT_EQ(alert->tag(), 1);
        EXPECT_EQ(KorvaneAppDelegate::instance(), nullptr) << "the main screen waits for the answer";
        EXPECT_TRUE(delegate->launchingPhase());

        alert->pressButton(c.button);
        device->runUntilIdle();
        settleShelf();
        const std::string aside = docs("#ERROR_FILES#/Big One.cbz");
        EXPECT_EQ(fs::exists(aside), c.moved);
        EXPECT_EQ(fs::exists(book), !c.moved);
        if (c.moved) {
            EXPECT_EQ(kvtest::readFile(fs::path(korvane::getContentsInfoPath("/#ERROR_FILES#/Big One.cbz")) /
                                       "property.plist"),
                      "record");
            EXPECT_EQ(kvtest::readFile(fs::path(*korvane::getCacheDirectoryOfPath(aside)) / "t.4"), "page");
            EXPECT_FALSE(fs::exists(info));
            EXPECT_FALSE(fs::exists(cache));
        }
        fnd::UserDefaults stored(fnd::UserDefaults::standard().storagePath());
        EXPECT_EQ(stored.stringForKey("pdf_path_in_process"), "") << "cleared on disk on either answer";
        EXPECT_EQ(stored.integerForKey("pdf_page_in_process"), 0);
        EXPECT_FALSE(korvane::ImageLoader::creationMarkerOnDisk());
        EXPECT_EQ(KorvaneAppDelegate::instance(), delegate.get());
        EXPECT_EQ(app().keyWindow(), delegate->window().get());
        quit();
    }
}

TEST_F(AppStartTest, AnActivationDuringTheRecoveryAlertWaitsForTheMainScreen) {
    Preferences::setString("pdf_path_in_process", docs("gone.pdf"));
    Preferences::setBool("ask_startup_password", true);
    Preferences::setString("startup_password", md5Of("open"));
    launch();
    ASSERT_EQ(alertTitle(), "Not Enough Memory") << "a missing file still gets the alert";
    EXPECT_EQ(app().applicationState(), ui::ApplicationState::Active);
    EXPECT_TRUE(delegate->passedEnterForeground());
    EXPECT_TRUE(prompts.shown.empty());

    pressAlert(0);
    EXPECT_TRUE(prompts.shown.empty()) << "the phases start on the next turn";
    device->runUntilIdle();
    settleShelf();
    EXPECT_FALSE(fs::exists(docs("#ERROR_FILES#/gone.pdf")));
    EXPECT_EQ(Preferences::getString("pdf_path_in_process"), "");
    ASSERT_EQ(prompts.identifiers(), (std::vector<std::string>{"AskStartupPassword"}));
    EXPECT_TRUE(covered());
}

TEST_F(AppStartTest, TheStartupPasswordIsAskedOnlyAfterItsTimeHasRunOut) {
    Preferences::setBool("ask_startup_password", true);
    SecurityManager::setPassword("startup_password", "open sesame");
    Preferences::setInteger("password_expiration_time", 300);
    launch();
    // Never used before: asked at once, over a covered screen.
    ASSERT_EQ(prompts.open().size(), 1u);
    EXPECT_EQ(prompts.shown[0]->request.title, "Enter startup password");
    EXPECT_EQ(prompts.shown[0]->request.passwordPrefKey, "startup_password");
    EXPECT_TRUE(covered());
    prompts.shown[0]->type("open sesame");
    EXPECT_FALSE(covered());
    EXPECT_EQ(delegate->enterForegroundPhase(), 3);

    struct Case {
        const char* name;
        double away;
        bool clockBackwards;
        bool asked;
    };
    const Case cases[] = {
        {"200 seconds", 200, false, false},
        {"400 seconds", 400, false, true},
        {"a clock that went backwards", 10, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = prompts.shown.size();
        app().resignActive();
        EXPECT_TRUE(covered()) << "covered while away";
        if (c.clockBackwards) {
            Preferences::setDate("last_time_app_was_used", fnd::Date::now().addingTimeInterval(3600));
        }
        device->clock()->advance(c.away);
        app().becomeActive();
        device->runUntilIdle();
        EXPECT_EQ(prompts.shown.size(), before + (c.asked ? 1 : 0));
        EXPECT_EQ(covered(), c.asked);
        if (c.asked) prompts.shown.back()->type("open sesame");
        EXPECT_FALSE(covered());
    }
    EXPECT_TRUE(exits.empty());

    // With no time allowed, every return asks.
    Preferences::setInteger("password_expiration_time", 0);
    away(1);
    EXPECT_EQ(prompts.open().size(), 1u);
}

TEST_F(AppStartTest, AfterTheStartupPasswordTheOpenBooksFolderPasswordThenTheScreenUncovers) {
    Preferences::setBool("ask_startup_password", true);
    SecurityManager::setPassword("startup_password", "open sesame");
    SecurityManager::setPassword("folder_password", "folder key");
    lockedFolder("Secret");
    const std::string book = docs("Secret/Sub/book.cbz");
    kvtest::writeFile(book, "PK");
    Preferences::setString("file_path_opening", book);
    readerOpen = true;
    launch();

    ASSERT_EQ(prompts.identifiers(), (std::vector<std::string>{"AskStartupPassword"}));
    prompts.shown[0]->type("open sesame");
    ASSERT_EQ(prompts.identifiers(), (std::vector<std::string>{"AskStartupPassword", "EnterFolderPasswordForPath"}));
    EXPECT_EQ(prompts.shown[1]->request.title, "Enter folder password");
    EXPECT_TRUE(covered()) << "still covered while the folder password is asked";
    prompts.shown[1]->type("folder key");
    EXPECT_FALSE(covered());
    EXPECT_TRUE(SecurityManager::defaultManager().isAllowedPath(book));
    EXPECT_EQ(delegate->enterForegroundPhase(), 3);
    device->runUntilIdle();
    EXPECT_TRUE(opened.empty()) << "a book that is open is not opened again";
}

TEST_F(AppStartTest, AFolderPasswordNotGivenLeavesTheLockedFolder) {
    SecurityManager::setPassword("folder_password", "folder key");
    const std::string secret = lockedFolder("Secret");
    struct Case {
        const char* name;
        bool cancel;  // else a wrong password
    };
    const Case cases[] = {{"wrong password", false}, {"cancelled", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        delegate->mainViewController()->setCurrentDir(secret);
        away(1);
        ASSERT_EQ(prompts.open().size(), 1u);
        EXPECT_TRUE(covered());
        if (c.cancel) {
            prompts.open()[0]->cancel();
        } else {
            prompts.open()[0]->type("Folder key");
        }
        // The user hears "Wrong password entered." once either way, then the shelf leaves.
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Error");
        EXPECT_EQ(alerts[0]->message(), "Wrong password entered.");
        EXPECT_EQ(covered(), c.cancel) << "a cancel waits for the alert's OK";
        alerts[0]->pressButton(0);
        EXPECT_FALSE(covered());
        EXPECT_EQ(delegate->mainViewController()->getCurrentDir(), docs());
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        EXPECT_FALSE(SecurityManager::defaultManager().isAllowedPath(secret));
        quit();
    }

    // A lock with no folder password set opens without a prompt.
    Preferences::setString("folder_password", std::string());
    launch();
    delegate->mainViewController()->setCurrentDir(secret);
    const size_t before = prompts.shown.size();
    away(1);
    EXPECT_EQ(prompts.shown.size(), before);
    EXPECT_FALSE(covered());
    EXPECT_EQ(delegate->mainViewController()->getCurrentDir(), secret);
}

// A book of a locked folder is open when the app comes back: a wrong or cancelled folder
// password closes the reader (its state saved by its close) and shows the library's root.
TEST_F(AppStartTest, AFolderPasswordNotGivenClosesTheOpenBook) {
    SecurityManager::setPassword("folder_password", "folder key");
    const std::string secret = lockedFolder("Secret");
    const std::string book = docs("Secret/book.cbz");
    kvtest::writeFile(book, "PK");
    int closes = 0;
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "wrong password");
        launch();
        KorvaneAppDelegate::setReaderOperations({[this](korvane::BookshelfViewController*,
                                                        std::shared_ptr<korvane::ContentInfo> content) {
                                                     opened.push_back(content->path());
                                                     readerOpen = true;
                                                 },
                                                 [this] { return readerOpen; },
                                                 {},
                                                 [this, &closes] {
                                                     ++closes;
                                                     readerOpen = false;
                                                 }});
        delegate->mainViewController()->setCurrentDir(secret);
        KorvaneAppDelegate::openContent(delegate->mainViewController().get(), korvane::ContentInfo::initWithPath(book));
        ASSERT_EQ(prompts.open().size(), 1u);
        prompts.open()[0]->type("folder key");
        device->runUntilIdle();
        ASSERT_TRUE(readerOpen);
        Preferences::setString("file_path_opening", book);
        const int before = closes;
        away(1);
        ASSERT_EQ(prompts.open().size(), 1u);
        if (cancel)
            prompts.open()[0]->cancel();
        else
            prompts.open()[0]->type("not the key");
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        alerts[0]->pressButton(0);
        device->runUntilIdle();
        EXPECT_EQ(closes, before + 1) << "the reader closed";
        EXPECT_FALSE(readerOpen);
        EXPECT_EQ(delegate->mainViewController()->getCurrentDir(), docs());
        EXPECT_FALSE(covered());
        EXPECT_FALSE(SecurityManager::defaultManager().isAllowedPath(book));
        quit();
    }
}

TEST_F(AppStartTest, AWrongOrCancelledStartupPasswordEndsTheProcess) {
    Preferences::setBool("ask_startup_password", true);
    SecurityManager::setPassword("startup_password", "open sesame");
    struct Case {
        const char* name;
        bool cancel;
    };
    const Case cases[] = {{"wrong", false}, {"cancelled", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exits.clear();
        launch();
        ASSERT_EQ(prompts.open().size(), 1u);
        if (c.cancel) {
            prompts.open()[0]->cancel();
        } else {
            prompts.open()[0]->type("open sesame!");
            EXPECT_TRUE(exits.empty()) << "not before the alert is answered";
            ASSERT_EQ(alertTitle(), "Error");
            EXPECT_EQ(ui::AlertView::frontAlert()->message(), "Wrong password entered.");
            pressAlert(0);
        }
        EXPECT_EQ(exits, (std::vector<int>{0}));
        EXPECT_TRUE(covered()) << "nothing shows on the way out";
        quit();
    }
    // A start-up lock without a stored password could never be opened: it asks nothing.
    Preferences::setString("startup_password", std::string());
    launch();
    EXPECT_TRUE(prompts.open().empty());
    EXPECT_FALSE(covered());
}

TEST_F(AppStartTest, ResignActiveSavesTheStateAndCoversALockedScreen) {
    const std::string secret = lockedFolder("Secret");
    kvtest::writeFile(docs("Secret/book.pdf"), "%PDF");
    struct Case {
        const char* name;
        bool askStartupPassword;
        bool shelfInLockedFolder;
        bool lockedBookOpen;
        bool covered;
    };
    const Case cases[] = {
        {"nothing locked", false, false, false, false},
        {"start-up password", true, false, false, true},
        {"shelf in a locked folder", false, true, false, true},
        {"a locked book open", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        Preferences::setBool("ask_startup_password", c.askStartupPassword);
        Preferences::setString("file_path_opening", c.lockedBookOpen ? docs("Secret/book.pdf") : std::string());
        delegate->mainViewController()->setCurrentDir(c.shelfInLockedFolder ? secret : docs());
        Preferences::setBool("ftp_enabled", true);
        Preferences::setString("pdf_path_in_process", docs("x.pdf"));
        Preferences::setInteger("pdf_page_in_process", 3);
        fs::remove(korvane::RecentsData::filePath());
        device->clock()->advance(42);

        app().resignActive();
        EXPECT_TRUE(delegate->willResignActiveFlag());
        EXPECT_EQ(covered(), c.covered);
        fnd::UserDefaults stored(fnd::UserDefaults::standard().storagePath());
        EXPECT_EQ(stored.dateForKey("last_time_app_was_used"), fnd::Date::now());
        EXPECT_EQ(stored.stringForKey("pdf_path_in_process"), "");
        EXPECT_EQ(stored.integerForKey("pdf_page_in_process"), 0);
        EXPECT_FALSE(stored.boolForKey("ftp_enabled"));
        EXPECT_TRUE(fs::exists(korvane::RecentsData::filePath())) << "the history was saved";
        Preferences::setBool("ask_startup_password", false);
        Preferences::setString("file_path_opening", std::string());
        quit();
    }
}

TEST_F(AppStartTest, TheCoverStaysWhileAwayEvenWhenThePhasesEndMeanwhile) {
    Preferences::setBool("ask_startup_password", true);
    SecurityManager::setPassword("startup_password", "open sesame");
    Preferences::setInteger("password_expiration_time", 1000);
    Preferences::setDate("last_time_app_was_used", fnd::Date::now());
    Preferences::setString("pdf_path_in_process", docs("gone.pdf"));
    launch();
    ASSERT_EQ(alertTitle(), "Not Enough Memory");
    pressAlert(1);  // the main screen starts; the phases are due on the next turn
    app().resignActive();
    EXPECT_TRUE(covered());
    device->runUntilIdle();
    EXPECT_TRUE(prompts.shown.empty()) << "the password time has not run out";
    EXPECT_TRUE(covered()) << "the phases ended while the application was away";
    app().becomeActive();
    device->runUntilIdle();
    EXPECT_FALSE(covered());
}

TEST_F(AppStartTest, AReturnWhileAnAnswerIsPendingStartsOverAndStillUncovers) {
    SecurityManager::setPassword("folder_password", "folder key");
    const std::string secret = lockedFolder("Secret");
    launch();
    delegate->mainViewController()->setCurrentDir(secret);
    away(1);
    ASSERT_EQ(prompts.open().size(), 1u);
    // Going away cancels the prompt; its "Wrong password entered." waits for an OK.
    app().resignActive();
    EXPECT_TRUE(prompts.open().empty());
    auto stale = ui::AlertView::frontAlert();
    ASSERT_TRUE(stale);
    device->clock()->advance(1);
    app().becomeActive();
    device->runUntilIdle();
    ASSERT_EQ(prompts.open().size(), 1u) << "the return asks again";
    prompts.open()[0]->type("folder key");
    EXPECT_FALSE(covered());
    // The old alert's OK belongs to the earlier return: it no longer sends the shelf away.
    stale->pressButton(0);
    EXPECT_EQ(delegate->mainViewController()->getCurrentDir(), secret);
    EXPECT_FALSE(covered());
    EXPECT_EQ(delegate->enterForegroundPhase(), 3);
}

TEST_F(AppStartTest, TheLastBookReopensOnReturnWhenAsked) {
    kvtest::writeFile(docs("last.cbz"), "PK");
    struct Case {
        const char* name;
        bool resume;
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {"resume", true, docs("last.cbz"), true},
        {"resume off", false, docs("last.cbz"), false},
        {"file gone", true, docs("gone.cbz"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        Preferences::setBool("resume_last_file", c.resume);
        Preferences::setString("file_path_opening", c.path);
        launch();
        EXPECT_EQ(Preferences::getString("file_path_opening"), "");
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.path} : std::vector<std::string>{});
        quit();
    }
}

// The save alerts on the screen ("title: message"), each answered; sorted.
std::vector<std::string> answerSaveAlerts() {
    std::vector<std::string> messages;
    for (const auto& alert : ui::AlertView::visibleAlerts()) {
        messages.push_back(alert->title() + ": " + alert->message());
        alert->pressButton(0);
    }
    std::sort(messages.begin(), messages.end());
    return messages;
}

// The book handed over is open in the reader; a tap turns its page to and fro through the book,
// and the record is written two seconds later.
class SaveAlertTest : public AppStartTest {
protected:
    korvane::BookViewController* openHandedOverBook() {
        launch();
        korvane::BookViewController::install();
        kvtest::writeFile(elsewhere / "book.pdf", bundleFile("Getting Started.pdf"));
        if (!host::handOverDocument((elsewhere / "book.pdf").string())) return nullptr;
        device->advance(1);
        reader = korvane::BookViewController::existing();
        // The opening's settings (the count of books opened) are written now, not by the next
        // page made in the background: once a test refuses writes, that write's alert could come
        // before a tap and take it.
        Preferences::synchronize();
        return reader && reader->numberOfPages() > 1 ? reader : nullptr;
    }
    void turn() {
        // The page shown is made first: a tap while it is made turns nothing.
        EXPECT_TRUE(transfertest::runMainUntil([&] { return !reader->isLoadingCurrentPage(); }));
        const int page = reader->currentPage();
        if (page == reader->numberOfPages() - 1) forward = false;
        if (page == 0) forward = true;
        const gfx::Size screen = delegate->window()->bounds().size;
        device->tap(forward ? gfx::Point(screen.width * 0.9, screen.height * 0.7)
                            : gfx::Point(screen.width / 6, screen.height / 5));
        device->advance(2.5);
        settleWrites();
        EXPECT_NE(reader->currentPage(), page) << "the tap turned no page";
    }
    void settleWrites() {
        EXPECT_TRUE(transfertest::runMainUntil([] { return korvane::FileProperty::pendingWrites() == 0; }));
        device->runUntilIdle();
    }
    void close() {
        reader->closeSelfView();
        device->advance(1);
        fnd::setWriteFailureForTesting(nullptr);
        quit();
        korvane::SettingsConnections::shared().showTapZones = nullptr;
    }

    kvtest::TempDir elsewhere;
    korvane::BookViewController* reader = nullptr;
    bool forward = true;
};

// "Could Not Save: The reading position could not be saved: the disk is full."
std::string saveAlert(const std::string& what, const std::string& why) {
    return "Could Not Save: " + what + " could not be saved: " + why + ".";
}

// A write the disk refuses, a full one or a library the program may not write to: the first
// failure of each kind (the book's record, the settings and the history when the application
// leaves the front; the record two seconds after a turn) is told naming what and why, the
// failures that come together in one alert; more failures of a kind are not told, until a write
// of it succeeds again. Once the disk takes writes again, what it refused is written by itself.
TEST_F(SaveAlertTest, ASaveTheDiskRefusesIsToldOnceUntilOneOfItsKindSucceeds) {
    struct Case {
        const char* name;
        int error;
        const char* why;
    };
    const Case cases[] = {
        {"a full disk", ENOSPC, "the disk is full"},
        {"a library the program may not write to", EACCES, "there is no permission to write there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(openHandedOverBook());
        const std::string library = (home / "Library").string();
        std::atomic<bool> refusing{true};  // read on the record writer's thread
        fnd::setWriteFailureForTesting([&](const std::string& path) {
            return refusing && path.rfind(library, 0) == 0 ? c.error : 0;
        });

        // Leaving writes the book's record, the settings and the history.
        Preferences::setString("kept_while_refused", c.name);
        away(1);
        EXPECT_EQ(answerSaveAlerts(),
                  std::vector<std::string>{saveAlert("The reading position, the settings and the history", c.why)});
        turn();
        turn();
        away(1);
        EXPECT_EQ(answerSaveAlerts(), std::vector<std::string>{}) << "the same failures again";

        // Room again and nothing changed: what was refused is on disk a while later, untold.
        refusing = false;
        device->advance(korvane::SaveFailures::kRetryDelay + 1);
        settleWrites();
        EXPECT_EQ(answerSaveAlerts(), std::vector<std::string>{});
        EXPECT_EQ(korvane::FileProperty(reader->contentInfo()->path()).lastPage(), reader->currentPage());
        korvane::RecentsData history;
        ASSERT_TRUE(history.load());
        ASSERT_TRUE(history.getMostRecentPage());
        EXPECT_EQ(history.getMostRecentPage()->page(), reader->currentPage());
        EXPECT_EQ(fnd::UserDefaults(fnd::UserDefaults::standard().storagePath()).stringForKey("kept_while_refused"),
                  std::string(c.name));

        // The next failures are told again, the record's by its write two seconds after a turn.
        refusing = true;
        turn();
        std::vector<std::string> told = answerSaveAlerts();
        ASSERT_FALSE(told.empty());
        EXPECT_NE(told[0].find("The reading position"), std::string::npos) << told[0];
        away(1);
        const std::vector<std::string> more = answerSaveAlerts();
        told.insert(told.end(), more.begin(), more.end());
        std::string all;
        for (const std::string& m : told) all += m + "\n";
        for (const char* what : {"reading position", "settings", "history"}) {
            const std::size_t at = all.find(what);
            EXPECT_NE(at, std::string::npos) << what << " untold: " << all;
            EXPECT_EQ(all.find(what, at + 1), std::string::npos) << what << " told twice: " << all;
        }

        refusing = false;
        Preferences::setString("kept_while_refused", std::string());
        close();
    }
}

// Failures that come together with different causes share one alert, a line for each cause.
TEST_F(SaveAlertTest, FailuresThatComeTogetherAreToldInOneAlertByCause) {
    ASSERT_TRUE(openHandedOverBook());
    const std::string library = (home / "Library").string();
    const std::string settings = fnd::UserDefaults::standard().storagePath();
    fnd::setWriteFailureForTesting([&](const std::string& path) {
        if (path == settings) return EACCES;
        return path.rfind(library, 0) == 0 ? ENOSPC : 0;
    });
    // Leaving writes the book's record, the settings and the history.
    away(1);
    EXPECT_EQ(answerSaveAlerts(),
              std::vector<std::string>{saveAlert("The reading position and the history", "the disk is full") + "\n" +
                                       "The settings could not be saved: there is no permission to write there."});
    close();
}

// The bookmarks and a folder's settings the disk refused reach it by themselves once it has room
// again, the folder's though the screen that changed them has gone.
TEST_F(AppStartTest, BookmarksAndAFolderRecordTheDiskRefusedAreWrittenOnceItHasRoom) {
    korvane::BookmarksData::resetDefaultBookmarksDataForTesting();
    fs::create_directories(docs("Plain"));
    launch();
    std::atomic<bool> refusing{true};
    fnd::setWriteFailureForTesting([&](const std::string&) { return refusing ? ENOSPC : 0; });
    korvane::BookmarksData& bookmarks = korvane::BookmarksData::getDefaultBookmarksData();
    bookmarks.addFolder("Kept", std::nullopt, nullptr);
    {
        korvane::FolderProperty folder(docs("Plain"));
        folder.setExpandSubfolders(true);
        EXPECT_FALSE(folder.save());
    }
    device->runUntilIdle();
    EXPECT_EQ(answerSaveAlerts(), std::vector<std::string>{saveAlert("The bookmarks and the folder's settings",
                                                                     "the disk is full")});
    refusing = false;
    device->advance(korvane::SaveFailures::kRetryDelay + 1);
    device->runUntilIdle();
    EXPECT_EQ(answerSaveAlerts(), std::vector<std::string>{});
    const auto onDisk = korvane::BookmarksData::loadBookmarkNode(korvane::BookmarksData::filePath());
    EXPECT_TRUE(onDisk && onDisk->getNodeByName("Kept"));
    EXPECT_TRUE(korvane::FolderProperty(docs("Plain")).expandSubfolders());

    fnd::setWriteFailureForTesting(nullptr);
    if (auto kept = bookmarks.rootNode()->getNodeByName("Kept")) bookmarks.removeBookmark(kept);
    quit();
    korvane::BookmarksData::resetDefaultBookmarksDataForTesting();
}

// The reader closed with the disk refusing its record, the disk full for three more rounds,
// then room again: the position still reaches the disk (nothing else holds the record then).
TEST_F(SaveAlertTest, ARecordRefusedAtCloseIsWrittenAfterSeveralRefusedRounds) {
    ASSERT_TRUE(openHandedOverBook());
    turn();
    const std::string library = (home / "Library").string();
    std::atomic<bool> refusing{true};
    fnd::setWriteFailureForTesting([&](const std::string& path) {
        return refusing && path.rfind(library, 0) == 0 ? ENOSPC : 0;
    });
    turn();
    const int page = reader->currentPage();
    const std::string path = reader->contentInfo()->path();
    reader->closeSelfView();
    device->advance(1);
    settleWrites();
    answerSaveAlerts();
    for (int round = 0; round < 3; ++round) {
        device->advance(korvane::SaveFailures::kRetryDelay + 1);
        settleWrites();
    }
    refusing = false;
    device->advance(korvane::SaveFailures::kRetryDelay + 1);
    settleWrites();
    device->advance(korvane::SaveFailures::kRetryDelay + 1);
    settleWrites();
    EXPECT_EQ(korvane::FileProperty(path).lastPage(), page) << "the position refused at close never reached the disk";
    fnd::setWriteFailureForTesting(nullptr);
    quit();
}

// A note let go after a refused write, the disk full for two rounds, then room again.
TEST_F(AppStartTest, ANoteLetGoIsWrittenAfterSeveralRefusedRounds) {
    launch();
    std::atomic<bool> refusing{true};
    fnd::setWriteFailureForTesting([&](const std::string&) { return refusing ? ENOSPC : 0; });
    const std::string path = (home / "Library" / "let-go-notes" / "n.1").string();
    {
        auto note = std::make_shared<korvane::NoteData>(gfx::Size{600, 800});
        note->addDrawable(korvane::NotePathObject::notePathObject(korvane::NotePath({{10, 10}, {20, 20}}, 8),
                                                                  gfx::Color(1, 0, 0, 1), gfx::BlendMode::Copy));
        note->writeInBackground(path);
        EXPECT_TRUE(transfertest::runMainUntil([] { return korvane::FileProperty::pendingWrites() == 0; }));
    }
    device->runUntilIdle();
    answerSaveAlerts();
    for (int round = 0; round < 2; ++round) {
        device->advance(korvane::SaveFailures::kRetryDelay + 1);
        EXPECT_TRUE(transfertest::runMainUntil([] { return korvane::FileProperty::pendingWrites() == 0; }));
        device->runUntilIdle();
    }
    refusing = false;
    for (int round = 0; round < 2; ++round) {
        device->advance(korvane::SaveFailures::kRetryDelay + 1);
        EXPECT_TRUE(transfertest::runMainUntil([] { return korvane::FileProperty::pendingWrites() == 0; }));
        device->runUntilIdle();
    }
    EXPECT_TRUE(fs::exists(path)) << "the stroke refused never reached the disk";
    fnd::setWriteFailureForTesting(nullptr);
    quit();
}

// A book closed while the disk refused its record, opened again once it has room: the older
// copy's retry comes while the newer copy's write is still on the writer, and must not land over
// it (the newer page stays).
TEST_F(AppStartTest, AnOlderRecordsRetryDoesNotLandOverANewerWrite) {
    launch();
    const std::string book = docs("Reopened.cbz");
    kvtest::writeFile(book, "PK book");
    std::atomic<bool> refusing{true};
    fnd::setWriteFailureForTesting([&](const std::string&) { return refusing ? ENOSPC : 0; });
    auto older = std::make_shared<korvane::FileProperty>(book);
    older->setLastPage(5);
    older->saveInBackground();
    EXPECT_TRUE(transfertest::runMainUntil([] { return korvane::FileProperty::pendingWrites() == 0; }));
    device->runUntilIdle();
    answerSaveAlerts();
    refusing = false;
    // The newer copy's write waits on the writer until the retry round has come.
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
    korvane::FileProperty::setWriteObserverForTesting([&] {
        if (calls++ == 0)
            for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto newer = std::make_shared<korvane::FileProperty>(book);
    newer->setLastPage(9);
    newer->saveInBackground();
    device->advance(korvane::SaveFailures::kRetryDelay + 1);
    release = true;
    EXPECT_TRUE(transfertest::runMainUntil([] { return korvane::FileProperty::pendingWrites() == 0; }));
    device->runUntilIdle();
    korvane::FileProperty::setWriteObserverForTesting(nullptr);
    EXPECT_EQ(korvane::FileProperty(book).lastPage(), 9) << "the older copy's retry wrote over the newer";
    fnd::setWriteFailureForTesting(nullptr);
    quit();
}

TEST_F(AppStartTest, AHandedOverDocumentLandsInTheInboxAndReachesTheReader) {
    kvtest::TempDir elsewhere;
    kvtest::writeFile(elsewhere / "My Comic #1.cbz", "PK comic");
    kvtest::writeFile(elsewhere / "notes.pdf", "%PDF notes");

    // Not running: the hand-over launches the application with it.
    delegate = std::make_unique<KorvaneAppDelegate>();
    app().setDelegate(delegate.get());
    auto copy = host::handOverDocument((elsewhere / "My Comic #1.cbz").string());
    device->runUntilIdle();
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, docs("Inbox/My Comic #1.cbz"));
    EXPECT_EQ(kvtest::readFile(*copy), "PK comic");
    EXPECT_EQ(opened, (std::vector<std::string>{*copy}));
    EXPECT_TRUE(delegate->launchOptions().count(ui::kLaunchOptionsURLKey));

    // Running: straight to the reader.
    copy = host::handOverDocument((elsewhere / "notes.pdf").string());
    ASSERT_TRUE(copy);
    EXPECT_EQ(opened.back(), docs("Inbox/notes.pdf"));
    EXPECT_FALSE(delegate->openURL(app(), "https://example.invalid/book.pdf", "", {}));

    // With no reader yet, the shelf shows the arrival's folder.
    KorvaneAppDelegate::setReaderOperations({});
    kvtest::writeFile(elsewhere / "later.zip", "PK zip");
    host::handOverDocument((elsewhere / "later.zip").string());
    EXPECT_EQ(delegate->mainViewController()->getCurrentDir(), docs("Inbox"));
    const auto listed = shelfPaths();
    EXPECT_NE(std::find(listed.begin(), listed.end(), "/Inbox/later.zip"), listed.end());
}

// The launch's first frame comes first. The covers on the shelf are asked for at the launch and
// decoded from that frame on; a book handed over at launch holds the whole shelf behind it (its
// listing, its pages of covers) until a frame shows the book's page.
TEST_F(AppStartTest, TheFirstScreenComesBeforeTheShelfBehindABookAndTheCovers) {
    auto& preparer = korvane::CoverPreparer::shared();
    delegate = std::make_unique<KorvaneAppDelegate>();
    app().setDelegate(delegate.get());
    app().launch();
    device->runUntilIdle();
    auto shelf = delegate->mainViewController();
    ASSERT_TRUE(shelf->contentLayoutView());
    EXPECT_EQ(shelfPaths(), (std::vector<std::string>{"/Getting Started.pdf"}));
    EXPECT_FALSE(delegate->hasShownFirstScreen());
    EXPECT_FALSE(preparer.waitUntilIdle(kvtest::kHangSeconds)) << "the cover was decoded before the first frame";
    frame();
    EXPECT_TRUE(delegate->hasShownFirstScreen());
    EXPECT_TRUE(preparer.waitUntilIdle(kvtest::kHangSeconds));
    settleShelf();
    quit();

    // A book handed over: the reader takes the screen over the shelf, which waits for its page.
    kvtest::TempDir elsewhere;
    kvtest::writeFile(elsewhere / "comic.cbz", "PK comic");
    bool pageShown = false;
    auto reader = std::make_shared<ui::ViewController>();
    KorvaneAppDelegate::setReaderOperations({[&](korvane::BookshelfViewController* shelf, std::shared_ptr<korvane::ContentInfo> content) {
                                                 readerOpen = true;
                                                 opened.push_back(content->path());
                                                 shelf->presentModalViewController(reader, false);
                                             },
                                             [this] { return readerOpen; },
                                             {},
                                             {},
                                             [&] { return pageShown; }});
    delegate = std::make_unique<KorvaneAppDelegate>();
    app().setDelegate(delegate.get());
    ASSERT_TRUE(host::handOverDocument((elsewhere / "comic.cbz").string()));
    device->runUntilIdle();
    ASSERT_EQ(opened.size(), 1u);
    shelf = delegate->mainViewController();
    frame();
    EXPECT_FALSE(delegate->hasShownFirstScreen());
    EXPECT_FALSE(shelf->contentLayoutView()) << "the shelf was made before the book's page showed";
    EXPECT_TRUE(shelf->sortedContents().empty());
    pageShown = true;
    frame();
    EXPECT_TRUE(delegate->hasShownFirstScreen());
    ASSERT_TRUE(shelf->contentLayoutView());
    EXPECT_EQ(shelfPaths(), (std::vector<std::string>{"/Getting Started.pdf"}));
    EXPECT_EQ(shelf->countSuspendCacheGeneration(), 1) << "the library's cache generation waits behind the book";
    EXPECT_TRUE(preparer.waitUntilIdle(kvtest::kHangSeconds));
    settleShelf();
    reader->dismissModalViewController(false);
    device->runUntilIdle();
    EXPECT_EQ(shelf->countSuspendCacheGeneration(), 0);
}

TEST_F(AppStartTest, BrightnessDimsThroughALayerOverTheWindow) {
    Preferences::setFloat("brightness", 0.25f);
    launch();
    auto layer = delegate->brightnessLayer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->superview(), delegate->window().get());
    EXPECT_DOUBLE_EQ(layer->alpha(), 0.75);
    EXPECT_FALSE(layer->isUserInteractionEnabled());
    EXPECT_EQ(layer->frame(), delegate->window()->bounds());
    delegate->setBrightness(1.0f);
    EXPECT_DOUBLE_EQ(layer->alpha(), 0.0);
    EXPECT_FLOAT_EQ(delegate->brightness(), 1.0f);
    // The shelf is undimmed at full brightness and dimmed to a quarter.
    const auto bright = uitest::unpack(device->pixelAt({150, 130}));
    EXPECT_GT(bright.r + bright.g + bright.b, 500);
    delegate->setBrightness(0.25f);
    EXPECT_TRUE(uitest::near(device->pixelAt({150, 130}), bright.r / 4, bright.g / 4, bright.b / 4, 3));

    // A screen presented later (the reader, a settings page) is dimmed as well: the layer stays
    // in front of everything the window gets.
    auto screen = std::make_shared<ui::ViewController>();
    screen->view()->setBackgroundColor(gfx::Color(1, 1, 0.5, 1));
    delegate->mainViewController()->presentModalViewController(screen, false);
    device->runUntilIdle();
    EXPECT_EQ(delegate->window()->subviews().back(), layer);
    EXPECT_TRUE(uitest::near(device->pixelAt({150, 300}), 64, 64, 32, 3));
    delegate->setBrightness(1.0f);
    EXPECT_TRUE(uitest::near(device->pixelAt({150, 300}), 255, 255, 128, 3)) << "undimmed again";
    screen->dismissModalViewController(false);
    device->runUntilIdle();
}

TEST_F(AppStartTest, TheBusyOverlayCoversAViewUntilClosed) {
    launch();
    ui::View& view = *delegate->mainViewController()->view();
    // The wheel spins at its own size in the middle; around it the view shows dimmed.
    const gfx::Point middle = view.convertPointTo(
        gfx::Point(view.bounds().size.width / 2, view.bounds().size.height / 2), delegate->window().get());
    const gfx::Point aboveWheel(middle.x, middle.y - 100), onTopSpoke(middle.x, middle.y - 13);
    device->runUntilIdle();
    const uitest::RGBA under = uitest::unpack(device->pixelAt(aboveWheel));
    const uitest::RGBA underSpoke = uitest::unpack(device->pixelAt(onTopSpoke));
    KorvaneAppDelegate::openIndicator(view, "Sending the file.");
    device->runUntilIdle();
    const auto dimmed = [](int channel) { return channel * 6 / 10; };
    EXPECT_TRUE(uitest::near(device->pixelAt(aboveWheel), dimmed(under.r), dimmed(under.g), dimmed(under.b), 4))
        << "no spoke 100 points above the middle";
    EXPECT_GT(uitest::unpack(device->pixelAt(onTopSpoke)).g, dimmed(underSpoke.g) + 20) << "the top spoke";
    ui::View* overlay = KorvaneAppDelegate::indicatorView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->superview(), &view);
    EXPECT_EQ(overlay->frame(), view.bounds());
    ui::Label* label = nullptr;
    ui::ActivityIndicatorView* wheel = nullptr;
    for (const auto& sub : overlay->subviews()) {
        if (!label) label = dynamic_cast<ui::Label*>(sub.get());
        if (!wheel) wheel = dynamic_cast<ui::ActivityIndicatorView*>(sub.get());
    }
    ASSERT_TRUE(label && wheel);
    EXPECT_TRUE(wheel->isAnimating());
    EXPECT_EQ(label->text(), "Sending the file.");
    const gfx::Rect f = label->frame();
    EXPECT_NEAR(f.origin.x + f.size.width / 2, view.bounds().size.width / 2, 0.01);
    EXPECT_NEAR(f.origin.y, view.bounds().size.height / 2 + 30, 0.01);
    EXPECT_NEAR(f.size.height, label->font().lineHeight() * 3, 0.01);

    // One at a time: a second replaces the first.
    const size_t withOverlay = view.subviews().size();
    KorvaneAppDelegate::openIndicator(view, "Again");
    EXPECT_EQ(view.subviews().size(), withOverlay);
    EXPECT_EQ(view.subviews().back().get(), KorvaneAppDelegate::indicatorView());
    KorvaneAppDelegate::closeIndicator();
    EXPECT_EQ(KorvaneAppDelegate::indicatorView(), nullptr);
    EXPECT_EQ(view.subviews().size(), withOverlay - 1);
}

TEST_F(AppStartTest, TheAnalyticsPageIsAPlainGetWhoseAnswerIsDropped) {
    kvtest::HttpTestServer server;
    ASSERT_TRUE(server.isRunning());
    kvtest::HttpReply page;
    page.body = "<html><script>alert('never run')</script></html>";
    page.contentType = "text/html";
    server.on("/b/3", page);
    KorvaneAppDelegate::setAnalyticsURLProvider([&] { return std::optional<std::string>(server.url("/b/3")); });
    launch();
    ASSERT_TRUE(delegate->analyticsLoading());
    ASSERT_TRUE(transfertest::runMainUntil([&] { return delegate->analyticsEnded(); }));
    const auto requests = server.requestsFor("/b/3");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].body.empty());
    // Released 30 seconds after the load ends.
    device->clock()->advance(29.5);
    device->runUntilIdle();
    EXPECT_TRUE(delegate->analyticsLoading());
    device->clock()->advance(0.5);
    device->runUntilIdle();
    EXPECT_FALSE(delegate->analyticsLoading());

    // A page that cannot be had is no matter: nothing is shown.
    KorvaneAppDelegate::setAnalyticsURLProvider([&] { return std::optional<std::string>(server.url("/missing")); });
    away(1);
    ASSERT_TRUE(transfertest::runMainUntil([&] { return delegate->analyticsEnded(); }));
    EXPECT_EQ(alertTitle(), "");
}

struct Screen {
    const char* name;
    host::HeadlessOptions options;
};
void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }
const Screen kScreens[] = {
    {"phone@2", {.device = host::DeviceKind::Phone, .scale = 2}},
    {"tablet@1", {.device = host::DeviceKind::Tablet, .scale = 1}},
};

class StartScreenSnapshot : public AppStartTest, public ::testing::WithParamInterface<Screen> {
protected:
    host::HeadlessOptions deviceOptions() const override { return GetParam().options; }
    gfx::Rect onScreen(const ui::View& v) const { return v.convertRectTo(v.bounds(), nullptr); }
    void snapshot(const std::string& what) {
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            device->writeSnapshot(std::string(dir) + "/" + what + "-" + GetParam().name + ".png");
    }
};

// The first view of a class in a view's subtree, or null.
template <typename T>
T* findView(ui::View& root) {
    if (auto* v = dynamic_cast<T*>(&root)) return v;
    for (const auto& sub : root.subviews())
        if (auto* found = findView<T>(*sub)) return found;
    return nullptr;
}

TEST_P(StartScreenSnapshot, TheRecoveryAlertOverTheStartingScreen) {
    Preferences::setString("pdf_path_in_process", docs("Comics/Big One.cbz"));
    Preferences::setInteger("pdf_page_in_process", 11);
    launch();
    auto alert = ui::AlertView::frontAlert();
    ASSERT_TRUE(alert);
    device->advance(0.5);
    snapshot("recovery");
    const gfx::Rect panel = onScreen(*alert);
    const gfx::Rect screen = ui::Screen::mainScreen().bounds();
    EXPECT_TRUE(screen.contains(panel));
    EXPECT_NEAR(panel.midX(), screen.midX(), 1);
    // Around the panel the screen is black: the main screen is not up before the answer.
    EXPECT_TRUE(uitest::near(device->pixelAt({screen.midX(), panel.minY() - 10}), 0, 0, 0, 2));
    EXPECT_TRUE(uitest::near(device->pixelAt({screen.midX(), panel.maxY() + 10}), 0, 0, 0, 2));
    // The dark blue panel, the title in white across its middle.
    EXPECT_TRUE(uitest::near(device->pixelAt({panel.minX() + 5, panel.midY()}), 9, 23, 69, 6));
    int white = 0;
    for (double x = panel.minX(); x < panel.maxX(); x += 0.5)
        if (uitest::unpack(device->pixelAt({x, panel.minY() + 24})).r > 220) ++white;
    EXPECT_GT(white, 20) << "the title's letters";
    // "Yes" on the left, "No" on the right, both on light button faces inside the panel.
    const gfx::Rect yes = onScreen(*alert->buttonAtIndex(0)), no = onScreen(*alert->buttonAtIndex(1));
    EXPECT_TRUE(panel.contains(yes) && panel.contains(no));
    EXPECT_LT(yes.maxX(), no.minX());
    for (const gfx::Rect& b : {yes, no}) {
        auto face = uitest::unpack(device->pixelAt({b.minX() + 6, b.midY()}));
        EXPECT_GT(face.b, 100) << "a button face, not the panel";
    }
}

TEST_P(StartScreenSnapshot, TheStartupPasswordPromptOverTheCoveredScreen) {
    korvane::setPasswordPromptPresenter(korvane::drawnPasswordPromptPresenter());
    for (const char* name : {"a.cbz", "b.cbz", "c.cbz", "d.cbz"}) kvtest::writeFile(docs(name), "PK");
    Preferences::setBool("ask_startup_password", true);
    SecurityManager::setPassword("startup_password", "open sesame");
    launch();
    device->advance(0.5);
    snapshot("startup-password");
    auto* prompt = findView<korvane::PasswordPromptView>(*delegate->window());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title(), "Enter startup password");
    EXPECT_TRUE(prompt->inputTextField().isSecureTextEntry());
    const gfx::Rect panel = onScreen(*prompt), field = onScreen(prompt->inputTextField());
    const gfx::Rect keyboard = ui::Keyboard::shared().frame();
    EXPECT_LE(panel.maxY(), keyboard.minY()) << "the prompt sits above the keyboard";
    // The cover hides the library: along a line across the shelf that the prompt leaves free
    // there is only the smooth shade over the cover's blue-grey, no book and no shelf board.
    double row = -1;
    for (int k = 1; k < 20 && row < 0; ++k) {
        const double y = 64 + 20 * k;
        if (y < panel.minY() - 2 || (y > panel.maxY() + 2 && y < keyboard.minY() - 2)) row = y;
    }
    ASSERT_GT(row, 0);
    int edges = 0;
    for (double x = 10; x < 300; x += 0.5) {
        const int a = uitest::unpack(device->pixelAt({x, row})).r, b = uitest::unpack(device->pixelAt({x + 0.5, row})).r;
        if (std::abs(a - b) > 12) ++edges;
    }
    EXPECT_EQ(edges, 0);
    const auto shaded = uitest::unpack(device->pixelAt({20, row}));
    EXPECT_LT(shaded.r, 130);
    EXPECT_GT(shaded.b, shaded.r) << "the cover's blue-grey, not the shelf";
    // The prompt's dark panel with the white field between the title and the buttons.
    EXPECT_TRUE(uitest::near(device->pixelAt({panel.minX() + 5, field.midY()}), 38, 51, 82, 10));
    EXPECT_TRUE(uitest::near(device->pixelAt({field.maxX() - 30, field.midY()}), 255, 255, 255, 6));
    EXPECT_LT(field.maxY(), onScreen(*prompt->buttonAtIndex(0)).minY());

    // The right password typed: the prompt goes and the library shows.
    device->typeText("open sesame\n");
    device->advance(0.5);
    EXPECT_FALSE(findView<korvane::PasswordPromptView>(*delegate->window()));
    EXPECT_FALSE(covered());
    // The shelf's page between its first two covers.
    device->advance(1);
    auto shelf = delegate->mainViewController()->contentLayoutView();
    ASSERT_TRUE(shelf && shelf->pages()[0] && shelf->pages()[0]->cellHolders().size() > 1);
    const auto& cells = shelf->pages()[0]->cellHolders();
    const gfx::Point between((cells[0]->frame().maxX() + cells[1]->frame().minX()) / 2 + 3, cells[0]->frame().midY());
    EXPECT_TRUE(uitest::near(device->pixelAt(shelf->pages()[0]->convertPointTo(between, nullptr)), 232, 211, 176, 8));
    EXPECT_TRUE(exits.empty());
}

INSTANTIATE_TEST_SUITE_P(Screens, StartScreenSnapshot, ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return std::string(info.param.name[0] == 'p' ? "Phone" : "Tablet"); });

// The launched application's Bookshelves tab opens the folder tree; a folder tapped there is
// what the shelf shows next.
TEST_F(AppStartTest, TheBookshelvesTabOpensTheFolderTreeAndItsChoiceOnTheShelf) {
    fs::create_directories(docs("Comics/Manga"));
    kvtest::writeFile(docs("Comics/hero.pdf"), "%PDF");
    launch();
    auto* shelf = delegate->mainViewController().get();
    ASSERT_TRUE(shelf);
    auto centreOf = [](const ui::View& v) {
        const gfx::Rect r = v.convertRectTo(v.bounds(), nullptr);
        return gfx::Point(r.midX(), r.midY());
    };
    device->tap(centreOf(*shelf->tabItems()[0]->customView()));
    device->advance(1);
    auto* nav = dynamic_cast<ui::NavigationController*>(delegate->mainNavigationController()->modalViewController());
    ASSERT_TRUE(nav);
    auto* tree = dynamic_cast<korvane::FolderSelectorViewController*>(nav->topViewController());
    ASSERT_TRUE(tree);
    device->advance(1);
    auto row = tree->folderListDataSource().getIndexPathByPath(docs("Comics"));
    ASSERT_TRUE(row);
    auto cell = tree->tableView()->cellForRowAtIndexPath(*row);
    ASSERT_TRUE(cell);
    device->tap(centreOf(*cell));
    device->advance(1);
    EXPECT_FALSE(delegate->mainNavigationController()->modalViewController());
    EXPECT_EQ(shelf->getCurrentDir(), docs("Comics"));
    EXPECT_EQ(shelfPaths(), std::vector<std::string>{"/Comics/hero.pdf"});
}

// Started on a home spelled with "." in it (as "--home ./lib" made absolute gives), the app
// still takes the library's paths for its own: the history the tab opens leaves out the book of a
// locked folder.
TEST_F(AppStartTest, AHomeSpelledWithADotStillKeepsALockedFoldersBookOutOfTheHistory) {
    fnd::setHomeDirectory(home.str() + "/./");
    korvane::initGlobalPaths();
    lockedFolder("Private");
    kvtest::writeFile(docs("Private/secret.pdf"), "%PDF");
    kvtest::writeFile(docs("open.pdf"), "%PDF");
    launch();
    EXPECT_EQ(historyShownByItsTab({"/Private/secret.pdf", "/open.pdf"}), std::vector<std::string>{"/open.pdf"})
        << "the history lists a book of the locked folder";
}

// A folder the user moved in the shell into a locked folder, leaving a symbolic link at its old
// name: the history the tab opens leaves out the books read there, and the book left open there
// asks the folder password when the app starts again.
TEST_F(AppStartTest, ABookReachedThroughALinkToALockedFolderIsLocked) {
    SecurityManager::setPassword("folder_password", "folder key");
    lockedFolder("Secret");
    kvtest::writeFile(docs("Secret/Comics/hero.pdf"), "%PDF");
    kvtest::writeFile(docs("open.pdf"), "%PDF");
    fs::create_directory_symlink(docs("Secret/Comics"), docs("Comics"));
    launch();
    EXPECT_EQ(historyShownByItsTab({"/Comics/hero.pdf", "/open.pdf"}), std::vector<std::string>{"/open.pdf"})
        << "the history lists a book of the locked folder";
    quit();

    Preferences::setString("file_path_opening", docs("Comics/hero.pdf"));
    readerOpen = true;
    launch();
    EXPECT_EQ(prompts.identifiers(), std::vector<std::string>{"EnterFolderPasswordForPath"})
        << "the book open through the link shows without the folder password";
}

// Retries of refused writes that meet other writes of the same file, or a book or folder that
// is no longer the one they were made for.
class RetryTest : public AppStartTest {
protected:
    void TearDown() override {
        fnd::setWriteFailureForTesting(nullptr);  // the hook reads this fixture
        AppStartTest::TearDown();
    }
    void launchRefusing() {
        launch();
        fnd::setWriteFailureForTesting([this](const std::string&) { return refusing ? ENOSPC : 0; });
        refusing = true;
    }
    void settle() {
        EXPECT_TRUE(transfertest::runMainUntil([] { return korvane::FileProperty::pendingWrites() == 0; }));
        device->runUntilIdle();
    }
    // Room again, and the retries' rounds.
    void roomAgain() {
        answerSaveAlerts();
        refusing = false;
        for (int i = 0; i < 2; ++i) {
            device->advance(korvane::SaveFailures::kRetryDelay + 1);
            settle();
        }
    }
    std::atomic<bool> refusing{false};
};

// A reader's record refused (the reader closed: only its retry holds it), then another copy of
// the same record written. Each copy writes only the fields it changed, so the newer write takes
// out of the waiting retry only those: the reader's other fields still reach the disk, whether
// the newer write lands, is refused with a retry of its own, or is refused from a copy on the
// stack that leaves none (as the cloud's revision and the cache generator's page count are).
TEST_F(RetryTest, ANewerWriteOfARecordTakesOnlyItsOwnFieldsFromAWaitingRetry) {
    struct Case {
        const char* name;
        bool refused, onTheStack;
        bool samePage;  // the newer copy writes the page too
        int page;       // on disk at the end
    };
    const Case cases[] = {
        {"other fields, written", false, false, false, 5},
        {"other fields, refused too", true, false, false, 5},
        {"other fields from the stack, refused without a retry", true, true, false, 5},
        {"the page too, written", false, false, true, 9},
        {"the page too, refused too", true, false, true, 9},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launchRefusing();
        const std::string book = docs("Copies" + std::to_string(n++) + ".cbz");
        kvtest::writeFile(book, "PK book");
        {
            auto reader = std::make_shared<korvane::FileProperty>(book);
            reader->bindToDocumentFile();
            reader->setLastPage(5);
            reader->setPageDirection(1);
            reader->saveInBackground();
            settle();
        }
        refusing = c.refused;
        auto change = [&](korvane::FileProperty& copy) {
            copy.setPortraitPageStyle(2);
            if (c.samePage) copy.setLastPage(9);
        };
        std::shared_ptr<korvane::FileProperty> newer;
        if (c.onTheStack) {
            korvane::FileProperty copy(book);
            change(copy);
            EXPECT_FALSE(copy.save());
        } else {
            newer = std::make_shared<korvane::FileProperty>(book);
            change(*newer);
            newer->saveInBackground();
            settle();
        }
        newer.reset();
        roomAgain();
        const korvane::FileProperty onDisk(book);
        EXPECT_EQ(onDisk.lastPage(), c.page);
        EXPECT_EQ(onDisk.pageDirection(), 1) << "the reader's direction was dropped";
        if (!c.onTheStack) {
            EXPECT_EQ(onDisk.portraitPageStyle(), 2);
        }
        quit();
    }
}

// A book's record waiting while the book is deleted as the shelf deletes it (its information
// folder with it): the retry is dropped, nothing of the record is made again, and a book put at
// its name before the retry's round gets none of it. For the reader's record (bound to its
// file) and for a copy of the shelf's (not bound).
TEST_F(RetryTest, ARecordsRetryGoesOnlyToTheBookItWasMadeFor) {
    int n = 0;
    for (const bool bound : {true, false}) {
        for (const bool another : {false, true}) {
            SCOPED_TRACE(std::string(bound ? "bound" : "not bound") +
                         (another ? ", another book at its name" : ", nothing at its name"));
            launchRefusing();
            const std::string book = docs("Gone" + std::to_string(n++) + ".cbz");
            kvtest::writeFile(book, "PK gone");
            {
                auto record = std::make_shared<korvane::FileProperty>(book);
                if (bound) record->bindToDocumentFile();
                record->setLastPage(6);
                record->saveInBackground();
                settle();
            }
            ASSERT_TRUE(korvane::FileUtil::removeFileAndDirectoryWithCache(book, nullptr));
            if (another) kvtest::writeFile(book, "PK another book");
            roomAgain();
            const auto file = korvane::FileProperty::propertyFilePath(book);
            ASSERT_TRUE(file);
            EXPECT_FALSE(fs::exists(fs::path(*file).parent_path())) << "the deleted book's record came back";
            EXPECT_NE(korvane::FileProperty(book).lastPage(), 6) << "the new book took the deleted one's page";
            quit();
        }
    }
}

// A save refused round after round is logged once for its cause: again when the cause changes
// (a full disk, then no permission), and again for a refusal after a write of it landed. For a
// book's record and for the settings.
TEST_F(RetryTest, ARefusalIsLoggedOnceUntilItsCauseChangesOrAWriteLands) {
    for (const bool settings : {false, true}) {
        SCOPED_TRACE(settings ? "the settings" : "a book's record");
        launchRefusing();
        std::atomic<int> cause{ENOSPC};
        fnd::setWriteFailureForTesting([this, &cause](const std::string&) { return refusing ? cause.load() : 0; });
        const std::string book = docs("Logged.cbz");
        kvtest::writeFile(book, "PK book");
        const auto file = korvane::FileProperty::propertyFilePath(book);
        ASSERT_TRUE(file);
        auto record = std::make_shared<korvane::FileProperty>(book);
        int page = 0;
        auto change = [&] {
            ++page;
            if (settings) {
                Preferences::setInteger("logged_while_refused", page);
                Preferences::synchronize();
            } else {
                record->setLastPage(page);
                record->saveInBackground();
            }
            settle();
        };
        auto rounds = [&](int n) {
            for (int i = 0; i < n; ++i) {
                device->advance(korvane::SaveFailures::kRetryDelay + 1);
                settle();
            }
        };
        ::testing::internal::CaptureStderr();
        change();
        rounds(3);
        cause = EACCES;
        rounds(3);
        refusing = false;
        rounds(1);
        refusing = true;
        change();
        rounds(2);
        const std::string log = ::testing::internal::GetCapturedStderr();
        const std::string logged = settings ? "Could not save the settings to " +
                                                  fnd::UserDefaults::standard().storagePath() + ": "
                                            : "Could not save book record " + *file + ": ";
        std::vector<std::string> causes;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(logged, 0) == 0) causes.push_back(line.substr(logged.size()));
        EXPECT_EQ(causes, (std::vector<std::string>{std::strerror(ENOSPC), std::strerror(EACCES), std::strerror(EACCES)}))
            << log;
        refusing = false;
        rounds(1);
        record.reset();
        quit();
    }
}

// A folder's settings refused (a password lock), then the folder deleted, or renamed with a new
// folder made at its old name, before the next round: the new folder gets none of them and the
// deleted one's record is not made again. (The app does not follow a rename with a waiting
// retry: the renamed folder's is dropped too.)
TEST_F(RetryTest, AFolderRecordsRetryGoesOnlyToTheFolderItWasMadeFor) {
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed, a new folder at its name" : "deleted");
        fs::remove_all(docs("Plain"));
        fs::remove_all(docs("Renamed"));
        fs::create_directories(docs("Plain"));
        launchRefusing();
        {
            korvane::FolderProperty folder(docs("Plain"));
            folder.setPasswordLock(true);
            EXPECT_FALSE(folder.save());
        }
        device->runUntilIdle();
        if (renamed) {
            ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(docs("Plain"), docs("Renamed")));
            ASSERT_TRUE(fnd::createDirectory(docs("Plain"), true));
        } else {
            ASSERT_TRUE(korvane::FileUtil::removeFileAndDirectoryWithCache(docs("Plain"), nullptr));
        }
        roomAgain();
        const auto file = korvane::FolderProperty::propertyFilePath(docs("Plain"));
        ASSERT_TRUE(file);
        EXPECT_FALSE(fs::exists(*file)) << "the folder's settings landed at its old name";
        EXPECT_FALSE(korvane::FolderProperty(docs("Plain")).passwordLock()) << "the new folder took the old one's lock";
        quit();
    }
}

// A folder's lock refused, then another of its settings saved from a copy of its record: one read
// again while the lock waits (which has the lock), or one loaded before the lock was set, and
// that save refused as well or landing. Each save writes the settings it changed over the record
// with those still waiting, so once the disk has room the lock is on it with the other setting.
TEST_F(RetryTest, AFolderSettingSavedLaterKeepsTheRefusedLock) {
    struct Case {
        const char* folder;
        bool loadedBeforeTheLock;
        bool laterSaveLands;
    };
    for (const Case& c : {Case{"Read again", false, false}, Case{"Loaded before", true, false},
                          Case{"Loaded before, saved with room", true, true}}) {
        SCOPED_TRACE(c.folder);
        const std::string folder = docs(c.folder);
        fs::create_directories(folder);
        launchRefusing();
        auto before = std::make_unique<korvane::FolderProperty>(folder);
        {
            korvane::FolderProperty lock(folder);
            lock.setPasswordLock(true);
            EXPECT_FALSE(lock.save());
        }
        auto later = c.loadedBeforeTheLock ? std::move(before) : std::make_unique<korvane::FolderProperty>(folder);
        if (!c.loadedBeforeTheLock) {
            EXPECT_TRUE(later->passwordLock()) << "read again without the waiting lock";
        }
        later->setExpandSubfolders(true);
        refusing = !c.laterSaveLands;
        EXPECT_EQ(later->save(), c.laterSaveLands);
        roomAgain();
        const auto onDisk = fnd::readPropertyListFile(*korvane::FolderProperty::propertyFilePath(folder));
        ASSERT_TRUE(onDisk && onDisk->isDictionary());
        EXPECT_TRUE((*onDisk)["passwordLock"].toBool()) << "the later save dropped the refused lock";
        EXPECT_TRUE((*onDisk)["expandSubfolders"].toBool());
        quit();
    }
}

// A folder's lock, a book's position or a page's pen notes refused, the folder or book moved
// away as the retry's round comes (which drops the retry: its owner is gone), then moved back:
// what is shown is what the disk holds, as the next start shows it, and no later save writes
// what was dropped.
TEST_F(RetryTest, WhatWasDroppedWithAnOwnerMovedAwayIsNotShownOnceItIsBack) {
    enum class Kind { FolderLock, BookPosition, PageNotes };
    for (const Kind kind : {Kind::FolderLock, Kind::BookPosition, Kind::PageNotes}) {
        const bool folder = kind == Kind::FolderLock;
        const std::string name = folder ? "Roamer" : kind == Kind::BookPosition ? "Wanderer.cbz" : "Drawn.cbz";
        SCOPED_TRACE(name);
        const std::string owner = docs(name);
        if (folder) fs::create_directories(owner);
        else kvtest::writeFile(owner, "PK book");
        const std::string notes = *korvane::getNoteFilePath(owner, 0);
        launchRefusing();
        switch (kind) {
        case Kind::FolderLock: {
            korvane::FolderProperty lock(owner);
            lock.setPasswordLock(true);
            EXPECT_FALSE(lock.save());
            break;
        }
        case Kind::BookPosition: {
            auto reader = std::make_shared<korvane::FileProperty>(owner);
            reader->bindToDocumentFile();
            reader->setLastPage(5);
            reader->saveInBackground();
            break;
        }
        case Kind::PageNotes: {
            auto note = std::make_shared<korvane::NoteData>(gfx::Size{600, 800});
            note->setBook(owner);
            note->addDrawable(korvane::NotePathObject::notePathObject(korvane::NotePath({{10, 10}, {20, 20}}, 8),
                                                                      gfx::Color(1, 0, 0, 1), gfx::BlendMode::Copy));
            note->writeInBackground(notes);
            break;
        }
        }
        settle();
        ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(owner, docs("Away-" + name)));
        roomAgain();  // the round drops the retry: its owner is gone
        ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(docs("Away-" + name), owner));
        auto shown = [&] {
            switch (kind) {
            case Kind::FolderLock: return korvane::FolderProperty(owner).passwordLock();
            case Kind::BookPosition: return korvane::FileProperty(owner).lastPage() == 5;
            case Kind::PageNotes: return korvane::NoteData::load(notes) != nullptr;
            }
            return false;
        };
        EXPECT_FALSE(shown()) << "shows what was dropped and is not on disk";
        if (folder) {
            EXPECT_FALSE(korvane::SecurityManager::isSecurityLockedFolder(owner)) << "asks a password for no lock";
            korvane::FolderProperty later(owner);
            later.setExpanded(true);
            EXPECT_TRUE(later.save());
        }
        roomAgain();
        quit();
        launch();
        EXPECT_FALSE(shown()) << "what was dropped reached the disk after all";
        quit();
    }
}

// A book's position refused, and the book's record read while it waits (the shelf's entry of
// the book, or a copy kept to save later), which shows the waiting position; then the book moved
// away as the retry's round comes (the position is dropped) and back. Another field saved from
// that copy writes no position that was dropped: the book's record keeps what the disk had.
TEST_F(RetryTest, APositionDroppedWithItsBookDoesNotComeBackWithAnotherFieldOfACopy) {
    int n = 0;
    for (const bool recordFirst : {false, true}) {
        for (const bool shelf : {true, false}) {
            SCOPED_TRACE(std::string(recordFirst ? "a record on disk" : "no record yet") +
                         (shelf ? ", the shelf's entry" : ", a copy saving in the background"));
            const std::string book = docs("Carried" + std::to_string(n++) + ".cbz");
            kvtest::writeFile(book, "PK book");
            launchRefusing();
            if (recordFirst) {
                refusing = false;
                korvane::FileProperty record(book);
                record.setLastPage(2);
                ASSERT_TRUE(record.save());
                refusing = true;
            }
            {
                auto reader = std::make_shared<korvane::FileProperty>(book);
                reader->bindToDocumentFile();
                reader->setLastPage(5);
                reader->saveInBackground();
                settle();
            }
            const auto entry = korvane::ContentInfo::initWithPath(book);
            const auto copy = std::make_shared<korvane::FileProperty>(book);
            EXPECT_EQ(shelf ? entry->lastPage() : copy->lastPage(), 5) << "read without the waiting position";
            ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(book, docs("Off.cbz")));
            roomAgain();  // the round drops the position: its book is gone
            ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(docs("Off.cbz"), book));
            if (shelf) {
                entry->setRevision(3);
            } else {
                copy->setPortraitPageStyle(2);
                copy->saveInBackground();
                settle();
            }
            EXPECT_EQ(kvtest::recordFieldOnDisk(book, "lastPage").value_or(0), recordFirst ? 2 : 0)
                << "the dropped position came back with another field";
            EXPECT_EQ(kvtest::recordFieldOnDisk(book, shelf ? "revision" : "portraitPageStyle"), shelf ? 3 : 2);
            quit();
        }
    }
}

// A folder's lock refused, then its settings read under another spelling of its path: one
// folder, one record, so the lock is seen there, stays waiting, and lands once the disk has room
// with a setting saved under that spelling.
TEST_F(RetryTest, AFolderReadUnderAnotherSpellingOfItsPathKeepsItsWaitingLock) {
    int n = 0;
    for (const char* spelling : {"/", "//", "/."}) {
        SCOPED_TRACE(spelling);
        const std::string folder = docs("Spelled" + std::to_string(n++));
        fs::create_directories(folder);
        launchRefusing();
        {
            korvane::FolderProperty lock(folder);
            lock.setPasswordLock(true);
            EXPECT_FALSE(lock.save());
        }
        korvane::FolderProperty other(folder + spelling);
        EXPECT_TRUE(other.passwordLock()) << "another spelling does not see the waiting lock";
        EXPECT_TRUE(korvane::FolderProperty(folder).passwordLock()) << "reading under another spelling dropped it";
        other.setExpanded(true);
        EXPECT_FALSE(other.save());
        roomAgain();
        const auto file = korvane::FolderProperty::propertyFilePath(folder);
        EXPECT_EQ(korvane::FolderProperty::propertyFilePath(folder + spelling), file);
        const auto onDisk = fs::exists(*file) ? fnd::readPropertyListFile(*file) : std::nullopt;
        ASSERT_TRUE(onDisk && onDisk->isDictionary()) << "the lock never landed";
        EXPECT_TRUE((*onDisk)["passwordLock"].toBool());
        EXPECT_TRUE((*onDisk)["expanded"].toBool());
        quit();
    }
}

// Saves the disk refused until the app ended go with it, as they go with a crash: the next start
// shows what the disk holds, not what the ended app held for its retries (a book's position, a
// folder's lock, a page's pen notes, a setting).
TEST_F(RetryTest, WhatTheDiskRefusedUntilTheAppEndedIsNotShownByTheNextStart) {
    const std::string book = docs("Ended.cbz");
    kvtest::writeFile(book, "PK book");
    const std::string folder = docs("Ended");
    fs::create_directories(folder);
    const std::string notes = *korvane::getNoteFilePath(book, 0);
    launchRefusing();
    {
        auto reader = std::make_shared<korvane::FileProperty>(book);
        reader->bindToDocumentFile();
        reader->setLastPage(5);
        reader->saveInBackground();
        korvane::FolderProperty lock(folder);
        lock.setPasswordLock(true);
        EXPECT_FALSE(lock.save());
        auto note = std::make_shared<korvane::NoteData>(gfx::Size{600, 800});
        note->setBook(book);
        note->addDrawable(korvane::NotePathObject::notePathObject(korvane::NotePath({{10, 10}, {20, 20}}, 8),
                                                                  gfx::Color(1, 0, 0, 1), gfx::BlendMode::Copy));
        note->writeInBackground(notes);
        Preferences::setString("ended_while_refused", "kept in memory");
        Preferences::synchronize();
        settle();
    }
    ASSERT_EQ(korvane::FileProperty(book).lastPage(), 5);
    quit();
    refusing = false;
    launch();
    EXPECT_EQ(korvane::FileProperty(book).lastPage(), 0) << "a position the ended app never wrote";
    EXPECT_FALSE(korvane::FolderProperty(folder).passwordLock()) << "a lock the ended app never wrote";
    EXPECT_FALSE(korvane::NoteData::load(notes)) << "notes the ended app never wrote";
    EXPECT_FALSE(Preferences::getString("ended_while_refused")) << "a setting the ended app never wrote";
}

// A locked folder reached by another spelling of its path, or through a symbolic link a user
// made in the library, is locked for itself, its subfolders and its books, whether its lock is on
// the disk or still waits to be written; a folder beside it is not.
TEST_F(RetryTest, ALockedFolderIsLockedHoweverAPathReachesIt) {
    for (const bool waits : {false, true}) {
        SCOPED_TRACE(waits ? "the lock waits" : "the lock on disk");
        const std::string name = waits ? "Waiting" : "Landed";
        fs::create_directories(docs(name + "/Sub"));
        fs::create_directories(docs("Other"));
        fs::create_directory_symlink(docs(name), docs(name + " link"));
        launchRefusing();
        refusing = waits;
        {
            korvane::FolderProperty lock(docs(name));
            lock.setPasswordLock(true);
            EXPECT_EQ(lock.save(), !waits);
        }
        for (const std::string& spelled : {docs("./" + name), docs("Other/../" + name), docs(name + "/Sub/.."),
                                           docs(name + " link"), docs(name + " link/Sub")}) {
            SCOPED_TRACE(spelled);
            EXPECT_TRUE(SecurityManager::isSecurityLockedFolder(spelled)) << "no password asked";
            EXPECT_TRUE(SecurityManager::isSecurityLockedFolder(spelled + "/book.pdf"))
                << "no password asked for a book";
        }
        EXPECT_FALSE(SecurityManager::isSecurityLockedFolder(docs("Other")));
        EXPECT_FALSE(SecurityManager::isSecurityLockedFolder(docs(name + "/..")));
        roomAgain();
        quit();
    }
}

// A page of pen notes shown while the app puts a new revision over its book (after it said so,
// before the rename), its strokes refused: the page's book is the new revision, so they reach
// the disk once it has room.
TEST_F(RetryTest, APageShownAsTheAppReplacesItsBookFollowsTheNewRevision) {
    launchRefusing();
    const std::string book = docs("Race.pdf");
    kvtest::writeFile(book, "%PDF-1.4 first\n");
    const std::string temp = docs(".Race.download");
    kvtest::writeFile(temp, "%PDF-1.4 second\n");
    const std::string notes = *korvane::getNoteFilePath(book, 0);
    auto renaming = korvane::SaveFailures::replacing(book, *fnd::fileIdentity(temp));
    auto note = std::make_shared<korvane::NoteData>(gfx::Size{600, 800});
    note->setBook(book);
    ASSERT_EQ(std::rename(temp.c_str(), book.c_str()), 0);
    renaming.reset();
    note->addDrawable(korvane::NotePathObject::notePathObject(korvane::NotePath({{10, 10}, {20, 20}}, 8),
                                                              gfx::Color(1, 0, 0, 1), gfx::BlendMode::Copy));
    note->writeInBackground(notes);
    settle();
    note.reset();
    roomAgain();
    EXPECT_TRUE(fs::exists(notes)) << "the strokes were dropped with the book's old revision";
    quit();
}

// A thousand new revisions the app puts over a book, then a save waits for it (a hold), then a
// thousand more: what is followed is the file the save is for and the newest, not the chain.
TEST_F(RetryTest, ReplacementsWhileASaveWaitsKeepOnlyItsFileAndTheNewest) {
    launch();
    const std::string book = docs("Many.pdf");
    kvtest::writeFile(book, "%PDF-1.4 first\n");
    const auto first = fnd::fileIdentity(book);
    auto replaceOnce = [&](int n) {
        const std::string temp = docs(".Many.download");
        kvtest::writeFile(temp, "%PDF-1.4 rev " + std::to_string(n) + "\n");
        auto renaming = korvane::SaveFailures::replacing(book, *fnd::fileIdentity(temp));
        ASSERT_EQ(std::rename(temp.c_str(), book.c_str()), 0);
    };
    for (int n = 0; n < 1000; ++n) replaceOnce(n);
    EXPECT_EQ(korvane::SaveFailures::followedForTesting(), 0u);
    {
        const auto waiting = korvane::SaveFailures::following(book);
        for (int n = 0; n < 1000; ++n) replaceOnce(n);
        EXPECT_EQ(korvane::SaveFailures::followedForTesting(), 2u) << "grows with every download while a save waits";
        EXPECT_TRUE(korvane::SaveFailures::stillNames(book, waiting.identity));
        EXPECT_FALSE(korvane::SaveFailures::stillNames(book, first));
    }
    EXPECT_EQ(korvane::SaveFailures::followedForTesting(), 0u);
    quit();
}

// A folder's lock refused from one copy of its settings, then unlocked from another (refused
// too, or landing), then another setting saved from the first copy: the unlock, the later
// change, stays.
TEST_F(RetryTest, ARefusedCopyDoesNotUndoALaterUnlockFromAnother) {
    for (const bool unlockLands : {false, true}) {
        SCOPED_TRACE(unlockLands ? "unlock lands" : "unlock refused");
        const std::string folder = docs(unlockLands ? "Stale1" : "Stale2");
        fs::create_directories(folder);
        launchRefusing();
        korvane::FolderProperty first(folder);
        first.setPasswordLock(true);
        EXPECT_FALSE(first.save());
        {
            korvane::FolderProperty second(folder);
            second.setPasswordLock(false);
            refusing = !unlockLands;
            EXPECT_EQ(second.save(), unlockLands);
        }
        first.setExpanded(true);
        refusing = true;
        EXPECT_FALSE(first.save());
        roomAgain();
        const auto onDisk = fnd::readPropertyListFile(*korvane::FolderProperty::propertyFilePath(folder));
        ASSERT_TRUE(onDisk && onDisk->isDictionary());
        EXPECT_FALSE((*onDisk)["passwordLock"].toBool()) << "the first copy's refused lock undid the unlock";
        EXPECT_TRUE((*onDisk)["expanded"].toBool());
        quit();
    }
}

// A damaged folder record with a folder password set: whether the folder was locked is unknown,
// so it is locked, and the user is told when the disk refuses that lock. Killed then, the next
// start finds what the disk holds, the damaged record, and locks the folder again; with room the
// lock lands and the damaged record is kept beside it, whole.
TEST_F(RetryTest, ADamagedRecordsRefusedRelockHoldsAfterAKill) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string folder = docs("DamagedKilled");
    fs::create_directories(folder);
    launch();
    korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "k");
    Preferences::synchronize();
    const auto file = *korvane::FolderProperty::propertyFilePath(folder);
    const std::string damaged = "not a plist at all";
    kvtest::writeFile(file, damaged);
    EXPECT_EXIT(
        {
            fnd::setWriteFailureForTesting([](const std::string&) { return ENOSPC; });
            korvane::FolderProperty shown(folder);
            device->runUntilIdle();
            const bool told = answerSaveAlerts().size() == 1;
            std::raise(shown.passwordLock() && korvane::SecurityManager::isSecurityLockedFolder(folder) && told
                           ? SIGKILL
                           : SIGTERM);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(kvtest::readFile(file), damaged) << "the kill left the folder without its record";
    quit();
    launch();
    EXPECT_TRUE(korvane::FolderProperty(folder).passwordLock()) << "the folder opens unlocked after the kill";
    const auto onDisk = fnd::readPropertyListFile(file);
    ASSERT_TRUE(onDisk && onDisk->isDictionary());
    EXPECT_TRUE((*onDisk)["passwordLock"].toBool());
    EXPECT_EQ(kvtest::readFile(file + ".damaged.1"), damaged);
    quit();
}


// A damaged folder record with a folder password set, killed while its lock is being written:
// at the first write, or at a later retry round's after refused ones. The damaged record stays at
// its name until the lock is renamed over it, so the next start locks the folder again; refused
// rounds leave no copies of it behind.
TEST_F(RetryTest, ADamagedRecordKilledWhileItsLockIsWrittenStaysLocked) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const int killedAt : {1, 3}) {
        SCOPED_TRACE("killed at write " + std::to_string(killedAt));
        const std::string folder = docs("Relocked" + std::to_string(killedAt));
        fs::create_directories(folder);
        launch();
        korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "k");
        Preferences::synchronize();
        const auto file = *korvane::FolderProperty::propertyFilePath(folder);
        const std::string damaged = "not a plist at all";
        kvtest::writeFile(file, damaged);
        EXPECT_EXIT(
            {
                int writes = 0;
                fnd::setWriteFailureForTesting([&](const std::string& path) {
                    if (path.find(korvane::FolderProperty::kFileName) == std::string::npos) return 0;
                    if (++writes == killedAt) std::raise(SIGKILL);
                    return ENOSPC;
                });
                korvane::FolderProperty shown(folder);
                const bool kept = kvtest::readFile(file) == damaged && !fs::exists(file + ".damaged.1");
                for (int round = 0; round < killedAt && kept; ++round) {
                    device->advance(korvane::SaveFailures::kRetryDelay + 1);
                    device->runUntilIdle();
                }
                std::raise(SIGTERM);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        EXPECT_EQ(kvtest::readFile(file), damaged) << "the kill left the folder without its record";
        quit();
        launch();
        EXPECT_TRUE(korvane::FolderProperty(folder).passwordLock()) << "the folder opens unlocked after the kill";
        EXPECT_TRUE(korvane::SecurityManager::isSecurityLockedFolder(folder));
        const auto onDisk = fnd::readPropertyListFile(file);
        EXPECT_TRUE(onDisk && onDisk->isDictionary() && (*onDisk)["passwordLock"].toBool()) << "the lock did not land";
        bool keptBeside = false;
        for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
            keptBeside = keptBeside || kvtest::readFile(entry.path().string()) == damaged;
        EXPECT_TRUE(keptBeside) << "the damaged record was not kept";
        quit();
    }
}

// A position refused; the app downloads new revisions over the book, the last of them failing at
// its rename (after the app said it would put it there): the book there is still one the app put
// there, so the position still lands once the disk has room.
TEST_F(RetryTest, ARevisionThatFailsToLandLeavesTheBooksWaitingPosition) {
    for (const int landed : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(landed) + " revisions landed first");
        launchRefusing();
        const std::string book = docs("Revised" + std::to_string(landed) + ".cbz");
        kvtest::writeFile(book, "PK book");
        {
            auto reader = std::make_shared<korvane::FileProperty>(book);
            reader->bindToDocumentFile();
            reader->setLastPage(6);
            reader->saveInBackground();
            settle();
        }
        const std::string temp = docs(".Revised.download");
        for (int revision = 0; revision <= landed; ++revision) {
            kvtest::writeFile(temp, "PK revision " + std::to_string(revision));
            auto renaming = korvane::SaveFailures::replacing(book, *fnd::fileIdentity(temp));
            if (revision < landed) {
                ASSERT_EQ(std::rename(temp.c_str(), book.c_str()), 0);
            } else {
                fs::remove(temp);  // its rename failed
            }
        }
        EXPECT_EQ(korvane::FileProperty(book).lastPage(), 6);
        roomAgain();
        EXPECT_EQ(kvtest::recordFieldOnDisk(book, "lastPage").value_or(-1), 6) << "the waiting position was dropped";
        quit();
    }
}


// The damaged record's copies beside it, by name.
std::vector<std::string> keptBeside(const std::string& file) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
        if (entry.path().filename().string().find(fnd::kDamagedSuffix) != std::string::npos)
            names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool lockOnDisk(const std::string& file) {
    const auto record = fnd::readPropertyListFile(file);
    return record && record->isDictionary() && (*record)["passwordLock"].toBool();
}

// A subfolder named like the record file keeps its own records (its lock, its book's position)
// where its parent's record would be. Showing the parent, with or without a folder password, and
// retry rounds never move, copy or replace them; the parent is locked while a folder password is
// set, after a restart too. A save of the parent's own settings is refused once, without a copy.
TEST_F(RetryTest, ASubfolderNamedAsTheRecordFileKeepsItsRecords) {
    for (const bool password : {false, true}) {
        SCOPED_TRACE(password ? "folder password" : "no folder password");
        const std::string parent = docs(password ? "Kept" : "Open");
        const std::string sub = parent + "/" + korvane::FolderProperty::kFileName;
        const std::string book = sub + "/book.cbz";
        fs::create_directories(sub);
        kvtest::writeFile(book, "PK book");
        launch();
        if (password) {
            korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "k");
            Preferences::synchronize();
        }
        {
            korvane::FolderProperty subRecord(sub);
            subRecord.setPasswordLock(true);
            ASSERT_TRUE(subRecord.save());
            korvane::FileProperty reader(book);
            reader.bindToDocumentFile();
            reader.setLastPage(7);
            ASSERT_TRUE(reader.save());
        }
        const auto file = *korvane::FolderProperty::propertyFilePath(parent);
        ASSERT_TRUE(fs::is_directory(file));
        auto subfolderKept = [&] {
            EXPECT_TRUE(fs::is_directory(file));
            EXPECT_TRUE(korvane::FolderProperty(sub).passwordLock()) << "the subfolder lost its lock";
            EXPECT_EQ(kvtest::recordFieldOnDisk(book, "lastPage").value_or(-1), 7) << "the book lost its position";
            EXPECT_EQ(keptBeside(file), std::vector<std::string>{});
        };
        EXPECT_EQ(korvane::FolderProperty(parent).passwordLock(), password);
        for (int round = 0; round < 3; ++round) {
            device->advance(korvane::SaveFailures::kRetryDelay + 1);
            device->runUntilIdle();
        }
        EXPECT_EQ(answerSaveAlerts(), std::vector<std::string>{});
        subfolderKept();

        korvane::FolderProperty parentRecord(parent);
        parentRecord.setExpanded(true);
        EXPECT_FALSE(parentRecord.save());
        device->runUntilIdle();
        EXPECT_EQ(answerSaveAlerts().size(), 1u);
        for (int round = 0; round < 3; ++round) {
            device->advance(korvane::SaveFailures::kRetryDelay + 1);
            device->runUntilIdle();
        }
        EXPECT_EQ(answerSaveAlerts(), std::vector<std::string>{}) << "told again";
        subfolderKept();
        quit();
        launch();
        EXPECT_EQ(korvane::FolderProperty(parent).passwordLock(), password);
        subfolderKept();
        quit();
    }
}

// A damaged record with a folder password set whose copy beside it cannot be made (no hard links,
// and the disk refuses the copy): the lock is a refused save like any other, told once and tried
// again without piling up copies; once there is room it lands, and the damaged record is kept.
// The disk refuses through the write hook, or through a real limit on the size of what this
// process writes (the damaged record does not fit, the lock does).
TEST_F(RetryTest, ADamagedRecordsLockWhoseCopyIsRefusedLandsWithRoom) {
    for (const bool sizeLimit : {false, true}) {
        SCOPED_TRACE(sizeLimit ? "size limit" : "write hook");
        const std::string folder = docs(sizeLimit ? "Limited" : "Hooked");
        fs::create_directories(folder);
        launch();
        korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "k");
        Preferences::synchronize();
        const auto file = *korvane::FolderProperty::propertyFilePath(folder);
        const std::string damaged(8000, 'z');
        kvtest::writeFile(file, damaged);
        linkRefusal = EPERM;
        std::atomic<bool> full{true};
        fnd::setWriteFailureForTesting([&](const std::string& path) {
            return !sizeLimit && full && path.find(korvane::FolderProperty::kFileName) != std::string::npos ? ENOSPC
                                                                                                           : 0;
        });
        struct rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        auto room = [&] {
            full = false;
            if (sizeLimit) ::setrlimit(RLIMIT_FSIZE, &before);
        };
        if (sizeLimit) {
            struct rlimit limit = before;
            limit.rlim_cur = 4096;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        EXPECT_TRUE(korvane::FolderProperty(folder).passwordLock());
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(kvtest::readFile(file), damaged);
            EXPECT_EQ(keptBeside(file), std::vector<std::string>{}) << "round " << round;
            device->advance(korvane::SaveFailures::kRetryDelay + 1);
            device->runUntilIdle();
        }
        room();
        const auto told = answerSaveAlerts();
        EXPECT_EQ(told.size(), 1u) << "the refused lock was not told, or told again";
        for (int round = 0; round < 2; ++round) {
            device->advance(korvane::SaveFailures::kRetryDelay + 1);
            device->runUntilIdle();
        }
        std::signal(SIGXFSZ, oldHandler);
        fnd::setWriteFailureForTesting(nullptr);
        linkRefusal = 0;
        EXPECT_TRUE(lockOnDisk(file)) << "the lock did not land once there was room";
        const auto names = keptBeside(file);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(kvtest::readFile((fs::path(file).parent_path() / names[0]).string()), damaged);
        quit();
    }
}


// A book's position waits while downloads of new revisions fail one after another (their renames
// do not happen), with one landing among them and holds taken as a book shown again takes them:
// the book stays followed, each of its files once, however many downloads fail; the position
// still lands on the book there at the end.
TEST_F(RetryTest, AThousandFailedDownloadsFollowEachFileOnce) {
    launchRefusing();
    const std::string book = docs("Flaky.cbz");
    kvtest::writeFile(book, "PK book");
    {
        auto reader = std::make_shared<korvane::FileProperty>(book);
        reader->bindToDocumentFile();
        reader->setLastPage(6);
        reader->saveInBackground();
        settle();
    }
    const std::string temp = docs(".Flaky.download");
    std::vector<std::shared_ptr<const void>> holds;
    for (int download = 1; download <= 1000; ++download) {
        kvtest::writeFile(temp, "PK revision " + std::to_string(download));
        {
            auto renaming = korvane::SaveFailures::replacing(book, *fnd::fileIdentity(temp));
            if (download == 500)
                ASSERT_EQ(std::rename(temp.c_str(), book.c_str()), 0);
            else
                fs::remove(temp);  // its rename failed
        }
        if (download % 100 == 0) holds.push_back(korvane::SaveFailures::following(book).hold);
        // The book's file now, the first one and the revision that landed.
        ASSERT_LE(korvane::SaveFailures::followedForTesting(), 3u) << "after download " << download;
        if (download % 250 == 0) {
            device->advance(korvane::SaveFailures::kRetryDelay + 1);
            device->runUntilIdle();
        }
    }
    holds.clear();
    EXPECT_LE(korvane::SaveFailures::followedForTesting(), 2u);
    EXPECT_EQ(korvane::FileProperty(book).lastPage(), 6);
    roomAgain();
    EXPECT_EQ(kvtest::recordFieldOnDisk(book, "lastPage").value_or(-1), 6) << "the waiting position was dropped";
    quit();
}


// A link at the record's name that points nowhere is a record that cannot be read, not a missing
// one: with a folder password set the folder is locked, and the lock lands with the link kept
// beside it; on a file system with hard links and on one without.
TEST_F(RetryTest, ARecordThatIsADanglingLinkLocksTheFolder) {
    for (const int noLinks : {0, EPERM}) {
        SCOPED_TRACE(noLinks ? "no hard links" : "hard links");
        const std::string folder = docs(noLinks ? "Dangling2" : "Dangling1");
        fs::create_directories(folder);
        launch();
        korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "k");
        Preferences::synchronize();
        const auto file = *korvane::FolderProperty::propertyFilePath(folder);
        fs::create_directories(fs::path(file).parent_path());
        fs::create_symlink(docs("gone.plist"), file);
        linkRefusal = noLinks;
        EXPECT_TRUE(korvane::FolderProperty(folder).passwordLock()) << "the folder opens unlocked";
        linkRefusal = 0;
        EXPECT_TRUE(lockOnDisk(file));
        const auto names = keptBeside(file);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(fs::read_symlink(fs::path(file).parent_path() / names[0]), docs("gone.plist"));
        quit();
    }
}

// Killed again and again while the lock of a damaged record is written (each start tries once):
// the damaged record stays at its name, and the copies beside it do not pile up, one kept for
// all the runs; the next start that is not killed lands the lock. With and without hard links.
TEST_F(RetryTest, KillsWhileADamagedRecordIsRelockedKeepOneCopy) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const int noLinks : {0, EPERM}) {
        SCOPED_TRACE(noLinks ? "no hard links" : "hard links");
        linkRefusal = noLinks;
        const std::string folder = docs(noLinks ? "Killed2" : "Killed1");
        fs::create_directories(folder);
        launch();
        korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "k");
        Preferences::synchronize();
        const auto file = *korvane::FolderProperty::propertyFilePath(folder);
        const std::string damaged = "not a plist at all";
        kvtest::writeFile(file, damaged);
        quit();
        for (int kill = 0; kill < 5; ++kill) {
            launch();
            EXPECT_EXIT(
                {
                    fnd::setWriteFailureForTesting([&](const std::string& path) {
                        if (path == file) std::raise(SIGKILL);
                        return 0;
                    });
                    korvane::FolderProperty shown(folder);
                    std::raise(SIGTERM);
                },
                ::testing::KilledBySignal(SIGKILL), "");
            EXPECT_EQ(kvtest::readFile(file), damaged);
            quit();
        }
        EXPECT_EQ(keptBeside(file).size(), 1u) << "copies pile up with the kills";
        launch();
        EXPECT_TRUE(korvane::FolderProperty(folder).passwordLock());
        EXPECT_TRUE(lockOnDisk(file));
        const auto names = keptBeside(file);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(kvtest::readFile((fs::path(file).parent_path() / names[0]).string()), damaged);
        quit();
        linkRefusal = 0;
    }
}

}  // namespace
