#pragma once
// The in-app browser tests' stage: a fresh home on a headless phone whose window shows a plain
// screen to present the browser over, and an owner that records what the browser hands back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/PathUtils.h"
#include "core/RecentsData.h"
#include "dialogs/DialogTestSupport.h"
#include "fnd/OperationQueue.h"
#include "online/DownloadManager.h"
#include "online/WebBrowserViewController.h"
#include "online/WebBrowserViewDelegate.h"
#include "online/WebServicesViewController.h"
#include "ui/AlertView.h"
#include "ui/WebView.h"
#include "support/MainLoopWait.h"

namespace browsertest {

struct Owner : korvane::WebBrowserViewDelegate {
    int closed = 0;
    std::vector<std::pair<std::string, int>> opened;
    void browserViewDelegateOnClose(korvane::WebBrowserViewController&) override { ++closed; }
    void browserViewDelegateOnSelectContent(korvane::WebBrowserViewController&, const std::string& path,
                                            int page) override {
        opened.emplace_back(path, page);
    }
};

// Skipped where no web engine runs. The browser starts with no lists to present.
class BrowserScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
        screen = std::make_unique<dialogtest::AppScreen>();
        fnd::setHomeDirectory(home.str());
        std::filesystem::create_directories(home / "Documents");
        std::filesystem::create_directories(home / "Library");
        korvane::initGlobalPaths();
        korvane::RecentsData::resetDefaultRecentsDataForTesting();
        korvane::WebServicesViewController::resetWebsitesForTesting();
        korvane::WebBrowserViewController::resetForTesting();
        korvane::WebBrowserListScreens::shared() = {};
        presenter = std::make_shared<ui::ViewController>();
        screen->window->setRootViewController(presenter.get());
        settle();
    }
    void TearDown() override {
        ui::AlertView::dismissAll();
        if (presenter) presenter->dismissModalViewController(false);
        korvane::WebBrowserViewController::resetForTesting();
        // The browser's own fetches write under the home when their answers come: they end
        // before the home goes, or a late answer makes it again in a later test's time.
        const auto& downloads = korvane::DownloadManager::defaultManager();
        downloads->cancelAllDownloadingContents();
        EXPECT_TRUE(kvtest::runMainLoopUntil([&] { return downloads->operationQueue()->operationCount() == 0; }))
            << "the browser's fetches never ended";
        korvane::WebBrowserListScreens::shared() = {};
        if (screen) screen->window->setRootViewController(nullptr);
        presenter.reset();
        screen.reset();
    }

    // Lets animations (presentations, dismissals) end.
    void settle() { screen->host.advance(0.6); }

    std::unique_ptr<dialogtest::AppScreen> screen;
    kvtest::TempDir home;
    std::shared_ptr<ui::ViewController> presenter;
    Owner owner;
};

}  // namespace browsertest
