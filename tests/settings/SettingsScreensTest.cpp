// The settings screens: their rows as the settings make them, the keys their controls write,
// the pages they open, and the base's bars and orientation rule.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "core/ThemeManager.h"
#include "fnd/NotificationCenter.h"
#include "settings/SettingsAdViewController.h"
#include "settings/SettingsAppearanceViewController.h"
#include "settings/SettingsBookmarkViewController.h"
#include "settings/SettingsBrowsingViewController.h"
#include "settings/SettingsCacheViewController.h"
#include "settings/SettingsDebugViewController.h"
#include "settings/SettingsHistoryViewController.h"
#include "settings/SettingsItemListViewController.h"
#include "settings/SettingsPasswordLockViewController.h"
#include "settings/SettingsScreenSupport.h"
#include "settings/SettingsViewController.h"
#include "ui/NavigationBar.h"

using korvane::Preferences;
using settingstest::dump;
using settingstest::Lines;
using settingstest::rowOf;

namespace {

// Adds nothing to the base; each test gets a fresh home, English texts and a headless screen
// opened with default options.
class SettingsScreens : public settingstest::SettingsScreenTest {};

// A screen that gives no rows of its own.
class BareSettings : public korvane::SettingsBaseViewController {};

// Item-list delegate that records every reported index in order, duplicates included, so repeated
// and successive picks can be compared.
struct Picks : korvane::SettingsItemListDelegate {
    void settingsItemList(korvane::SettingsItemListViewController&, int index) override { picked.push_back(index); }
    std::vector<int> picked;
};

TEST_F(SettingsScreens, BaseGivesOneEmptyGroupedTable) {
    auto bare = std::make_shared<BareSettings>();
    // The cast holds because the base's view is its table, as the next check confirms.
    ui::TableView& table = static_cast<ui::TableView&>(*bare->view());
    EXPECT_EQ(bare->tableView().get(), &table);
    EXPECT_EQ(table.style(), ui::TableViewStyle::Grouped);
    // The table's frame and the popover content size are both 400 by 580.
    EXPECT_EQ(table.frame(), gfx::Rect(0, 0, 400, 580));
    EXPECT_EQ(bare->contentSizeForViewInPopover(), gfx::Size(400, 580));
    // With no rows of its own, the base still reports one section, and it is empty.
    EXPECT_EQ(table.numberOfSections(), 1);
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
}

// The rule: 1 allows only the two portrait orientations, 2 only the two landscape ones, and any
// other value (0 and 3 here) allows all four.
TEST_F(SettingsScreens, OrientationFollowsTheSetting) {
    using O = ui::InterfaceOrientation;
    struct Case {
        int setting;
        bool portrait, upsideDown, landscapeLeft, landscapeRight;
    };
    const Case cases[] = {
        {0, true, true, true, true},
        {1, true, true, false, false},
        {2, false, false, true, true},
        {3, true, true, true, true},
    };
    // One screen serves every case, so the setting must be read on each call rather than fixed
    // when the screen is made.
    auto screen = std::make_shared<korvane::SettingsHistoryViewController>();
    for (const Case& c : cases) {
        Preferences::setInteger("screen_orientation", c.setting);
        EXPECT_EQ(screen->shouldAutorotateToInterfaceOrientation(O::Portrait), c.portrait) << c.setting;
        EXPECT_EQ(screen->shouldAutorotateToInterfaceOrientation(O::PortraitUpsideDown), c.upsideDown) << c.setting;
        EXPECT_EQ(screen->shouldAutorotateToInterfaceOrientation(O::LandscapeLeft), c.landscapeLeft) << c.setting;
        EXPECT_EQ(screen->shouldAutorotateToInterfaceOrientation(O::LandscapeRight), c.landscapeRight) << c.setting;
    }
}

// Bars are themed on a phone; in the tablet's popover only by a theme that affects popovers
// (no built-in one does). Coming back from a page themes them again.
TEST_F(SettingsScreens, BarsThemedWhenTheScreenComesIntoView) {
    // Each pass opens a new screen of that device, so the phone's result cannot leak into the
    // tablet's.
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        open({.device = tablet ? host::DeviceKind::Tablet : host::DeviceKind::Phone});
        // Shows the root settings screen as the top of the fixture's navigation controller.
        auto root = show(std::make_shared<korvane::SettingsViewController>());
        ui::NavigationBar& bar = navigation->navigationBar();
        EXPECT_FALSE(navigation->isNavigationBarHidden());
        EXPECT_TRUE(navigation->isToolbarHidden());
        EXPECT_EQ(bar.barStyle(), ui::BarStyle::Default);
        // The theme changes while a page is up; the root's bar follows on the way back.
        tapRow(*root->tableView(), 0, 3);
        ASSERT_NE(top(), root.get());
        Preferences::setString("user_interface_color", std::string("black"));
        navigation->popViewController(false);
        host().advance(0.5);
        // Only the phone's bar turns Black on the pop; the tablet's stays Default because no
        // built-in theme styles popovers.
        EXPECT_EQ(bar.barStyle(), tablet ? ui::BarStyle::Default : ui::BarStyle::Black);
        // Put back so the tablet pass starts with the default theme.
        Preferences::setString("user_interface_color", std::string("default"));
    }
}

// Start -1 checks nothing and start 1 checks Twenty. Tapping Twenty again still reports 1. Tapping
// Thirty then Ten reports 2 then 0 and leaves only Ten checked.
TEST_F(SettingsScreens, PickOneListMarksAndReports) {
    Picks picks;
    fnd::Array values{fnd::Value(10), fnd::Value(20), fnd::Value(30)};
    struct Case {
        int start;
        std::vector<int> taps;
        Lines rows;  // after the taps
        std::vector<int> picked;
    };
    const Case cases[] = {
        {-1, {}, {"Ten", "Twenty", "Thirty"}, {}},
        {1, {}, {"Ten", "Twenty (checked)", "Thirty"}, {}},
        {1, {1}, {"Ten", "Twenty (checked)", "Thirty"}, {1}},
        {-1, {2, 0}, {"Ten (checked)", "Twenty", "Thirty"}, {2, 0}},
    };
    for (const Case& c : cases) {
        // One delegate serves all cases, so its log is cleared for each case.
        picks.picked.clear();
        auto list = show(std::make_shared<korvane::SettingsItemListViewController>(
            std::string("Choose"), values, std::vector<std::string>{"Ten", "Twenty", "Thirty"}, c.start, &picks));
        EXPECT_EQ(list->title(), "Choose");
        for (int row : c.taps) tapRow(*list->tableView(), 0, row);
        Lines rows = dump(*list);
        // The check mark's row is in the value colour, the others black.
        for (int r = 0; r < 3; ++r) {
            auto cell = list->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(r, 0));
            ASSERT_TRUE(cell);
            bool checked = cell->accessoryType() == ui::TableViewCellAccessoryType::Checkmark;
            EXPECT_EQ(cell->textLabel().textColor(),
                      checked ? gfx::Color::rgba(0.22, 0.33, 0.53) : gfx::Color::black());
            // After a tap the row is deselected again, so no row stays highlighted.
            EXPECT_FALSE(cell->isSelected());
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(picks.picked, c.picked);
        EXPECT_EQ(top(), list.get());  // the list stays open
    }
    // Built without a title, a showing or a delegate; the lookups work on the value and title
    // arrays alone.
    korvane::SettingsItemListViewController list(std::nullopt, values, {"Ten", "Twenty", "Thirty"}, 0, nullptr);
    EXPECT_EQ(list.getTitleOfValue(fnd::Value(20)), "Twenty");
    EXPECT_EQ(list.getIndexOfValue(fnd::Value(30)), 2);
    // 25 is not among the values, so there is no title.
    EXPECT_EQ(list.getTitleOfValue(fnd::Value(25)), std::nullopt);
    // The string "20" does not match the number 20, so values are compared by type as well as
    // content.
    EXPECT_EQ(list.getIndexOfValue(fnd::Value("20")), -1);
}

// Every row of every page on a fresh installation (built-in defaults).
TEST_F(SettingsScreens, PagesShowTheStoredSettings) {
    struct Case {
        const char* name;
        std::function<Lines()> rows;
        std::string title;
        Lines expected;
    };
    // Turns a screen into a lambda that captures its shared pointer, so the screen lives as long
    // as the case and its rows are built only when the case runs.
    auto page = [](auto screen) {
        return [screen] {
            screen->view();  // loads: the title is set
            Lines lines = dump(*screen);
            lines.insert(lines.begin(), "title: " + screen->title());
            return lines;
        };
    };
    // On the root, the brightness slider has no title, so its line starts with the control;
    // Version shows the bundle's version as its detail.
    const Case cases[] = {
        {"root", page(std::make_shared<korvane::SettingsViewController>()), "Settings",
         {"# General", " [1.00 in 0.1..1.0]", "Orientation Lock [0 of 3]", "Browsing >", "Bookmark >", "History >",
          "Web >", "Appearance >", "Password Lock >", "# File Transfer", "FTP >", "# Other Settings", "Cache >",
          "Ads >", "# About", "Version = " + fnd::Bundle::main().bundleVersion(), "Support",
          "_ Korvane reads PDF, ZIP and RAR books.\nCopyright \u00a9 the Korvane developers."}},
        {"history", page(std::make_shared<korvane::SettingsHistoryViewController>()), "History Settings",
         {"Remember History = 30 days >", "_ Keeps books and websites in history for a specified days.",
          "Resume Last File [on]", "_ Resumes the last file on startup."}},
        {"ads", page(std::make_shared<korvane::SettingsAdViewController>()), "Ads Settings",
         {"# Show Ads on:", "File List [off]", "Menu [off]", "First Page [off]", "Last Page [off]",
          "_ Please relaunch the application after changing any settings."}},
        {"bookmark", page(std::make_shared<korvane::SettingsBookmarkViewController>()), "Bookmark Settings",
         {"# Add Bookmark", "Auto Fill Name [on]",
          "_ If this option is on, new bookmark name will be filled automatically when you add bookmark."}},
        {"debug", page(std::make_shared<korvane::SettingsDebugViewController>()), "Debug Settings",
         {"# Options", "Test Flag0 [off]", "Test Ad [off]", "Reset Preferences"}},
        {"appearance", page(std::make_shared<korvane::SettingsAppearanceViewController>()), "Appearance Settings",
         {"# User Interface", "Color = Default >"}},
        {"password lock", page(std::make_shared<korvane::SettingsPasswordLockViewController>()), "Password Lock",
         {"# Startup Password", "Set Password", "Enable [off] (disabled)",
          "_ Startup Password required when launching the application. Be careful as there is no way to recover it "
          "but to reinstall the application.",
          "# Folder Password", "Set Password",
          "_ Folder Password required when accessing protected folders. Be careful as there is no way to recover it "
          "but to reinstall the application.",
          "# Expiration Time", "Require Password = Immediately >",
          "_ Password required when switching apps for a specified time interval."}},
        {"browsing", page(std::make_shared<korvane::SettingsBrowsingViewController>()), "Browsing Settings",
         {"# Effects Settings", "Page Turn Effect = Slide >", "# Appearance", "Background Color = Gray Texture >",
          "# Control Settings", "Tap Zones [2 of 3]", "Adapt Direction [on]",
          "_ This option switches tap-zones between Next and Prev depending on the page direction.",
          "Turn Multiple Pages [on]",
          "_ This option enables turning multiple pages at a time when you slide a page.", "Double Tap to Zoom [on]",
          "_ Enables double-tap gesture for quick zooming in/out.", "# Display Information", "Show Page Number [on]",
          "_ Show page number when turning pages.", "Show Link [on]", "_ Highlight links with light-blue.",
          "Detect URL [off]",
          "_ Detects a URL starting with http/https in a text and show it as a link. This option slightly impacts "
          "performance when shows a page for the first time. We recommend you to enable \"Auto-Gen Text Cache\" in "
          "Cache Settings.",
          "# Default Layout", "in Portrait [0 of 3]", "in Landscape [2 of 3]", "Page Direction [0 of 2]",
          "with Front Cover [on]", "_ These layout settings are used for default settings of all contents.",
          "# Rendering", "Image Quality = Normal >",
          "_ Higher image quality setting produces smoother images, but it impacts Optimization performance."}},
        {"cache", page(std::make_shared<korvane::SettingsCacheViewController>()), "Cache Settings",
         {"# Cache Generation", "Show Progress [on]", "Auto-Generation [off]",
          "_ If Auto-Generation is on, Korvane will perform optimization process automatically for entire contents "
          "while system is idling.",
          "# Text Cache", "Auto-Generation [off]",
          "_ Text cache improves performance of search and URL detection. If this option is on, text cache will be "
          "generated automatically in the optimization process, but slightly impacts the optimization process "
          "speed. If this option is off, text cache will be generated when searches text or detects URL for the "
          "first time.",
          "Clear Cache", "_ This action clears all caches for the following: page images, page texts, favicons."}},
    };
    for (const Case& c : cases) {
        // The title line is put first in the expected lines to match what page() prepends.
        Lines expected = c.expected;
        expected.insert(expected.begin(), "title: " + c.title);
        EXPECT_EQ(c.rows(), expected) << c.name;
    }
}

// Browsing delegate that counts layout-change notices; a new one per case starts at zero.
struct Layouts : korvane::SettingsBrowsingViewDelegate {
    void settingsBrowsingViewControllerChangedLayout() override { ++notices; }
    int notices = 0;
};

// Loads the view, then asks the controller's data source directly, so a row is built even when it
// lies outside the visible part of the table.
template <typename Screen>
std::shared_ptr<ui::TableViewCell> cellAt(Screen& screen, int section, int row) {
    screen.view();
    return screen.cellForRowAtIndexPath(*screen.tableView(), ui::IndexPath::forRow(row, section));
}

// Each switch shows its key and writes the new position at once.
TEST_F(SettingsScreens, SwitchesWriteTheirKeys) {
    struct Case {
        std::function<std::shared_ptr<korvane::SettingsBaseViewController>()> make;
        int section, row;
        const char* key;
    };
    // Factories rather than screens, so every case and every starting position gets a new screen
    // whose switch is read from the stored key.
    auto history = [] { return std::make_shared<korvane::SettingsHistoryViewController>(); };
    auto ads = [] { return std::make_shared<korvane::SettingsAdViewController>(); };
    auto bookmark = [] { return std::make_shared<korvane::SettingsBookmarkViewController>(); };
    auto debug = [] { return std::make_shared<korvane::SettingsDebugViewController>(); };
    auto browsing = [] { return std::make_shared<korvane::SettingsBrowsingViewController>(); };
    auto cache = [] { return std::make_shared<korvane::SettingsCacheViewController>(); };
    // On the browsing page, sections 3 to 8 each hold one switch at row 0. Front cover is row 3 of
    // the Default Layout section 9, after its three segment rows.
    const Case cases[] = {
        {history, 1, 0, "resume_last_file"},
        {ads, 0, 0, "show_ad_on_filelist"},
        {ads, 0, 1, "show_ad_on_menu"},
        {ads, 0, 2, "show_ad_on_first_page"},
        {ads, 0, 3, "show_ad_on_last_page"},
        {bookmark, 0, 0, "auto_fill_bookmark_name"},
        {debug, 0, 0, "debug_test_flag0"},
        {debug, 0, 1, "debug_test_ad"},
        {browsing, 3, 0, "adapt_tap_zones_to_direction"},
        {browsing, 4, 0, "turn_multiple_pages"},
        {browsing, 5, 0, "enable_double_tap_to_zoom"},
        {browsing, 6, 0, "show_page_number"},
        {browsing, 7, 0, "show_link"},
        {browsing, 8, 0, "url_detection2"},
        {browsing, 9, 3, "default_start_with_front_cover"},
        {cache, 0, 0, "show_progress_of_cache_generation"},
        {cache, 0, 1, "auto_generation_cache"},
        {cache, 1, 0, "auto_generation_text_cache"},
    };
    for (const Case& c : cases) {
        // Both starting positions are tried, so a switch that only ever wrote one value would fail
        // one of them.
        for (bool before : {false, true}) {
            SCOPED_TRACE(std::string(c.key) + (before ? " on" : " off"));
            Preferences::setBool(c.key, before);
            auto screen = c.make();
            auto cell = cellAt(*screen, c.section, c.row);
            ASSERT_TRUE(cell);
            auto control = settingstest::controlIn<ui::Switch>(*cell);
            ASSERT_TRUE(control);
            EXPECT_EQ(control->isOn(), before);
            settingstest::flip(*control);
            EXPECT_EQ(Preferences::getBool(c.key), !before);
        }
    }
    // The file-information ad place has no row.
    auto adsScreen = ads();
    // The ads group reports 4 rows, and asking for row 4 yields no cell.
    EXPECT_EQ(adsScreen->view() ? adsScreen->numberOfRowsInSection(*adsScreen->tableView(), 0) : 0, 4);
    EXPECT_EQ(rowOf(*adsScreen, 0, 4), "(no cell)");
}

// Segments show the stored index (none for a value out of range) and write the chosen one; the
// layout controls tell the reader, the other controls do not.
TEST_F(SettingsScreens, SegmentsAndSliderWriteTheirKeys) {
    struct Case {
        const char* name;
        bool browsing;  // else the root screen
        int section, row;
        const char* key;
        int stored;
        int shown;   // selected segment shown for the stored value
        int chosen;  // segment the user picks
        int written;
        int notices;
    };
    // Orientation stored as 3 selects no segment, since the segments run 0 to 2, even though the
    // orientation rule treats 3 like 0. Direction stored as 2 has no segment among its two.
    const Case cases[] = {
        {"orientation", false, 0, 1, "screen_orientation", 1, 1, 2, 2, 0},
        {"orientation out of range", false, 0, 1, "screen_orientation", 3, -1, 0, 0, 0},
        {"tap zones", true, 2, 0, "tap_zones", 0, 0, 1, 1, 0},
        {"in portrait", true, 9, 0, "default_layout_in_portrait", 1, 1, 2, 2, 1},
        {"in landscape", true, 9, 1, "default_layout_in_landscape", 0, 0, 1, 1, 1},
        {"page direction", true, 9, 2, "default_page_direction", 1, 1, 0, 0, 1},
        {"page direction out of range", true, 9, 2, "default_page_direction", 2, -1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::setInteger(c.key, c.stored);
        Layouts layouts;
        std::shared_ptr<korvane::SettingsBaseViewController> screen;
        if (c.browsing) {
            auto browsing = std::make_shared<korvane::SettingsBrowsingViewController>();
            // Only the browsing page gets the delegate; for the root's cases the Layouts object
            // never receives a notice.
            browsing->setDelegate(&layouts);
            screen = browsing;
        } else {
            screen = std::make_shared<korvane::SettingsViewController>();
        }
        auto cell = cellAt(*screen, c.section, c.row);
        auto control = settingstest::controlIn<ui::SegmentedControl>(*cell);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->selectedSegmentIndex(), c.shown);
        settingstest::choose(*control, c.chosen);
        EXPECT_EQ(Preferences::getInteger(c.key), c.written);
        // Only the three Default Layout rows of section 9 notify; orientation and tap zones write
        // without telling anyone.
        EXPECT_EQ(layouts.notices, c.notices);
    }
    // The brightness slider stores as it moves, down to 0.1 and no further.
    auto root = std::make_shared<korvane::SettingsViewController>();
    // Row 0 of the root's General group is the brightness slider.
    auto slider = settingstest::controlIn<ui::Slider>(*cellAt(*root, 0, 0));
    ASSERT_TRUE(slider);
    for (double v : {0.4, 0.0}) {
        slider->setValue(v);
        slider->sendActionsForControlEvents(ui::kControlEventValueChanged);
        // 0.4 is stored as it is, and 0.0 is stored as 0.1, the slider's minimum, so max(v, 0.1)
        // gives both expectations.
        EXPECT_FLOAT_EQ(Preferences::getFloat("brightness"), float(std::max(v, 0.1)));
    }
}

// Pages push from the rows that open them, and the lists come back with the choice.
TEST_F(SettingsScreens, RowsOpenTheirPages) {
    struct Case {
        int section, row;
        const char* title;
    };
    // Sections 3 and 4 push nothing: Version opens no page, and section 4 lies past the root's
    // four groups. The root stays on top with its title, Settings.
    const Case cases[] = {
        {0, 2, "Browsing Settings"}, {0, 3, "Bookmark Settings"}, {0, 4, "History Settings"},
        {0, 5, "Web Settings"},      {0, 6, "Appearance Settings"}, {0, 7, "Password Lock"},
        {1, 0, "FTP Settings"},      {2, 0, "Cache Settings"},     {2, 1, "Ads Settings"},
        {3, 0, "Settings"},          {4, 0, "Settings"},
    };
    auto root = show(std::make_shared<korvane::SettingsViewController>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        tapRow(*root->tableView(), c.section, c.row);
        ASSERT_TRUE(top());
        EXPECT_EQ(top()->title(), c.title);
        // After each tap the root's selection is cleared, whether or not a page was pushed.
        EXPECT_FALSE(root->tableView()->indexPathForSelectedRow());
        // Returns to the root without animation before the next row, then waits half a second for
        // it to settle.
        navigation->popToRootViewController(false);
        host().advance(0.5);
    }
    // A cell outside the table is a plain "Test" row.
    EXPECT_EQ(rowOf(*root, 3, 2), "Test");
    EXPECT_EQ(rowOf(*root, 7, 0), "Test");
}

// A stored value that is in the list checks its row: history 7 is row 3, and expiration 600 is row
// 4. A value not in the list (history 5, expiration 61) checks none, and the pick still writes its
// own value, 1 day or 60 seconds.
TEST_F(SettingsScreens, ListsStoreTheChoice) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<korvane::SettingsBaseViewController>()> make;
        int section;
        const char* key;
        int stored;
        int checked;  // row checked when the list opens
        int pick;
        int written;
        std::string row;  // the page's row once back
    };
    auto history = [] { return std::make_shared<korvane::SettingsHistoryViewController>(); };
    auto password = [] { return std::make_shared<korvane::SettingsPasswordLockViewController>(); };
    auto browsing = [] { return std::make_shared<korvane::SettingsBrowsingViewController>(); };
    const Case cases[] = {
        {"history", history, 0, "history_expiration", 7, 3, 8, 0, "Remember History = Never >"},
        {"history, not a choice", history, 0, "history_expiration", 5, -1, 0, 1, "Remember History = 1 day >"},
        {"expiration", password, 2, "password_expiration_time", 600, 4, 7, 14400,
         "Require Password = After 4 hours >"},
        {"expiration, not a choice", password, 2, "password_expiration_time", 61, -1, 1, 60,
         "Require Password = After 1 minute >"},
        {"page turn effect", browsing, 0, "page_turn_effect", 1, 1, 0, 0, "Page Turn Effect = None >"},
        {"background", browsing, 1, "background_color", 2, 2, 1, 1, "Background Color = Black >"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::setInteger(c.key, c.stored);
        auto page = show(c.make());
        // Row 0 of the case's section opens the list for that key.
        tapRow(*page->tableView(), c.section, 0);
        // The pushed controller is checked by type; a page that opened anything else fails here.
        auto* list = dynamic_cast<korvane::SettingsItemListViewController*>(top());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->currentItemIndex(), c.checked);
        // The pick is stored at once, before the list is left.
        tapRow(*list->tableView(), 0, c.pick);
        EXPECT_EQ(Preferences::getInteger(c.key), c.written);
        navigation->popViewController(false);
        host().advance(0.5);
        // Read after the pop, so the expectation covers the row as shown once the page is back.
        auto cell = page->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, c.section));
        ASSERT_TRUE(cell);
        EXPECT_EQ(settingstest::describe(*cell), c.row);
    }
}

// The cache version file's date, after making it old.
struct VersionFile {
    std::filesystem::path path;
    // Writes the file and sets its time a day back, so any rewrite during the test gets a later
    // time even where file timestamps are coarse.
    explicit VersionFile(const std::filesystem::path& home) : path(home / "Library" / "CACHE_VERSION.txt") {
        kvtest::writeFile(path, "1");
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
        old = std::filesystem::last_write_time(path);
    }
    // Compares only the file's current time with the aged time recorded at construction.
    bool renewed() const { return std::filesystem::last_write_time(path) > old; }
    std::filesystem::file_time_type old;
};

// Image quality asks first; confirming opens the list, and a choice (even the same one) renews
// every cached page image. Only layout-changing choices tell the reader.
TEST_F(SettingsScreens, BrowsingListsAndImageQuality) {
    struct Case {
        const char* name;
        int section;
        bool confirm;  // the image-quality alert's answer
        int pick;      // -1: nothing picked
        const char* key;
        int written;
        int notices;
        bool renewed;
    };
    // Section 10 is Image Quality and asks first; cancelling leaves the default 1 and pushes no
    // list. After confirming, picking 2 writes 2 and picking 1 keeps 1; both send one notice and
    // renew the file. Page turn effect (section 0) writes without a notice, and background
    // (section 1) writes and notifies; neither touches the file.
    const Case cases[] = {
        {"quality cancelled", 10, false, -1, "image_quality", 1, 0, false},
        {"quality changed", 10, true, 2, "image_quality", 2, 1, true},
        {"quality the same", 10, true, 1, "image_quality", 1, 1, true},
        {"effect", 0, true, 1, "page_turn_effect", 1, 0, false},
        {"background", 1, true, 2, "background_color", 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the defaults, so image_quality is 1 before the tap.
        Preferences::resetPreferences();
        // The file is aged again for each case, so one case's renewal cannot count for the next.
        VersionFile version(home.path());
        Layouts layouts;
        auto page = std::make_shared<korvane::SettingsBrowsingViewController>();
        page->setDelegate(&layouts);
        show(page);
        tapRow(*page->tableView(), c.section, 0);
        if (c.section == 10) {
            EXPECT_EQ(settingstest::alertText(),
                      " / Optimization will be performed again if you change the image quality setting.");
            EXPECT_EQ(ui::AlertView::frontAlert()->buttonTitleAtIndex(0), "OK");
            // Button 0 is OK, and button 1 cancels.
            answerAlert(c.confirm ? 0 : 1);
        }
        auto* list = dynamic_cast<korvane::SettingsItemListViewController*>(top());
        // Sections 0 and 1 open their list with no alert and have confirm set to true, so a list
        // must be on top; for quality it appears only after OK.
        ASSERT_EQ(list != nullptr, c.confirm);
        if (list && c.pick >= 0) tapRow(*list->tableView(), 0, c.pick);
        EXPECT_EQ(Preferences::getInteger(c.key), c.written);
        EXPECT_EQ(layouts.notices, c.notices);
        EXPECT_EQ(version.renewed(), c.renewed);
    }
}

// A theme applies at once: the bars of the list's navigation controller before it is left, and
// every screen that listens.
TEST_F(SettingsScreens, AppearanceAppliesTheTheme) {
    int told = 0;
    // Counts theme notices from any sender. The lambda captures told by reference, so the observer
    // is removed before the test ends.
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(korvane::NotificationUpdatedTheme, nullptr,
                                                                      [&](const fnd::Notification&) { ++told; });
    auto page = show(std::make_shared<korvane::SettingsAppearanceViewController>());
    tapRow(*page->tableView(), 0, 0);
    auto* list = dynamic_cast<korvane::SettingsItemListViewController*>(top());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "Color");
    // The default theme is row 0 of the ten entries.
    EXPECT_EQ(list->currentItemIndex(), 0);
    ASSERT_EQ(list->titles().size(), 10u);
    tapRow(*list->tableView(), 0, 1);  // Black
    EXPECT_EQ(Preferences::getString("user_interface_color"), "black");
    // The bar of the navigation controller that holds the list turns Black while the list is still
    // on top.
    EXPECT_EQ(navigation->navigationBar().barStyle(), ui::BarStyle::Black);
    // One pick posts exactly one theme notice.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(rowOf(*page, 0, 0), "Color = Black >");
    fnd::NotificationCenter::defaultCenter().removeObserver(token);

    // A key that names no theme: no detail, no row checked.
    navigation->popViewController(false);
    host().advance(0.5);
    // A value that names no theme.
    Preferences::setString("user_interface_color", std::string("plaid"));
    EXPECT_EQ(rowOf(*page, 0, 0), "Color >");
    tapRow(*page->tableView(), 0, 0);
    // The row opens the page's own colour list, now with no row checked.
    ASSERT_EQ(top(), page->uiColorViewController().get());
    EXPECT_EQ(page->uiColorViewController()->currentItemIndex(), -1);
}

// Runs the cancel first, then the confirm; each pass sets the three values again, so the confirmed
// pass starts from non-default values.
TEST_F(SettingsScreens, DebugResetAsksFirst) {
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        Preferences::setBool("show_ad_on_menu", true);
        Preferences::setString("ftp_username", std::string("someone"));
        Preferences::setInteger("history_expiration", 7);
        auto page = show(std::make_shared<korvane::SettingsDebugViewController>());
        tapRow(*page->tableView(), 0, 2);
        EXPECT_EQ(settingstest::alertText(), "Reset Preferences / Are you sure you want to reset preferences?");
        EXPECT_EQ(ui::AlertView::frontAlert()->buttonTitleAtIndex(0), "Reset");
        // Button 0 is Reset, and button 1 cancels and keeps all three values.
        answerAlert(confirm ? 0 : 1);
        EXPECT_EQ(Preferences::getBool("show_ad_on_menu"), !confirm);
        // After a reset each key takes its built-in default: ads on the menu off, the FTP user
        // "korvane" and history 30 days.
        EXPECT_EQ(Preferences::getString("ftp_username"), confirm ? "korvane" : "someone");
        EXPECT_EQ(Preferences::getInteger("history_expiration"), confirm ? 30 : 7);
    }
}

}  // namespace
