// The web-site page, the stand-alone default layout table, the help page from the root screen,
// and the containers the bookshelf shows the settings in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "online/WebServicesViewController.h"
#include "settings/DefaultLayoutSettingsViewController.h"
#include "settings/SettingsConnections.h"
#include "settings/SettingsNavigationController.h"
#include "settings/SettingsPopoverController.h"
#include "settings/SettingsScreenSupport.h"
#include "settings/SettingsViewController.h"
#include "settings/SettingsWebViewController.h"
#include "ui/BarButtonItem.h"

using korvane::Preferences;
using settingstest::dump;
using settingstest::Lines;

namespace {

// Fixture for the pages below; on top of the base screen tear-down, it clears the two pieces of
// process-wide state that these tests change.
class MorePages : public settingstest::SettingsScreenTest {
protected:
    // Runs even when an ASSERT ends a test early. The parsed site list and the browser hooks,
    // whose lambdas capture a test's local vector by reference, are cleared before the base closes
    // the screen, so neither carries into the next test.
    void TearDown() override {
        korvane::WebServicesViewController::resetWebsitesForTesting();
        korvane::SettingsConnections::shared() = {};
        SettingsScreenTest::TearDown();
    }
};

// Delegate that counts layout-change notices; a fresh one per case starts each count at zero.
struct LayoutNotices : korvane::DefaultLayoutSettingsViewDelegate {
    void defaultLayoutSettingsViewChangedLayout() override { ++count; }
    int count = 0;
};

// The locale is en_US: books matches through its "en" entry, comics through its exact "en_US"
// entry, and manga has only "ja", so it is dropped.
TEST_F(MorePages, WebSitesOfTheLocaleWithTheirSwitches) {
    kvtest::writeFile(home / "sites.xml", R"(<websites>
  <website id="books"><localize id="en"><name>Books</name><url>https://books.example/</url></localize></website>
  <website id="manga"><localize id="ja"><name>Manga</name><url>https://manga.example/</url></localize></website>
  <website id="comics"><localize id="en_US"><name>Comics</name><url>https://comics.example/</url></localize>
    <localize id="en"><name>Comics (en)</name><url>https://comics.example/</url></localize></website>
</websites>)");
    // Cleared first so the list holds only the three sites of this file.
    korvane::WebServicesViewController::resetWebsitesForTesting();
    ASSERT_TRUE(korvane::WebServicesViewController::parseWebsitesList((home / "sites.xml").string()));
    // Stored before the page exists. The page writes its first-time default only for keys with no
    // value, so comics keeps false while books, which had none, becomes true.
    Preferences::setBool("website_comics", false);
    auto page = std::make_shared<korvane::SettingsWebViewController>();
    // Seen for the first time: stored as shown before anything is touched; the Japanese-only
    // site gets no row and no setting.
    EXPECT_TRUE(Preferences::hasValue("website_books"));
    EXPECT_TRUE(Preferences::getBool("website_books"));
    EXPECT_FALSE(Preferences::hasValue("website_manga"));
    EXPECT_FALSE(Preferences::getBool("website_comics"));
    page->view();
    EXPECT_EQ(page->title(), "Web Settings");
    EXPECT_EQ(dump(*page), (Lines{"# Web Services", "Books [on]", "Comics [off]"}));
    // Row 1 is Comics, because the Japanese-only site takes no row between Books and Comics.
    auto cell = page->cellForRowAtIndexPath(*page->tableView(), ui::IndexPath::forRow(1, 0));
    auto control = settingstest::controlIn<ui::Switch>(*cell);
    settingstest::flip(*control);
    EXPECT_TRUE(Preferences::getBool("website_comics"));
    // A switch whose tag names no row does nothing.
    control->setTag(7);
    // The flip turns the switch off and sends value-changed, yet the stored true stays. The
    // handler found no row for tag 7 and wrote nothing.
    settingstest::flip(*control);
    EXPECT_TRUE(Preferences::getBool("website_comics"));
}

// The stand-alone page maps segments differently from the browsing page. For both layout keys,
// segments 0 and 1 trade places: stored 0 shows segment 1, and choosing segment 1 writes 0.
// Segment 2 stays 2, and the direction maps straight through. A stored value with no segment, such
// as landscape 5 or direction 2, selects none and shows -1.
TEST_F(MorePages, DefaultLayoutTable) {
    struct Case {
        const char* key;
        int row;
        int stored;
        int shown;
        int chosen;
        int written;
    };
    const Case cases[] = {
        {"default_layout_in_portrait", 0, 0, 1, 0, 1},   // double page first here, stored as 1
        {"default_layout_in_portrait", 0, 1, 0, 1, 0},
        {"default_layout_in_landscape", 1, 2, 2, 2, 2},
        {"default_layout_in_landscape", 1, 5, -1, 1, 0},
        {"default_page_direction", 2, 2, -1, 1, 1},
        {"default_page_direction", 2, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored));
        LayoutNotices notices;
        // Written before the page is built, so the control is set up from this value.
        Preferences::setInteger(c.key, c.stored);
        auto page = std::make_shared<korvane::DefaultLayoutSettingsViewController>(&notices);
        page->view();
        auto cell = page->cellForRowAtIndexPath(*page->tableView(), ui::IndexPath::forRow(c.row, 0));
        auto control = settingstest::controlIn<ui::SegmentedControl>(*cell);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->selectedSegmentIndex(), c.shown);
        settingstest::choose(*control, c.chosen);
        EXPECT_EQ(Preferences::getInteger(c.key), c.written);
        // Each choice sends exactly one notice, whatever the key or segment.
        EXPECT_EQ(notices.count, 1);
    }
    // Without a delegate the changes are only stored. The rows show what the cases left: single
    // pages (stored 0, the second segment here) and direction 0.
    auto page = std::make_shared<korvane::DefaultLayoutSettingsViewController>(nullptr);
    page->view();
    EXPECT_EQ(page->title(), "Default Layout");
    EXPECT_EQ(dump(*page), (Lines{"# Default Layout", "in Portrait [1 of 3]", "in Landscape [1 of 3]",
                                  "Page Direction [0 of 2]", "with Front Cover [on]"}));
    // Row 3 is the front-cover switch, on by default, so one flip stores false even with no
    // delegate.
    auto cell = page->cellForRowAtIndexPath(*page->tableView(), ui::IndexPath::forRow(3, 0));
    settingstest::flip(*settingstest::controlIn<ui::Switch>(*cell));
    EXPECT_FALSE(Preferences::getBool("default_start_with_front_cover"));
    // Row 0 is 44 points tall.
    EXPECT_EQ(page->heightForRowAtIndexPath(*page->tableView(), ui::IndexPath::forRow(0, 0)), 44.0);
}

// "Support" opens the help page of the device language: over the bookshelf on a tablet (the
// popover closes), presented from the settings on a phone.
TEST_F(MorePages, SupportOpensTheHelpPage) {
    // Each case gives the device kind, the locale and the one entry expected in the hook log,
    // prefixed by the hook that was used.
    struct Case {
        bool tablet;
        fnd::Locale locale;
        std::string opened;
    };
    // The third case has an English language with a Japanese region and still gets the English
    // page, so the language part of the locale picks the help site, not the region.
    const Case cases[] = {
        {false, {"en_US", "en", "US"}, "phone " + Preferences::getHelpSiteEnURL()},
        {false, {"ja_JP", "ja", "JP"}, "phone " + Preferences::getHelpSiteJaURL()},
        {true, {"en_JP", "en", "JP"}, "tablet " + Preferences::getHelpSiteEnURL()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        // Each case opens a new screen of its device kind, which also reloads the defaults that
        // depend on the device.
        open({.device = c.tablet ? host::DeviceKind::Tablet : host::DeviceKind::Phone});
        // Set after open, so this case's locale, not the fixture's en_US, is current when Support
        // is tapped.
        fnd::setCurrentLocaleForTesting(c.locale);
        std::vector<std::string> opened;
        auto& connections = korvane::SettingsConnections::shared();
        // The two hooks tag their entries "tablet" and "phone", so the final comparison checks
        // which path was taken as well as the address.
        connections.openBrowser = [&](const std::string& url) { opened.push_back("tablet " + url); };
        connections.presentModalBrowser = [&](ui::ViewController& presenter, const std::string& url) {
            // On the phone the browser must be presented from the settings root itself.
            EXPECT_TRUE(dynamic_cast<korvane::SettingsViewController*>(&presenter));
            opened.push_back("phone " + url);
        };
        std::shared_ptr<korvane::SettingsPopoverController> popover;
        korvane::SettingsViewController* root = nullptr;
        if (c.tablet) {
            popover = korvane::SettingsPopoverController::make();
            auto anchor = std::make_shared<ui::View>(gfx::Rect(300, 900, 44, 44));
            screen->window->addSubview(anchor);
            // Anchored near the bottom with the arrow down; advancing half a second lets the
            // presentation finish before the root is fetched.
            popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), ui::kPopoverArrowDirectionDown, false);
            host().advance(0.5);
            root = &popover->settingsViewController();
            EXPECT_EQ(root->parentPopover(), popover);
            EXPECT_FALSE(root->buttonClose());  // no Close button in the popover
        } else {
            auto tab = std::make_shared<korvane::SettingsNavigationController>();
            // Kept in the fixture's navigation member, so the next open() or the tear-down
            // releases it together with the screen.
            navigation = tab;
            screen->window->setRootViewController(tab.get());
            host().advance(0.5);
            root = &tab->settingsViewController();
            ASSERT_TRUE(root->buttonClose());
            EXPECT_EQ(root->navigationItem().leftBarButtonItem(), root->buttonClose());
        }
        // Section 3 is About, and its row 1 is Support, below Version.
        tapRow(*root->tableView(), 3, 1);
        EXPECT_EQ(opened, (std::vector<std::string>{c.opened}));
        if (popover) {
            // Opening the browser from the popover dismisses the popover.
            EXPECT_FALSE(popover->isPopoverVisible());
        }
        // Cleared inside the loop because the hooks capture the loop-local opened vector, which
        // ends with this iteration.
        korvane::SettingsConnections::shared() = {};
    }
}

}  // namespace
