#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/FolderProperty.h"
#include "core/KorvaneAppDelegate.h"
#include "core/SecurityManager.h"
#include "engine/CacheTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "fnd/RunLoop.h"
#include "gfx/Context.h"
#include "online/ContentsSourceLocalFileSystem.h"
#include "reader/PageTrayView.h"
#include "engine/ImageLoader.h"
#include "engine/ResourceCacheManager.h"
#include "shelf/BookshelfCoverCell.h"
#include "shelf/BookshelfViewController.h"
#include "shelf/ContentLayoutPageView.h"
#include "shelf/ContentLayoutView.h"
#include "shelf/CoverPreparer.h"
#include "shelf/ShelfTestSupport.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"

namespace shelftest {

// A comic book whose first page is a cover of that colour with the title written on it.
inline void writeCoverBook(const std::string& path, const gfx::Color& colour, const std::string& title, int pages = 2) {
    std::vector<kvtest::ZipEntry> entries;
    for (int i = 0; i < pages; ++i) {
        auto context = gfx::Context::createBitmap(300, 420, 1, true, gfx::Origin::TopLeft);
        context->setFillColor(i == 0 ? colour : gfx::Color::white(0.95));
        context->fillRect(gfx::Rect(0, 0, 300, 420));
        context->setFillColor(gfx::Color::white(1, 0.85));
        context->fillRect(gfx::Rect(0, 150, 300, 90));
        context->setFillColor(gfx::Color::black());
        context->drawText(i == 0 ? title : "Page " + std::to_string(i + 1), gfx::Rect(12, 168, 276, 60),
                          gfx::Font::boldSystemFont(34), gfx::LineBreakMode::TailTruncation, gfx::TextAlignment::Center);
        const fnd::Data jpeg = context->makeImage()->encodeJPEG(0.9);
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.jpg", i + 1);
        entries.push_back({name, std::string(jpeg.begin(), jpeg.end())});
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    kvtest::writeZip(path, entries);
}

// The main screen as the main interface file makes it (a navigation controller with the
// bookshelf at its root, in the main window, status bar shown), with the reader's opening
// recorded instead of a reader.
class ShelfScreenTest : public ShelfTest {
protected:
    void SetUp() override {
        ShelfTest::SetUp();
        korvane::ResourceCacheManager::releaseAllCache();
        korvane::SecurityManager::clearAllowedPathList();
        korvane::KorvaneAppDelegate::setReaderOperations(
            {[this](korvane::BookshelfViewController* presenting, std::shared_ptr<korvane::ContentInfo> content) {
                 EXPECT_EQ(presenting, korvane::BookshelfViewController::get());
                 opened.push_back(content->path());
             },
             {},
             [this](korvane::BookshelfViewController*, std::shared_ptr<korvane::ContentInfo> content, int page) {
                 opened.push_back(content->path() + "#" + std::to_string(page));
             },
             {}});
    }
    void TearDown() override {
        close();
        korvane::KorvaneAppDelegate::setReaderOperations({});
        korvane::BookshelfViewController::setTabScreens({});
        korvane::SecurityManager::defaultManager().clearArguments();
        korvane::SecurityManager::clearAllowedPathList();
        ui::AlertView::dismissAll();
        ShelfTest::TearDown();
        korvane::ResourceCacheManager::releaseAllCache();
    }
    // The screen on a device, with the bars in place.
    void open(host::HeadlessOptions options = {}) {
        close();
        start(options, true);
        shelf = std::make_shared<korvane::BookshelfViewController>();
        navigation = std::make_shared<ui::NavigationController>(shelf);
        window->setRootViewController(navigation.get());
        host->advance(1);
    }
    void close() {
        if (!shelf) return;
        settle();
        if (window) window->setRootViewController(nullptr);
        navigation.reset();
        shelf.reset();
        korvane::ImageLoader::waitForRunningCreation();
        korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
        korvane::CoverPreparer::shared().waitUntilIdle(kvtest::kHangSeconds);
        korvane::PageTrayView::waitForLinkLoads(kvtest::kHangSeconds);
        if (host) host->runUntilIdle();
    }
    // Every cover of the pages made has arrived, and the pages that brought on are made and
    // have their covers too.
    void settle() {
        host->runUntilIdle();
        std::size_t cells = std::size_t(-1);
        for (int round = 0; round < 20; ++round) {
            shelftest::runMainUntil([&] {
                auto view = shelf->contentLayoutView();
                if (!view) return true;
                for (const auto& page : view->pages())
                    if (page)
                        for (const auto& cell : page->cellHolders())
                            if (!cell->loaded()) return false;
                return true;
            });
            host->advance(0.5);
            std::size_t now = 0;
            if (auto view = shelf->contentLayoutView())
                for (const auto& page : view->pages())
                    if (page) now += page->cellHolders().size() + 1;
            if (now == cells) break;
            cells = now;
        }
    }
    std::shared_ptr<korvane::ContentLayoutView> covers() const { return shelf->contentLayoutView(); }
    std::vector<int> madePages() const {
        std::vector<int> made;
        for (std::size_t i = 0; i < covers()->pages().size(); ++i)
            if (covers()->pages()[i]) made.push_back(int(i));
        return made;
    }
    // The cover cell of the item, when its page is made.
    std::shared_ptr<korvane::BookshelfCoverCell> cell(int item) const {
        const auto& sorted = shelf->sortedContents();
        if (item < 0 || item >= int(sorted.size())) return nullptr;
        for (const auto& page : covers()->pages())
            if (page)
                for (const auto& c : page->cellHolders()) {
                    auto cover = std::dynamic_pointer_cast<korvane::BookshelfCoverCell>(c);
                    if (cover && cover->contentInfo() == sorted[std::size_t(item)]) return cover;
                }
        return nullptr;
    }
    // Names of the books listed, in the order shown.
    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        for (const auto& entry : shelf->sortedContents()) names.push_back(std::filesystem::path(entry->path()).filename());
        return names;
    }
    // A finger pages the phone's shelf on from that page to the next, and the shelf comes to rest.
    void flickOnFromPage(int page) {
        covers()->setContentOffset(gfx::Point(320 * page, 0));
        const int finger = host->touchDown(gfx::Point(300, 250));
        host->touchMove(finger, gfx::Point(250, 250));
        host->advance(0.05);
        host->touchMove(finger, gfx::Point(40, 250));
        host->advance(0.05);
        host->touchUp(finger);
        host->advance(1);
    }
    // Where a view is on the screen.
    static gfx::Rect onScreen(const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); }

    std::shared_ptr<korvane::BookshelfViewController> shelf;
    std::shared_ptr<ui::NavigationController> navigation;
    std::vector<std::string> opened;
};

// The folder bound to online storage for a test, listed by a stand-in for the online source
// that lists the files on the device (on the next turn of the run loop, as the network would)
// or, while `failing` is set, fails with a network error. Registered while it lives.
class UnreliableCloud {
public:
    class Source : public korvane::ContentsSourceLocalFileSystem {
    public:
        explicit Source(UnreliableCloud* cloud) : cloud_(cloud) {}
        int contentsSourceType() const override { return kTypeCloud; }
        void reload() override {
            handleWillStartLoading();
            std::weak_ptr<korvane::ContentsSource> weak = weak_from_this();
            const bool fail = cloud_->failing;
            fnd::RunLoop::main().post([weak, fail] {
                auto self = std::static_pointer_cast<Source>(weak.lock());
                if (!self) return;
                if (!fail) return self->ContentsSourceLocalFileSystem::reload();
                fnd::Dictionary info;
                info[fnd::kLocalizedDescriptionKey] = fnd::Value(std::string("The network connection was lost."));
                self->handleFailedWithError(fnd::Error("NSURLErrorDomain", -1005, info));
            });
        }

    private:
        UnreliableCloud* cloud_;
    };

    explicit UnreliableCloud(const std::string& folder) {
        std::filesystem::create_directories(folder);
        korvane::FolderProperty property(folder);
        fnd::Dictionary settings;
        settings["type"] = fnd::Value(std::string(korvane::FolderProperty::kNetworkTypeCloud));
        property.setNetworkSettings(settings);
        EXPECT_TRUE(property.save());
        korvane::ContentsManager::setContentsSourceMaker(korvane::ContentsSource::kTypeCloud,
                                                         [this] { return std::make_shared<Source>(this); });
    }
    ~UnreliableCloud() { korvane::ContentsManager::setContentsSourceMaker(korvane::ContentsSource::kTypeCloud, nullptr); }
    UnreliableCloud(const UnreliableCloud&) = delete;
    UnreliableCloud& operator=(const UnreliableCloud&) = delete;

    bool failing = false;
};

}  // namespace shelftest
