#pragma once
#include <memory>

#include "ui/PopoverController.h"

namespace korvane {

class SettingsViewController;

// The settings tree on a tablet: a popover whose content is a navigation controller with the
// root settings screen. The bookshelf makes one on the first tap of its settings button, keeps
// it, and presents it from that button with the arrow pointing down.
class SettingsPopoverController : public ui::PopoverController {
public:
    // A popover whose root screen knows it (for closing it after opening the help page).
    static std::shared_ptr<SettingsPopoverController> make();

    SettingsPopoverController();
    // The root settings screen.
    SettingsViewController& settingsViewController() const;
};

}  // namespace korvane
