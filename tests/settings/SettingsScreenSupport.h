#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/ThemeManager.h"
#include "dialogs/DialogTestSupport.h"
#include "fnd/Bundle.h"
#include "fnd/Locale.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"

namespace settingstest {

using Lines = std::vector<std::string>;

// The first control of a kind in a cell's content view.
template <typename T>
std::shared_ptr<T> controlIn(const ui::TableViewCell& cell) {
    for (const auto& v : cell.contentView().subviews())
        if (auto c = std::dynamic_pointer_cast<T>(v)) return c;
    return nullptr;
}

// A row as one line: the title, "= detail", the accessory, and the control with its state.
inline std::string describe(const ui::TableViewCell& cell) {
    std::string title = cell.textLabel().text();
    if (title.empty())  // segmented rows and button rows carry their title in a label of their own
        for (const auto& v : cell.contentView().subviews())
            if (auto* label = dynamic_cast<ui::Label*>(v.get()); label && !label->text().empty()) {
                title = label->text();
                break;
            }
    std::string line = title;
    if (cell.detailTextLabel() && !cell.detailTextLabel()->text().empty())
        line += " = " + cell.detailTextLabel()->text();
    if (auto s = controlIn<ui::Switch>(cell)) line += s->isOn() ? " [on]" : " [off]";
    if (auto s = controlIn<ui::Switch>(cell); s && !s->isEnabled()) line += " (disabled)";
    if (auto s = controlIn<ui::SegmentedControl>(cell))
        line += " [" + std::to_string(s->selectedSegmentIndex()) + " of " + std::to_string(s->numberOfSegments()) + "]";
    if (auto s = controlIn<ui::Slider>(cell)) {
        char text[64];
        std::snprintf(text, sizeof text, " [%.2f in %.1f..%.1f]", s->value(), s->minimumValue(), s->maximumValue());
        line += text;
    }
    if (auto f = controlIn<ui::TextField>(cell))
        line += " [field '" + f->text() + "' (" + f->placeholder().value_or("") + ")" +
                (f->isSecureTextEntry() ? " secure]" : "]");
    if (cell.accessoryType() == ui::TableViewCellAccessoryType::DisclosureIndicator) line += " >";
    if (cell.accessoryType() == ui::TableViewCellAccessoryType::Checkmark) line += " (checked)";
    return line;
}

// Every section of a screen as lines: "# header", the rows, "_ footer" (headers and footers only
// when given).
template <typename Screen>
Lines dump(Screen& screen) {
    screen.view();
    ui::TableView& table = *screen.tableView();
    Lines lines;
    for (int s = 0; s < screen.numberOfSectionsInTableView(table); ++s) {
        if (auto h = screen.titleForHeaderInSection(table, s); h && !h->empty()) lines.push_back("# " + *h);
        for (int r = 0; r < screen.numberOfRowsInSection(table, s); ++r) {
            auto cell = screen.cellForRowAtIndexPath(table, ui::IndexPath::forRow(r, s));
            lines.push_back(cell ? describe(*cell) : "(no cell)");
        }
        if (auto f = screen.titleForFooterInSection(table, s); f && !f->empty()) lines.push_back("_ " + *f);
    }
    return lines;
}

// The one row as a line.
template <typename Screen>
std::string rowOf(Screen& screen, int section, int row) {
    screen.view();
    auto cell = screen.cellForRowAtIndexPath(*screen.tableView(), ui::IndexPath::forRow(row, section));
    return cell ? describe(*cell) : "(no cell)";
}

// A control moved by the user: its value set and value-changed sent.
inline void flip(ui::Switch& s) {
    s.setOn(!s.isOn());
    s.sendActionsForControlEvents(ui::kControlEventValueChanged);
}
inline void choose(ui::SegmentedControl& s, int index) {
    s.setSelectedSegmentIndex(index);
    s.sendActionsForControlEvents(ui::kControlEventValueChanged);
}

inline std::string alertText() {
    auto a = ui::AlertView::frontAlert();
    return a ? a->title() + " / " + a->message() : std::string("(no alert)");
}

// A fresh home, English texts, the built package (images), and a headless screen whose window
// shows a navigation controller.
class SettingsScreenTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        savedBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath((kvtest::binaryDir() / "bin" / "resources").string());
        fnd::setCurrentLocaleForTesting(fnd::Locale{"en_US", "en", "US"});
        open({});
    }
    void TearDown() override {
        close();
        fnd::setCurrentLocaleForTesting(std::nullopt);
        fnd::Bundle::setMainBundlePath(savedBundle_);
    }
    // A new screen of that kind (device and scale); the settings of the home stay.
    void open(host::HeadlessOptions options) {
        close();
        screen = std::make_unique<dialogtest::AppScreen>(options);
        // The host set the device: defaults that depend on it follow.
        korvane::Preferences::reloadDefaultValues();
        korvane::ThemeManager::resetForTesting();
    }
    void close() {
        if (screen) {
            ui::AlertView::dismissAll();
            screen->window->setRootViewController(nullptr);
        }
        navigation.reset();
        screen.reset();
    }
    // Shows the controller as the root of a navigation controller on the window.
    template <typename T>
    std::shared_ptr<T> show(std::shared_ptr<T> controller) {
        navigation = std::make_shared<ui::NavigationController>(controller);
        screen->window->setRootViewController(navigation.get());
        screen->host.advance(0.5);
        return controller;
    }
    ui::ViewController* top() const { return navigation ? navigation->topViewController() : nullptr; }
    host::HeadlessHost& host() { return screen->host; }
    // Taps the middle of a row of the table on screen (scrolled into view first).
    void tapRow(ui::TableView& table, int section, int row) {
        table.scrollToRowAtIndexPath(ui::IndexPath::forRow(row, section), ui::TableViewScrollPosition::Middle, false);
        host().runUntilIdle();
        gfx::Rect r = table.convertRectTo(table.rectForRowAtIndexPath(ui::IndexPath::forRow(row, section)), nullptr);
        host().tap(gfx::Point(r.midX(), r.midY()));
        host().advance(0.5);
    }
    void tapView(const ui::View& v) {
        gfx::Rect r = v.convertRectTo(v.bounds(), nullptr);
        host().tap(gfx::Point(r.midX(), r.midY()));
        host().advance(0.5);
    }
    // Presses a button of the front system alert.
    void answerAlert(int index) {
        auto a = ui::AlertView::frontAlert();
        ASSERT_TRUE(a) << "no alert";
        a->pressButton(index);
        host().advance(0.5);
    }

    std::unique_ptr<dialogtest::AppScreen> screen;
    std::shared_ptr<ui::NavigationController> navigation;

private:
    std::string savedBundle_;
};

}  // namespace settingstest
