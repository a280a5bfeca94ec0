#pragma once
#include <optional>
#include <string>

#include "settings/PrefPanelViewController.h"

namespace korvane {

// The operations page over the reader: the settings-bundle page "RootSubset", which is its own
// owner so it can act on two values at once: a brightness change dims the screen, and a new
// tap-zone layout makes the open book show its tap zones.
class OperationsViewController : public PrefPanelViewController, public PrefPanelDelegate {
public:
    explicit OperationsViewController(std::optional<std::string> file = std::string("RootSubset"));
    ~OperationsViewController() override;

    void viewDidLoad() override;
    void viewDidUnload() override {}
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    // Remembers the tap-zone layout in force.
    void PrefPanelViewWillAppear(PrefPanelViewController& page) override;
    // "brightness" dims the screen; a "tap_zones" that differs from the one in force shows the
    // zones. Keys in any letter case.
    void PrefPanelValue(const fnd::Value& value, const std::string& key) override;
    void showTapZones(int tapZones);

    int tapZones() const { return tapZones_; }

private:
    int tapZones_ = 0;
};

}  // namespace korvane
