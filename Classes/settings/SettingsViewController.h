#pragma once
#include <memory>
#include <optional>
#include <string>

#include "settings/SettingsBaseViewController.h"

namespace ui {
class BarButtonItem;
class PopoverController;
class SegmentedControl;
class Slider;
}  // namespace ui

namespace korvane {

// The root of the settings tree: brightness (live) and the orientation lock at the top, then a
// row for every settings page, the version and the help page. On a phone it is the root of the
// bookshelf's settings tab (SettingsNavigationController) and has a Close button; on a tablet
// it is the root of the settings popover (SettingsPopoverController).
class SettingsViewController : public SettingsBaseViewController {
public:
    // The section holding only the legal notice.
    static constexpr int kNumberOfSections = 5;

    // The popover that shows the screen on a tablet; empty on a phone. Held weakly.
    explicit SettingsViewController(std::weak_ptr<ui::PopoverController> parentPopover = {});

    // Wraps the screen in a navigation controller presented from `controller` (a form sheet on
    // a tablet), animated.
    void presentFromController(ui::ViewController& controller);

    void viewDidLoad() override;
    void viewDidUnload() override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // Dims the screen as the slider moves and stores the brightness.
    void onBrightness(ui::Control& sender);
    void onScreenOrientation(ui::Control& sender);
    // The help page for the current language: Japanese for a Japanese device language, else English.
    static std::string getHelpSiteURL();
    // Opens the help page in the in-app browser (a tablet's popover closes).
    void onSupport();
    // Opens the store's review page of the application. No row sends it.
    void onReview();
    void onClose();

    const std::shared_ptr<ui::BarButtonItem>& buttonClose() const { return buttonClose_; }
    const std::shared_ptr<ui::Slider>& sliderBrightness() const { return sliderBrightness_; }
    const std::shared_ptr<ui::SegmentedControl>& segmentScreenOrientation() const { return segmentScreenOrientation_; }
    std::shared_ptr<ui::PopoverController> parentPopover() const { return parentPopover_.lock(); }
    void setParentPopover(std::weak_ptr<ui::PopoverController> popover) { parentPopover_ = std::move(popover); }

private:
    std::shared_ptr<ui::BarButtonItem> buttonClose_;
    std::shared_ptr<ui::Slider> sliderBrightness_;
    std::shared_ptr<ui::SegmentedControl> segmentScreenOrientation_;
    std::weak_ptr<ui::PopoverController> parentPopover_;
};

}  // namespace korvane
