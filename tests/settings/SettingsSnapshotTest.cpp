// Every settings screen as drawn on the headless screen of a phone at scale 2 and a tablet at
// scale 1, checked with pixel probes: the grouped background, each row's white group with its
// title drawn, switches in their colours, and the bar above. Set KV_SNAPSHOT_DIR to keep the
// pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "settings/DefaultLayoutSettingsViewController.h"
#include "settings/OperationsViewController.h"
#include "settings/PrefPanelTableCell.h"
#include "settings/PrefPanelViewController.h"
#include "settings/SettingsAdViewController.h"
#include "settings/SettingsAppearanceViewController.h"
#include "settings/SettingsBookmarkViewController.h"
#include "settings/SettingsBrowsingViewController.h"
#include "settings/SettingsCacheViewController.h"
#include "settings/SettingsDebugViewController.h"
#include "settings/SettingsFTPViewController.h"
#include "settings/SettingsHistoryViewController.h"
#include "settings/SettingsItemListViewController.h"
#include "settings/SettingsPasswordLockViewController.h"
#include "settings/SettingsPopoverController.h"
#include "settings/SettingsScreenSupport.h"
#include "settings/SettingsViewController.h"
#include "settings/SettingsWebViewController.h"

using gfx::Point;
using gfx::Rect;

namespace {

const host::HeadlessOptions kScreens[] = {
    {.device = host::DeviceKind::Phone, .scale = 2},
    {.device = host::DeviceKind::Tablet, .scale = 1},
};

std::string name(const host::HeadlessOptions& o) {
    return std::string(o.device == host::DeviceKind::Phone ? "phone@" : "tablet@") + std::to_string(int(o.scale));
}

Rect onScreen(const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); }

// Pixels darker than the threshold along a line of a rectangle: drawn text.
int darkAlong(const dialogtest::Frame& f, double x0, double x1, double y, int threshold = 140) {
    int n = 0;
    for (double x = x0; x < x1; x += 0.5)
        if (uitest::unpack(f.at(Point(x, y))).r < threshold) ++n;
    return n;
}

struct Screen {
    const char* name;
    std::function<std::shared_ptr<ui::ViewController>()> make;
};

const Screen kSettingsScreens[] = {
    {"root", [] { return std::make_shared<korvane::SettingsViewController>(); }},
    {"browsing", [] { return std::make_shared<korvane::SettingsBrowsingViewController>(); }},
    {"bookmark", [] { return std::make_shared<korvane::SettingsBookmarkViewController>(); }},
    {"history", [] { return std::make_shared<korvane::SettingsHistoryViewController>(); }},
    {"web", [] { return std::make_shared<korvane::SettingsWebViewController>(); }},
    {"appearance", [] { return std::make_shared<korvane::SettingsAppearanceViewController>(); }},
    {"password lock", [] { return std::make_shared<korvane::SettingsPasswordLockViewController>(); }},
    {"ftp", [] { return std::make_shared<korvane::SettingsFTPViewController>(); }},
    {"cache", [] { return std::make_shared<korvane::SettingsCacheViewController>(); }},
    {"ads", [] { return std::make_shared<korvane::SettingsAdViewController>(); }},
    {"debug", [] { return std::make_shared<korvane::SettingsDebugViewController>(); }},
    {"pick-one list",
     [] {
         return std::make_shared<korvane::SettingsItemListViewController>(
             std::string("Remember History"), fnd::Array{fnd::Value(1), fnd::Value(2)},
             std::vector<std::string>{"1 day", "2 days"}, 1, nullptr);
     }},
    {"default layout", [] { return std::make_shared<korvane::DefaultLayoutSettingsViewController>(); }},
    {"bundle page", [] { return std::make_shared<korvane::PrefPanelViewController>(std::string("Root")); }},
    {"operations page", [] { return std::make_shared<korvane::OperationsViewController>(); }},
};

ui::TableView* tableOf(ui::ViewController& c) {
    if (auto* s = dynamic_cast<korvane::SettingsBaseViewController*>(&c)) return s->tableView().get();
    if (auto* d = dynamic_cast<korvane::DefaultLayoutSettingsViewController*>(&c)) return d->tableView().get();
    if (auto* p = dynamic_cast<korvane::PrefPanelViewController*>(&c)) return p->settingsTableView().get();
    return nullptr;
}

class SettingsSnapshot : public settingstest::SettingsScreenTest {
protected:
    // The probes every settings table passes.
    void probeTable(ui::ViewController& controller, const std::string& what) {
        SCOPED_TRACE(what);
        ui::TableView* table = tableOf(controller);
        ASSERT_TRUE(table);
        host().runUntilIdle();
        auto cells = table->visibleCells();
        ASSERT_FALSE(cells.empty());
        dialogtest::Frame f(host());
        const Rect tableRect = onScreen(*table);
        // The grouped background beside the groups.
        const Rect first = onScreen(*cells.front());
        EXPECT_TRUE(uitest::near(f.at(Point(tableRect.minX() + 2, first.midY())), 196, 204, 214, 6));
        int titled = 0;
        for (const auto& cell : cells) {
            Rect r = onScreen(*cell);
            if (r.maxY() > tableRect.maxY() || r.minY() < tableRect.minY()) continue;  // cut off by the edge
            // The row's white group.
            EXPECT_TRUE(uitest::near(f.at(Point(r.minX() + 4, r.midY())), 255, 255, 255, 6));
            // Its title, drawn in dark text (a slider row has none).
            std::string line = settingstest::describe(*cell);
            if (auto* pref = dynamic_cast<korvane::PrefPanelTableCell*>(cell.get()))
                line = pref->titleLabel() ? pref->titleLabel()->text() : "";
            if (!line.empty() && line[0] != ' ') {
                // Left of the controls: titles at the left and the centred titles of button rows.
                int dark = darkAlong(f, r.minX() + 8, r.maxX() - 110, r.midY());
                EXPECT_GT(dark, 2) << line;
                ++titled;
            }
            // Switches: blue on, light off.
            if (auto s = settingstest::controlIn<ui::Switch>(*cell)) {
                Rect sr = onScreen(*s);
                auto c = uitest::unpack(f.at(Point(s->isOn() ? sr.minX() + 8 : sr.maxX() - 8, sr.midY() - 6)));
                if (s->isOn()) {
                    EXPECT_GT(c.b, c.r + 60) << line;
                } else {
                    EXPECT_GT(c.r, 200) << line;
                }
            }
        }
        EXPECT_GT(titled, 0);
    }
    // The navigation bar above the screen, with its title in light text.
    void probeBar(ui::NavigationController& nav) {
        dialogtest::Frame f(host());
        Rect bar = onScreen(nav.navigationBar());
        auto c = uitest::unpack(f.at(Point(bar.minX() + 3, bar.midY())));
        EXPECT_LT(c.r, 200);  // the bar's colour, not the white of the screen
        int bright = 0;
        for (double x = bar.midX() - 60; x < bar.midX() + 60; x += 0.5)
            if (uitest::unpack(f.at(Point(x, bar.midY()))).r > 225) ++bright;
        EXPECT_GT(bright, 2);
    }
};

TEST_F(SettingsSnapshot, EveryScreen) {
    for (const auto& options : kScreens) {
        for (const Screen& s : kSettingsScreens) {
            SCOPED_TRACE(name(options) + " " + s.name);
            open(options);
            auto controller = show(s.make());
            probeTable(*controller, s.name);
            probeBar(*navigation);
            if (const char* dir = std::getenv("KV_SNAPSHOT_DIR")) {
                std::string file = std::string(dir) + "/settings-" + s.name + "-" + name(options) + ".png";
                std::replace(file.begin() + long(std::string(dir).size()) + 1, file.end(), ' ', '-');
                host().writeSnapshot(file);
            }
        }
    }
}

// On a tablet the tree lives in the popover: its table drawn inside the popover's frame.
TEST_F(SettingsSnapshot, PopoverOnTheTablet) {
    open({.device = host::DeviceKind::Tablet, .scale = 1});
    auto popover = korvane::SettingsPopoverController::make();
    auto anchor = std::make_shared<ui::View>(Rect(360, 960, 44, 44));
    screen->window->addSubview(anchor);
    popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), ui::kPopoverArrowDirectionDown, false);
    host().advance(0.5);
    ASSERT_TRUE(popover->isPopoverVisible());
    auto& root = popover->settingsViewController();
    Rect content = onScreen(*root.tableView());
    EXPECT_EQ(content.size, gfx::Size(400, 580));
    EXPECT_LE(content.maxY(), 960);  // above the anchor
    probeTable(root, "popover root");
    popover->dismissPopoverAnimated(false);
}

}  // namespace
