#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsBrowsingViewDelegate.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class BarButtonItem;
class PopoverController;
class SegmentedControl;
class Slider;
}  // namespace ui

namespace korvane {

class BrowsingSettingsViewDelegate;
class ContentInfo;
class FileProperty;
class PrefPanelKVSegmentSpecifierCell;

// The reading screen's settings panel: the screen brightness, the orientation lock, the open
// book's own page layout (portrait and landscape style, page direction, front cover alone, each
// with a "default" choice) and the way into the application's browsing settings. A layout
// change tells the delegate first, then is written into the book's property file at once.
// A modal screen with a Close button on a phone, a popover on a tablet. Made anew each time.
// Main thread only.
class BrowsingSettingsViewController : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public SettingsBrowsingViewDelegate {
public:
    enum Section : int { kSectionBrightness = 0, kSectionScreen = 1, kSectionPageLayout = 2, kSectionOther = 3 };
    enum LayoutRow : int { kRowPortrait = 0, kRowLandscape = 1, kRowDirection = 2, kRowFrontCover = 3 };
    static constexpr gfx::Size kContentSize{400, 580};
    static constexpr double kRowHeight = 44;

    // ---- arithmetic ----
    // The stored value of a segment of a page-layout row, and the segment of a stored value
    // (none, -1, for a value the row does not offer).
    static int storedValueOfSegment(int row, int segment);
    static int segmentOfStoredValue(int row, int value);
    // The pictures of a row's segments; the front-cover row's last two show titles instead.
    static std::vector<std::string> segmentImages(int row);

    // record: the copy of the book's record the layout is shown from and written to; the reader
    // gives its own, which writes only to the book it read (not to another book put at its name
    // meanwhile). Without one, the entry's.
    BrowsingSettingsViewController(std::shared_ptr<ContentInfo> contentInfo, BrowsingSettingsViewDelegate* delegate,
                                   std::shared_ptr<FileProperty> record = nullptr);
    ~BrowsingSettingsViewController() override;

    // Presents the panel in a new navigation controller, modally and animated; as a form sheet
    // on a tablet.
    void presentFromController(ui::ViewController& controller);
    // A new popover holding the panel in a navigation controller, 400 x 580; the caller keeps
    // and presents it.
    std::shared_ptr<ui::PopoverController> presentPopover();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    // ---- table ----
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // ---- actions ----
    void onClose();
    void onBrightness();
    void onOrientationLock();
    void onLayoutInPortrait();
    void onLayoutInLandscape();
    void onPageDirection();
    void onStartWithFrontCover();
    void settingsBrowsingViewControllerChangedLayout() override;

    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }
    BrowsingSettingsViewDelegate* delegate() const { return delegate_; }
    void setDelegate(BrowsingSettingsViewDelegate* delegate) { delegate_ = delegate; }  // not owned
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::BarButtonItem>& barButtonClose() const { return barButtonClose_; }
    const std::shared_ptr<ui::Slider>& sliderBrightness() const { return sliderBrightness_; }
    const std::shared_ptr<ui::SegmentedControl>& segmentOrientation() const { return segmentOrientation_; }
    // The segments of a page-layout row once its cell was made.
    std::shared_ptr<ui::SegmentedControl> layoutSegment(int row) const;

private:
    std::shared_ptr<ui::TableViewCell> layoutCell(int row);
    // The row's selected segment as its stored value: the delegate hears it, then the book's
    // property file keeps it.
    void layoutChanged(int row);
    std::shared_ptr<FileProperty> record() const;

    std::shared_ptr<ContentInfo> contentInfo_;
    std::shared_ptr<FileProperty> record_;
    BrowsingSettingsViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::BarButtonItem> barButtonClose_;
    std::shared_ptr<ui::Slider> sliderBrightness_;
    std::shared_ptr<ui::SegmentedControl> segmentOrientation_;
    std::array<std::shared_ptr<PrefPanelKVSegmentSpecifierCell>, 4> layoutCells_;
};

}  // namespace korvane
