/*
 * Declares the browsing-settings screen, a table-driven controller that answers ui::TableView for
 * sections, rows, headers and footers and reacts to row taps and to control events. Each switch
 * and segmented-control handler receives the ui::Control that fired it. The three
 * SettingsItemListViewController fields are child lists whose chosen index returns through
 * settingsItemList, since the class is their SettingsItemListDelegate. Controls and lists are held
 * by shared_ptr and exposed read-only through accessors, while the delegate is only borrowed.
 */
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "settings/SettingsBaseViewController.h"
#include "settings/SettingsBrowsingViewDelegate.h"
#include "settings/SettingsItemListDelegate.h"

namespace ui {
class SegmentedControl;
}

namespace korvane {

class SettingsItemListViewController;

// "Browsing Settings": every setting of how books are read: page-turn effect, background,
// tap zones and gestures, what shows over pages, the default layout of books without one of
// their own, and the image quality of cached pages (after a confirmation, since every cached
// page is made again). Pushed from the root settings screen without a delegate and from the
// reader's own settings screen with one.
class SettingsBrowsingViewController : public SettingsBaseViewController, public SettingsItemListDelegate {
public:
    SettingsBrowsingViewController();
    ~SettingsBrowsingViewController() override;

    // May be null; callers that notify it must check first.
    SettingsBrowsingViewDelegate* delegate() const { return delegate_; }
    void setDelegate(SettingsBrowsingViewDelegate* delegate) { delegate_ = delegate; }  // not owned

    void viewDidLoad() override;
    void viewDidUnload() override;

    // The counts given here must agree with the rows cellForRowAtIndexPath can build, or the table
    // asks for cells that do not exist.
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    // The reporting list arrives with the index, so one method serves all three list fields and
    // must tell them apart by the list argument.
    void settingsItemList(SettingsItemListViewController& list, int index) override;

    // Asks before the image-quality list opens.
    void onImageQuality();
    // The path taken once the image-quality confirmation is accepted; onImageQuality itself only
    // asks.
    void onImageQualityOK();
    // Each of these handlers gets the control that changed and reads its new state from it.
    void onTapZones(ui::Control& sender);
    void onAdaptDirection(ui::Control& sender);
    void onTurnMultiplePages(ui::Control& sender);
    void onDoubleTapToZoom(ui::Control& sender);
    void onShowPageNumber(ui::Control& sender);
    void onShowLink(ui::Control& sender);
    void onDetectURL(ui::Control& sender);
    // Tells the delegate, when there is one.
    void handleLayoutChanged();
    void onInPortrait(ui::Control& sender);
    void onInLandscape(ui::Control& sender);
    void onPageDirection(ui::Control& sender);
    void onWithFrontCover(ui::Control& sender);

    const std::shared_ptr<ui::SegmentedControl>& segmentTapZones() const { return segmentTapZones_; }
    const std::shared_ptr<ui::Switch>& switchAdaptDirection() const { return switchAdaptDirection_; }
    const std::shared_ptr<ui::Switch>& switchTurnMultiplePages() const { return switchTurnMultiplePages_; }
    const std::shared_ptr<ui::Switch>& switchDoubleTapToZoom() const { return switchDoubleTapToZoom_; }
    const std::shared_ptr<ui::Switch>& switchShowPageNumber() const { return switchShowPageNumber_; }
    const std::shared_ptr<ui::Switch>& switchShowLink() const { return switchShowLink_; }
    const std::shared_ptr<ui::Switch>& switchURLDetection() const { return switchURLDetection_; }
    const std::shared_ptr<ui::SegmentedControl>& segmentInPortrait() const { return segmentInPortrait_; }
    const std::shared_ptr<ui::SegmentedControl>& segmentInLandscape() const { return segmentInLandscape_; }
    const std::shared_ptr<ui::SegmentedControl>& segmentPageDirection() const { return segmentPageDirection_; }
    const std::shared_ptr<ui::Switch>& switchWithFrontCover() const { return switchWithFrontCover_; }
    const std::shared_ptr<SettingsItemListViewController>& pageTurnEffectViewController() const {
        return pageTurnEffectViewController_;
    }
    const std::shared_ptr<SettingsItemListViewController>& backgroundColorViewController() const {
        return backgroundColorViewController_;
    }
    const std::shared_ptr<SettingsItemListViewController>& imageQualityViewController() const {
        return imageQualityViewController_;
    }

private:
    // Builds a table row for one of the list controllers, showing title and tied to the preference
    // named by key.
    std::shared_ptr<ui::TableViewCell> listRow(SettingsItemListViewController& list, const char* title,
                                               const char* key);
    // Takes the list and the preference key together, so the list can show and store the setting
    // it stands for.
    void pushList(const std::shared_ptr<SettingsItemListViewController>& list, const char* key);
    // Builds one segment per image name with selected as the segment chosen at first; handler must
    // be a member of this class taking ui::Control&, and it is wired to the new control.
    std::shared_ptr<ui::SegmentedControl> makeSegments(std::initializer_list<const char*> images, int selected,
                                                       void (SettingsBrowsingViewController::*handler)(ui::Control&));
    void reloadRow(int section);

    // Defaults to null and is never owned; the object it points to must outlive its use here or be
    // cleared first.
    SettingsBrowsingViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::SegmentedControl> segmentTapZones_;
    std::shared_ptr<ui::Switch> switchAdaptDirection_;
    std::shared_ptr<ui::Switch> switchTurnMultiplePages_;
    std::shared_ptr<ui::Switch> switchDoubleTapToZoom_;
    std::shared_ptr<ui::Switch> switchShowPageNumber_;
    std::shared_ptr<ui::Switch> switchShowLink_;
    std::shared_ptr<ui::Switch> switchURLDetection_;
    std::shared_ptr<ui::SegmentedControl> segmentInPortrait_;
    std::shared_ptr<ui::SegmentedControl> segmentInLandscape_;
    std::shared_ptr<ui::SegmentedControl> segmentPageDirection_;
    std::shared_ptr<ui::Switch> switchWithFrontCover_;
    // The three child lists are kept as fields so the accessors below and settingsItemList can
    // refer to the same instances.
    std::shared_ptr<SettingsItemListViewController> pageTurnEffectViewController_;
    std::shared_ptr<SettingsItemListViewController> backgroundColorViewController_;
    std::shared_ptr<SettingsItemListViewController> imageQualityViewController_;
};

}  // namespace korvane
