// The reader's settings panel: brightness, the orientation lock, the open book's own page
// layout written into its property file (the menu told first), the way into the browsing
// settings, and the Close button on a phone against the popover on a tablet.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/FileProperty.h"
#include "core/Preferences.h"
#include "reader/BrowsingSettingsViewController.h"
#include "reader/BrowsingSettingsViewDelegate.h"
#include "reader/ReaderScreensSupport.h"
#include "settings/SettingsBrowsingViewController.h"
#include "ui/BarButtonItem.h"
#include "ui/PopoverController.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"

using korvane::BrowsingSettingsViewController;
using korvane::ContentInfo;
using korvane::FileProperty;
using korvane::Preferences;

namespace {

// The menu's side: each call with the value the book's file held at that moment.
struct Menu : korvane::BrowsingSettingsViewDelegate {
    // Keeps the book's path so each callback can open the property file afresh at the moment the
    // controller calls it.
    explicit Menu(std::string book) : book(std::move(book)) {}
    // Reading the file inside the callback shows whether the controller wrote the new value before
    // or after telling the menu: "portrait 2 (file -1)" means the file still held the default when
    // the menu heard 2.
    void changedPortraitPageStyle(std::int32_t v) override { heard("portrait", v, FileProperty(book).portraitPageStyle()); }
    void changedLandscapePageStyle(std::int32_t v) override {
        heard("landscape", v, FileProperty(book).landscapePageStyle());
    }
    void changedPageDirection(std::int32_t v) override { heard("direction", v, FileProperty(book).pageDirection()); }
    void changedStartWithFrontCover(std::int32_t v) override {
        heard("cover", v, FileProperty(book).startWithFrontCover());
    }
    // The browsing-settings screen's layout change carries no value, so only the word is kept.
    void browsingSettingsViewControllerChangedLayout() override { calls.push_back("layout"); }
    // Formats one entry: what "landscape", value 1 and onDisk -1 give "landscape 1 (file -1)".
    void heard(const char* what, int value, int onDisk) {
        calls.push_back(std::string(what) + " " + std::to_string(value) + " (file " + std::to_string(onDisk) + ")");
    }
    std::string book;
    // Every delegate call in the order received; tests compare the whole list at once.
    std::vector<std::string> calls;
};

class BrowsingSettingsViewControllerTest : public settingstest::SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        // The same path the menu field was given, so the panel and the menu read one file.
        book = docs("Book.pdf");
        // A real PDF at the path, so ContentInfo::initWithPath and FileProperty have a book to
        // attach to.
        readerscreens::writeTextPdf(book, {{"one"}, {"two"}});
    }
    // Writes all four layout values for the book in one save, in the stored form the panel maps to
    // segments, -1 being the default.
    void setStored(int portrait, int landscape, int direction, int cover) {
        FileProperty property(book);
        property.setPortraitPageStyle(portrait);
        property.setLandscapePageStyle(landscape);
        property.setPageDirection(direction);
        property.setStartWithFrontCover(cover);
        ASSERT_TRUE(property.save());
    }
    // A fresh ContentInfo each time, so a second panel reads what the first one stored rather than
    // sharing its in-memory record.
    std::shared_ptr<BrowsingSettingsViewController> make() {
        return std::make_shared<BrowsingSettingsViewController>(ContentInfo::initWithPath(book), &menu);
    }

    std::string book;
    // Built when the fixture is constructed, before SetUp assigns book, so it takes the path from
    // docs directly.
    Menu menu{docs("Book.pdf")};
};

// Each row's list gives the stored value of segment 0, 1, 2 and so on; both directions are checked
// so the mapping is one-to-one, e.g. portrait segment 1 stores 2 and stored 2 shows as segment 1.
TEST(BrowsingSettingsLayoutRows, SegmentsMapToStoredValues) {
    using S = BrowsingSettingsViewController;
    struct Case {
        int row;
        std::vector<int> stored;  // per segment
    } cases[] = {{S::kRowPortrait, {-1, 2, 0, 1}},
                 {S::kRowLandscape, {-1, 2, 0, 1}},
                 {S::kRowDirection, {-1, 0, 1}},
                 {S::kRowFrontCover, {-1, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        for (int segment = 0; segment < int(c.stored.size()); ++segment) {
            EXPECT_EQ(S::storedValueOfSegment(c.row, segment), c.stored[std::size_t(segment)]);
            EXPECT_EQ(S::segmentOfStoredValue(c.row, c.stored[std::size_t(segment)]), segment);
        }
        // A stored value that no segment stands for selects nothing instead of a wrong segment.
        EXPECT_EQ(S::segmentOfStoredValue(c.row, 7), ui::kSegmentedControlNoSegment);
    }
    // Direction knows only -1, 0 and 1, so 2, valid for the style rows, selects nothing here.
    EXPECT_EQ(S::segmentOfStoredValue(S::kRowDirection, 2), ui::kSegmentedControlNoSegment);
    EXPECT_EQ(S::segmentImages(S::kRowPortrait),
              (std::vector<std::string>{"default_button.png", "viewmode_double_portrait.png",
                                        "viewmode_single_portrait.png", "viewmode_singlezoomed_portrait.png"}));
}

TEST_F(BrowsingSettingsViewControllerTest, SectionsShowTheSettingsAndTheBooksLayout) {
    Preferences::setFloat("brightness", 0.5f);
    Preferences::setInteger("screen_orientation", 1);
    // Traced: portrait -1 is segment 0, landscape 0 is segment 2, front cover 1 is segment 1;
    // direction 1 would be segment 2 but is overridden below.
    setStored(-1, 0, 1, 1);
    // A direction the book's record does not know (the record reads it from disk as -1).
    auto content = ContentInfo::initWithPath(book);
    // The panel shows the in-memory record rather than the file: direction reads "[-1 of 3]", the
    // no-segment mark for 2, not segment 2 for the stored 1.
    content->fileProperty()->setPageDirection(2);
    auto screen = show(std::make_shared<BrowsingSettingsViewController>(content, &menu));
    EXPECT_EQ(screen->title(), "Settings");
    EXPECT_EQ(settingstest::dump(*screen),
              (settingstest::Lines{"# Brightness", " [0.50 in 0.1..1.0]", "# Screen Settings", "Orientation Lock [1 of 3]",
                                   "# Page Layout", "in Portrait [0 of 4]", "in Landscape [2 of 4]",
                                   "Page Direction [-1 of 3]", "with Front Cover [1 of 3]",
                                   "_ These page layout settings are applied to only current file.", "# Other Settings",
                                   "Browsing Settings >"}));
    auto cover = screen->layoutSegment(BrowsingSettingsViewController::kRowFrontCover);
    ASSERT_TRUE(cover);
    // Segment 0 of the cover row is the default, drawn as an image; only the ON and OFF segments
    // carry titles.
    EXPECT_EQ(cover->titleForSegmentAtIndex(1), "ON");
    EXPECT_EQ(cover->titleForSegmentAtIndex(2), "OFF");
    EXPECT_TRUE(cover->imageForSegmentAtIndex(0));
    EXPECT_TRUE(screen->layoutSegment(BrowsingSettingsViewController::kRowPortrait)->imageForSegmentAtIndex(3));
}

TEST_F(BrowsingSettingsViewControllerTest, LayoutChoicesTellTheMenuThenAreStoredForTheBook) {
    setStored(-1, -1, -1, -1);
    auto screen = show(make());
    settingstest::dump(*screen);  // makes every row
    using S = BrowsingSettingsViewController;
    // Segment to stored value per row: portrait 1 gives 2, landscape 3 gives 1, direction 2 gives
    // 1, cover 2 gives 0, which both the menu entries and the file below show.
    settingstest::choose(*screen->layoutSegment(S::kRowPortrait), 1);
    settingstest::choose(*screen->layoutSegment(S::kRowLandscape), 3);
    settingstest::choose(*screen->layoutSegment(S::kRowDirection), 2);
    settingstest::choose(*screen->layoutSegment(S::kRowFrontCover), 2);
    // Each entry shows the file still at -1, the value setStored wrote, when the menu heard the
    // new one.
    EXPECT_EQ(menu.calls, (std::vector<std::string>{"portrait 2 (file -1)", "landscape 1 (file -1)",
                                                    "direction 1 (file -1)", "cover 0 (file -1)"}))
        << "the menu hears first, the file changes after";
    FileProperty stored(book);
    EXPECT_EQ(stored.portraitPageStyle(), 2);
    EXPECT_EQ(stored.landscapePageStyle(), 1);
    EXPECT_EQ(stored.pageDirection(), 1);
    EXPECT_EQ(stored.startWithFrontCover(), 0);

    // Back to the default; a new panel for the book shows what was stored.
    settingstest::choose(*screen->layoutSegment(S::kRowPortrait), 0);
    // Segment 0 puts -1, the default, back in the file.
    EXPECT_EQ(FileProperty(book).portraitPageStyle(), -1);
    auto again = show(make());
    // Landscape stored as 1 comes back as segment 3 in a new panel, so the value travelled through
    // the file, not the old controller.
    EXPECT_EQ(settingstest::rowOf(*again, S::kSectionPageLayout, S::kRowLandscape), "in Landscape [3 of 4]");
    EXPECT_EQ(settingstest::rowOf(*again, S::kSectionPageLayout, S::kRowPortrait), "in Portrait [0 of 4]");
}

TEST_F(BrowsingSettingsViewControllerTest, BrightnessWaitsForTheFingerToLiftOrientationIsStoredAtOnce) {
    Preferences::setFloat("brightness", 1.0f);
    auto screen = show(make());
    settingstest::dump(*screen);
    ui::Slider& slider = *screen->sliderBrightness();
    // setValue alone sends nothing; the events below are sent by hand as a drag and a lift would
    // send them.
    slider.setValue(0.4);
    slider.sendActionsForControlEvents(ui::kControlEventValueChanged);
    EXPECT_FLOAT_EQ(Preferences::getFloat("brightness"), 1.0f) << "not while dragging";
    // Only the touch-up commits the slider's value to the preferences.
    slider.sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    EXPECT_NEAR(Preferences::getFloat("brightness"), 0.4, 1e-6);

    // The orientation lock is written on the value change itself, and neither it nor brightness
    // calls the menu.
    settingstest::choose(*screen->segmentOrientation(), 2);
    EXPECT_EQ(Preferences::getInteger("screen_orientation"), 2);
    EXPECT_TRUE(menu.calls.empty());
}

TEST_F(BrowsingSettingsViewControllerTest, BrowsingSettingsReportLayoutChangesToTheMenu) {
    auto screen = show(make());
    // Row 0 of the Other section pushes the browsing settings screen, which top() then returns.
    tapRow(*screen->tableView(), BrowsingSettingsViewController::kSectionOther, 0);
    auto browsing = dynamic_cast<korvane::SettingsBrowsingViewController*>(top());
    ASSERT_TRUE(browsing);
    // The panel makes itself that screen's delegate, which is how a layout change there reaches
    // the menu.
    EXPECT_EQ(browsing->delegate(), screen.get());
    // Relayed as browsingSettingsViewControllerChangedLayout and recorded as "layout".
    browsing->handleLayoutChanged();
    EXPECT_EQ(menu.calls, std::vector<std::string>{"layout"});
}

TEST_F(BrowsingSettingsViewControllerTest, CloseOnAPhonePopoverOnATablet) {
    // A plain controller on screen to present the phone panel from.
    auto presenter = show(std::make_shared<ui::ViewController>());
    auto phone = make();
    phone->presentFromController(*presenter);
    // Advances the host by 1.0 so the modal presentation has taken place before it is checked.
    host().advance(1.0);
    ASSERT_TRUE(navigation->modalViewController());
    ASSERT_TRUE(phone->barButtonClose());
    EXPECT_EQ(phone->navigationItem().leftBarButtonItem(), phone->barButtonClose());
    EXPECT_EQ(phone->barButtonClose()->title(), "Close");
    // Pressing Close dismisses the modal panel; the second advance lets the dismissal finish.
    phone->barButtonClose()->press();
    host().advance(1.0);
    EXPECT_FALSE(navigation->modalViewController());

    // Switches the host to a tablet, so the next panel is made for a popover.
    open({host::DeviceKind::Tablet, 1});
    auto tablet = make();
    std::shared_ptr<ui::PopoverController> popover = tablet->presentPopover();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->popoverContentSize(), gfx::Size(400, 580));
    // Loads the view so that any Close button would exist by now; on a tablet none is made.
    tablet->view();
    EXPECT_FALSE(tablet->barButtonClose());
    EXPECT_FALSE(tablet->navigationItem().leftBarButtonItem());
}

}  // namespace
