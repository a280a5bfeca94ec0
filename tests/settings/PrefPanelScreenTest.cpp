// Settings-bundle pages on screen: every specifier type's row, what each control stores and
// tells, what each row opens, the row layouts, and the operations page.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "fnd/PropertyList.h"
#include "fnd/UserDefaults.h"
#include "settings/OperationsPopoverController.h"
#include "settings/OperationsViewController.h"
#include "settings/PrefPanelKVSegmentSpecifierCell.h"
#include "settings/PrefPanelModalViewController.h"
#include "settings/PrefPanelPSMultiValueSpecifierTable.h"
#include "settings/PrefPanelPSSliderSpecifierCell.h"
#include "settings/PrefPanelPSTextFieldSpecifierCell.h"
#include "settings/PrefPanelTableCell.h"
#include "settings/PrefPanelViewController.h"
#include "settings/SettingsConnections.h"
#include "settings/SettingsScreenSupport.h"
#include "settings/SettingsTestSupport.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"

using gfx::Rect;
using gfx::Size;
using korvane::Preferences;
using kvtest::dict;
using settingstest::Lines;

namespace {

// Builds a multi-value or segment row dictionary: type, key, title, the Titles and Values lists
// side by side, and the default.
fnd::Value choices(const char* type, const char* key, const char* title, fnd::Array titles, fnd::Array values,
                   fnd::Value def) {
    return dict({{"Type", type}, {"Key", key}, {"Title", title}, {"Titles", fnd::Value(std::move(titles))},
                 {"Values", fnd::Value(std::move(values))}, {"DefaultValue", std::move(def)}});
}

// What the owner of a page hears.
struct Owner : korvane::PrefPanelDelegate {
    // Each call below adds one line to log, in call order, so a test can compare all the owner
    // heard as one list.
    void PrefPanelValue(const fnd::Value& value, const std::string& key) override {
        log.push_back(key + "=" + korvane::prefPanelValueText(value));
    }
    void PrefPanelOnButton(korvane::PrefPanelSpecifier& s) override { log.push_back("button " + s.localizedTitle()); }
    std::shared_ptr<ui::ViewController> PrefPanelChildViewController(korvane::PrefPanelViewController&,
                                                                     korvane::PrefPanelSpecifier& s) override {
        // Hands back child, which is null until a test sets it; a null answer leaves the page
        // where it is.
        log.push_back("child " + s.getKey().value_or(""));
        return child;
    }
    void PrefPanelViewWillAppear(korvane::PrefPanelViewController& page) override {
        log.push_back("appear " + page.file());
    }
    std::vector<std::string> log;
    std::shared_ptr<ui::ViewController> child;
};

// A row of a settings-bundle page as one line: title, "= value", the control's state.
std::string describe(const korvane::PrefPanelTableCell& cell) {
    // The pieces come in this order: the title label's text, then " = value" when the value label
    // is non-empty. After that come a switch's [on] or [off], a segment's [selected of count], a
    // slider's [value], and a text field's [field 'text'] with secure marked. Any other non-empty
    // label follows in parentheses, then " >" for a disclosure indicator and " *" when the cell
    // can be selected. So "Mode = Deux > *" is a titled row showing Deux that opens something when
    // tapped.
    std::string line = cell.titleLabel() ? cell.titleLabel()->text() : "";
    if (cell.valueLabel() && !cell.valueLabel()->text().empty()) line += " = " + cell.valueLabel()->text();
    if (auto s = settingstest::controlIn<ui::Switch>(cell)) line += s->isOn() ? " [on]" : " [off]";
    if (auto s = settingstest::controlIn<ui::SegmentedControl>(cell))
        line += " [" + std::to_string(s->selectedSegmentIndex()) + " of " + std::to_string(s->numberOfSegments()) + "]";
    if (auto s = settingstest::controlIn<ui::Slider>(cell)) line += " [" + korvane::prefPanelValueText(s->value()) + "]";
    if (auto f = settingstest::controlIn<ui::TextField>(cell))
        line += " [field '" + f->text() + "'" + (f->isSecureTextEntry() ? " secure]" : "]");
    for (const auto& v : cell.contentView().subviews())  // the button's centred title
        if (auto* l = dynamic_cast<ui::Label*>(v.get());
            l && l != cell.titleLabel().get() && l != cell.valueLabel().get() && !l->text().empty())
            line += "(" + l->text() + ")";
    if (cell.accessoryType() == ui::TableViewCellAccessoryType::DisclosureIndicator) line += " >";
    if (cell.canSelectCell()) line += " *";
    return line;
}

// Builds a throw-away package: links in the built resources' png images, writes an English Test
// strings table mapping Two to Deux and Display to Screen, and writes two pages. The All page has
// one row of each type in two sections, which the tests address by index. Section 0 holds the
// switch, slider, multi-value and segment rows. Section 1 holds Version, Site, Name, PIN, More,
// Custom and the button.
class PrefPanelScreen : public settingstest::SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        // A package of the test's own: the built one's images, and the pages below.
        const auto built = kvtest::binaryDir() / "bin" / "resources";
        for (const auto& entry : std::filesystem::directory_iterator(built))
            if (entry.path().extension() == ".png")
                std::filesystem::create_symlink(entry.path(), package.path() / entry.path().filename());
        std::filesystem::create_directories(package.path() / "PrefPanel.bundle" / "en.lproj");
        kvtest::writeFile(package.path() / "PrefPanel.bundle" / "en.lproj" / "Test.strings",
                          "\"Two\" = \"Deux\";\n\"Display\" = \"Screen\";\n");
        // Done before any page opens, so the pages written below belong to the main bundle.
        fnd::Bundle::setMainBundlePath(package.str());
        writePage("All", {
            kvtest::group("Display"),
            dict({{"Type", "PSToggleSwitchSpecifier"}, {"Key", "t_switch"}, {"Title", "Night"},
                  {"DefaultValue", "NO"}, {"TrueValue", "YES"}, {"FalseValue", "NO"}}),
            dict({{"Type", "PSSliderSpecifier"}, {"Key", "t_slider"}, {"DefaultValue", 5.0},
                  {"MinimumValue", 0.0}, {"MaximumValue", 10.0}, {"MinimumValueImage", "brightness_min.png"}}),
            choices("PSMultiValueSpecifier", "t_multi", "Mode", {"One", "Two"}, {1, 2}, 1),
            choices("KVSegmentSpecifier", "t_seg", "Zones", {"tapzone_a.png", "tapzone_b.png", "tapzone_c.png"},
                    {0, 1, 2}, 2),
            dict({{"Type", "PSGroupSpecifier"}, {"Title", "About"}, {"Description", "All about it."}}),
            dict({{"Type", "PSTitleValueSpecifier"}, {"Key", "t_version"}, {"Title", "Version"},
                  {"DefaultValue", "1.0"}}),
            dict({{"Type", "PSTitleValueSpecifier"}, {"Key", "t_site"}, {"Title", "Site"}, {"DefaultValue", "web"},
                  {"PrefPanelURL", "https://example.org/help"}}),
            dict({{"Type", "PSTextFieldSpecifier"}, {"Key", "t_name"}, {"Title", "Name"}, {"DefaultValue", "Ann"},
                  {"KeyboardType", "EmailAddress"}, {"AutocorrectionType", "No"}}),
            dict({{"Type", "PSTextFieldSpecifier"}, {"Key", "t_pin"}, {"Title", "PIN"}, {"IsSecure", true}}),
            kvtest::childPane("More", "Child"),
            dict({{"Type", "PSChildPaneSpecifier"}, {"Key", "t_custom"}, {"Title", "Custom"}, {"File", "None"}}),
            dict({{"Type", "KVButtonSpecifier"}, {"Title", "Do It"}}),
        });
        writePage("Child", {kvtest::toggle("t_child", false, "Inner")});
    }
    // Each page written here names Test as its strings table, so titles pass through the table set
    // up above.
    void writePage(const std::string& name, fnd::Array specifiers) {
        ASSERT_TRUE(fnd::writePropertyListFile((package.path() / "PrefPanel.bundle" / (name + ".plist")).string(),
                                               kvtest::page(std::move(specifiers), "Test"), fnd::PlistFormat::XML));
    }
    // The owner is set before show, so the page's first appearance is already logged.
    std::shared_ptr<korvane::PrefPanelViewController> openPage(const std::string& name) {
        auto page = std::make_shared<korvane::PrefPanelViewController>(name);
        page->setDelegate(&owner);
        return show(page);
    }
    // Scrolls the row to the middle and runs the host until idle before asking for the cell, so
    // rows further down have been laid out. The cast expects each row of these pages to be a
    // PrefPanelTableCell.
    korvane::PrefPanelTableCell& cellAt(korvane::PrefPanelViewController& page, int section, int row) {
        page.settingsTableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(row, section),
                                                         ui::TableViewScrollPosition::Middle, false);
        host().runUntilIdle();
        auto cell = page.settingsTableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, section));
        EXPECT_TRUE(cell);
        return dynamic_cast<korvane::PrefPanelTableCell&>(*cell);
    }
    // Gives one line per section header, then one per row via describe, so a whole page compares
    // as a list.
    Lines rows(korvane::PrefPanelViewController& page) {
        Lines lines;
        ui::TableView& table = *page.settingsTableView();
        for (int s = 0; s < table.numberOfSections(); ++s) {
            lines.push_back("# " + page.titleForHeaderInSection(table, s).value_or(""));
            for (int r = 0; r < table.numberOfRowsInSection(s); ++r) lines.push_back(describe(cellAt(page, s, r)));
        }
        return lines;
    }
    void tapRow(korvane::PrefPanelViewController& page, int section, int row) {
        SettingsScreenTest::tapRow(*page.settingsTableView(), section, row);
    }

    kvtest::TempDir package;
    Owner owner;
};

TEST_F(PrefPanelScreen, EverySpecifierTypeHasItsRow) {
    // Stored before the page opens, so the first layout shows them: YES matches the switch's
    // TrueValue, and 2 is the multi-value's second choice.
    fnd::UserDefaults::standard().setObject("t_switch", fnd::Value("YES"));
    fnd::UserDefaults::standard().setObject("t_multi", fnd::Value(2));
    auto page = openPage("All");
    EXPECT_EQ(page->title(), "Settings");
    EXPECT_EQ(owner.log, (std::vector<std::string>{"appear All"}));
    // The header Display and the choice title Two come through the Test table as Screen and Deux.
    // The slider has no title, so its line starts with a space, and the segment shows its default,
    // 2 of 3. PIN has no default, so its field is empty and secure. Custom names a page that does
    // not exist but still gets a disclosure.
    EXPECT_EQ(rows(*page), (Lines{
                               "# Screen",
                               "Night [on]",
                               " [5]",
                               "Mode = Deux > *",
                               "Zones [2 of 3]",
                               "# About",
                               "Version = 1.0",
                               "Site = web > *",
                               "Name [field 'Ann']",
                               "PIN [field '' secure]",
                               "More > *",
                               "Custom > *",
                               "(Do It) *",
                           }));
    // A stored value outside the choices shows no choice title.
    fnd::UserDefaults::standard().setObject("t_multi", fnd::Value(7));
    page->settingsTableView()->reloadData();
    EXPECT_EQ(describe(cellAt(*page, 0, 2)), "Mode > *");
    // A type without a cell of its own gets the plain cell.
    auto plain = korvane::PrefPanelTableCell::makeCell("PrefPanelPSFancySpecifierCell");
    ASSERT_TRUE(plain);
    const korvane::PrefPanelTableCell& plainCell = *plain;
    EXPECT_EQ(typeid(plainCell), typeid(korvane::PrefPanelTableCell));
    EXPECT_EQ(plain->reuseIdentifier(), "PrefPanelPSFancySpecifierCell");
    EXPECT_FALSE(plain->canSelectCell());
}

// Each control stores through its specifier and the page's owner hears of it.
TEST_F(PrefPanelScreen, ControlsStoreAndTellTheOwner) {
    auto page = openPage("All");
    owner.log.clear();
    // The switch starts at its default NO, so flipping it stores the TrueValue, which is the text
    // YES and not a bool.
    settingstest::flip(*settingstest::controlIn<ui::Switch>(cellAt(*page, 0, 0)));
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("t_switch"), fnd::Value("YES"));

    auto slider = settingstest::controlIn<ui::Slider>(cellAt(*page, 0, 1));
    slider->setValue(7.5);
    slider->sendActionsForControlEvents(ui::kControlEventValueChanged);  // moving stores nothing yet
    EXPECT_FALSE(fnd::UserDefaults::standard().objectForKey("t_slider"));
    // Releasing stores the slider's value, which reads back as the float 7.5.
    slider->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("t_slider"), fnd::Value(7.5f));

    settingstest::choose(*settingstest::controlIn<ui::SegmentedControl>(cellAt(*page, 0, 3)), 0);
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("t_seg"), fnd::Value(0));

    // Tapping a text-field row edits it without selecting the row; every change is stored.
    tapRow(*page, 1, 2);
    // Row 2 of section 1 is Name, whose field takes its keyboard and autocorrection from the
    // page's KeyboardType and AutocorrectionType. Typing e after the default Ann gives Anne, and
    // the newline ends editing. The owner hears each store in the order the controls were used.
    auto& nameCell = cellAt(*page, 1, 2);
    auto field = settingstest::controlIn<ui::TextField>(nameCell);
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(page->firstResponder(), field.get());
    EXPECT_FALSE(page->settingsTableView()->indexPathForSelectedRow());
    EXPECT_EQ(field->keyboardType(), ui::KeyboardType::EmailAddress);
    EXPECT_EQ(field->autocorrectionType(), ui::TextAutocorrectionType::No);
    host().typeText("e\n");
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("t_name"), fnd::Value("Anne"));
    EXPECT_EQ(owner.log, (std::vector<std::string>{"t_switch=YES", "t_slider=7.5", "t_seg=0", "t_name=Anne"}));
}

TEST_F(PrefPanelScreen, RowsOpenWhatTheySay) {
    // Records addresses instead of opening them. The handler is cleared at the end because it
    // captures this test's local list.
    std::vector<std::string> opened;
    ui::Application::shared().setOpenURLHandler([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto page = openPage("All");
    owner.log.clear();

    // The pick-one table: the pick is stored at once, the owner hears nothing, the page shows it.
    tapRow(*page, 0, 2);
    auto* table = dynamic_cast<korvane::PrefPanelPSMultiValueSpecifierTable*>(top());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->title(), "Mode");
    auto second = table->tableView().cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    EXPECT_EQ(second->textLabel().text(), "Deux");
    // Tapping the second choice stores its Value 2 at once, while the choice table is still on
    // top, and moves the checkmark to that row.
    SettingsScreenTest::tapRow(table->tableView(), 0, 1);
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("t_multi"), fnd::Value(2));
    second = table->tableView().cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    EXPECT_EQ(second->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    // Popping brings the page back into view, which the owner logs as appear All.
    navigation->popViewController(false);
    host().advance(0.5);
    EXPECT_EQ(describe(cellAt(*page, 0, 2)), "Mode = Deux > *");

    // A child pane opens its page with the same owner.
    tapRow(*page, 1, 4);
    auto* child = dynamic_cast<korvane::PrefPanelViewController*>(top());
    ASSERT_TRUE(child && child != page.get());
    EXPECT_EQ(child->title(), "More");
    EXPECT_EQ(child->file(), "Child");
    EXPECT_EQ(child->delegate(), &owner);
    navigation->popViewController(false);
    host().advance(0.5);

    // A child pane with a key opens what the owner gives, or nothing.
    tapRow(*page, 1, 5);
    // Custom has a Key, so the page asks the owner instead of opening File. With owner.child still
    // null, nothing is pushed and the page stays on top.
    EXPECT_EQ(top(), page.get());
    owner.child = std::make_shared<ui::ViewController>();
    owner.child->setTitle("Owner's");
    tapRow(*page, 1, 5);
    EXPECT_EQ(top(), owner.child.get());
    navigation->popViewController(false);
    host().advance(0.5);

    // A value with an address opens it; a button tells the owner and is deselected.
    tapRow(*page, 1, 1);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/help"}));
    tapRow(*page, 1, 6);
    // For the log checked below: it was cleared after opening, so each appear All comes from a pop
    // back to the page. The multi-value pick adds no line. The two Custom taps log child t_custom
    // twice, and only the second pushes a controller. The Version row tap adds nothing.
    EXPECT_FALSE(page->settingsTableView()->indexPathForSelectedRow());
    // A plain value row is not selectable.
    tapRow(*page, 1, 0);
    // The page (and the child page, which has the same owner) tells each time it comes into view.
    EXPECT_EQ(owner.log, (std::vector<std::string>{"appear All", "appear Child", "appear All", "child t_custom",
                                                   "child t_custom", "appear All", "button Do It"}));
    ui::Application::shared().setOpenURLHandler(nullptr);
}

TEST_F(PrefPanelScreen, FootersAndTheModalPage) {
    writePage("Root", {kvtest::group("One"), kvtest::toggle("a", true),
                       dict({{"Type", "PSGroupSpecifier"}, {"Title", "Two"}, {"Description", "Short."}}),
                       kvtest::toggle("b", true), kvtest::group("Three"), kvtest::toggle("c", true)});
    // make() returns a navigation controller whose first controller is the Root page; view() loads
    // it before the table is asked about.
    auto navigationOfModal = korvane::PrefPanelModalViewController::make();
    auto& root = static_cast<korvane::PrefPanelViewController&>(*navigationOfModal->viewControllers().front());
    root.view();
    EXPECT_EQ(root.file(), "Root");
    ASSERT_TRUE(root.navigationItem().rightBarButtonItem());
    ui::TableView& table = *root.settingsTableView();
    // A section without a Description gets a footer height of 0 and no view. The section with
    // Short. gets the measured text height plus 4. Section 2, the last, gets 128 and a view of
    // that height, although its group has no Description.
    EXPECT_EQ(root.heightForFooterInSection(table, 0), 0.0);  // no footer text
    EXPECT_EQ(root.heightForFooterInSection(table, 1), root.calcFooterSize("Short.").height + 4);
    EXPECT_FALSE(root.viewForFooterInSection(table, 0));
    EXPECT_EQ(root.heightForFooterInSection(table, 2), 128.0);  // the legal notice
    auto notice = root.viewForFooterInSection(table, 2);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->frame().size.height, 128);
}

// Content is 300 by 44, and titles start at (9, 12). A title keeps its text width when it fits (80
// and 280) and is cut to 197 beside a switch and to 281 beside a disclosure indicator. A 40-wide
// value ends 9 points from the right edge, so its x is 300 - 9 - 40 = 251.
TEST_F(PrefPanelScreen, RowLayouts) {
    const Size content(300, 44);
    struct TitleCase {
        Size text;
        bool besideSwitch, disclosure;
        Rect expected;
    };
    for (const TitleCase& c : {TitleCase{{80, 21}, false, false, Rect(9, 12, 80, 21)},
                               TitleCase{{280, 21}, false, false, Rect(9, 12, 280, 21)},
                               TitleCase{{280, 21}, true, false, Rect(9, 12, 197, 21)},
                               TitleCase{{290, 20}, false, true, Rect(9, 12, 281, 20)}})
        EXPECT_EQ(korvane::prefPanelTitleFrame(content, c.text, c.besideSwitch, c.disclosure), c.expected);
    EXPECT_EQ(korvane::prefPanelValueFrame(content, Size(40, 20)), Rect(251, 12, 40, 20));
    // Each text field ends at 291. With a title it starts at 115, or further right for a wider
    // title (140 for 120.4); without one it spans 9 to 291.
    struct FieldCase {
        Size title;
        bool hasTitle;
        Rect expected;
    };
    for (const FieldCase& c : {FieldCase{{30, 21}, true, Rect(115, 12, 176, 21)},
                               FieldCase{{120.4, 21}, true, Rect(140, 12, 151, 21)},
                               FieldCase{{5, 21}, false, Rect(9, 12, 282, 21)}})
        EXPECT_EQ(korvane::prefPanelTextFieldFrame(content, c.title, c.hasTitle), c.expected);
    // The control is 32 high at y 6 and ends at 291. Four segments make it 176 wide from 115, and
    // none make it 0 wide at 291. The given 200-wide title is cut to end 18 points before the
    // control: 9 + 88 + 18 = 115 and 9 + 264 + 18 = 291.
    struct SegmentCase {
        int segments;
        Rect control, title;
    };
    for (const SegmentCase& c : {SegmentCase{4, Rect(115, 6, 176, 32), Rect(9, 12, 88, 21)},
                                 SegmentCase{0, Rect(291, 6, 0, 32), Rect(9, 12, 264, 21)}}) {
        auto layout = korvane::segmentRowLayout(content, c.segments, Rect(9, 12, 200, 21));
        EXPECT_EQ(layout.control, c.control);
        EXPECT_EQ(layout.title, c.title);
    }
}

// The reader's screens use the segment cell without a specifier: their title, segments,
// selection and action stay, and nothing is stored.
TEST_F(PrefPanelScreen, SegmentCellWithoutASpecifier) {
    // setTitle and setUIValues are called as they would be for a row with a specifier, and must
    // keep the hand-set title, four segments and selection 1. The control lays out as in
    // RowLayouts, 176 wide and 9 from the right edge, with the title ending before it.
    korvane::PrefPanelKVSegmentSpecifierCell cell;
    cell.setupCell();
    cell.titleLabel()->setText("Layout");
    for (int i = 0; i < 4; ++i) cell.segment()->insertSegmentWithTitle(std::to_string(i), i);
    cell.segment()->setSelectedSegmentIndex(1);
    int ownersAction = 0;
    cell.segment()->addTarget(
        nullptr, [&](ui::Control&, ui::Event*) { ++ownersAction; }, ui::kControlEventValueChanged);
    cell.setTitle();
    cell.setValueDelegate(nullptr);
    cell.setUIValues();
    EXPECT_EQ(cell.titleLabel()->text(), "Layout");
    EXPECT_EQ(cell.segment()->numberOfSegments(), 4);
    EXPECT_EQ(cell.segment()->selectedSegmentIndex(), 1);
    const Rect content = cell.contentView().bounds();
    EXPECT_EQ(cell.segment()->frame().size.width, 176);
    EXPECT_EQ(cell.segment()->frame().maxX(), content.size.width - 9);
    EXPECT_LE(cell.titleLabel()->frame().maxX(), cell.segment()->frame().minX());
    settingstest::choose(*cell.segment(), 3);  // no specifier: only the owner's action runs
    EXPECT_EQ(ownersAction, 1);
    EXPECT_EQ(cell.segment()->selectedSegmentIndex(), 3);
}

// The operations page shows the tap zones only when the layout really changes.
TEST_F(PrefPanelScreen, OperationsPageShowsNewTapZones) {
    // The popover's operations page is its own delegate, and its first row here is the tap_zones
    // segment from the RootSubset page written below. Choosing 2 while 1 is stored stores 2 and
    // calls showTapZones once. A later report of 2, with the key in other letter case, calls
    // nothing, while 0 calls it again. So the key is matched regardless of case, and only a change
    // of layout shows the zones.
    int shown = 0;
    korvane::SettingsConnections::shared().showTapZones = [&] { ++shown; };
    writePage("RootSubset", {kvtest::group("Control"),
                             choices("KVSegmentSpecifier", "tap_zones", "Tap Zones",
                                     {"tapzone_a.png", "tapzone_b.png", "tapzone_c.png"}, {0, 1, 2}, 2)});
    Preferences::setInteger("tap_zones", 1);
    auto popover = std::make_shared<korvane::OperationsPopoverController>();
    auto& page = popover->operationsViewController();
    EXPECT_EQ(page.delegate(), &page);
    EXPECT_EQ(page.contentSizeForViewInPopover(), Size(400, 580));
    screen->window->setRootViewController(popover->contentViewController().get());
    host().advance(0.5);
    EXPECT_EQ(page.title(), "Settings");
    EXPECT_EQ(page.tapZones(), 1);
    auto segment = settingstest::controlIn<ui::SegmentedControl>(cellAt(page, 0, 0));
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->selectedSegmentIndex(), 1);
    settingstest::choose(*segment, 2);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Preferences::getInteger("tap_zones"), 2);
    page.PrefPanelValue(fnd::Value(2), "TAP_ZONES");  // the same layout again
    EXPECT_EQ(shown, 1);
    page.PrefPanelValue(fnd::Value(0), "Tap_Zones");
    EXPECT_EQ(shown, 2);
    screen->window->setRootViewController(nullptr);
    // Resets the shared connections, so the handler that captures the local counter does not
    // outlive the test.
    korvane::SettingsConnections::shared() = {};
}

}  // namespace
