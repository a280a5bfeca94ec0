#pragma once
#include <memory>

#include "ui/NavigationController.h"

namespace korvane {

class SettingsViewController;

// The settings tree on a phone: the bookshelf's settings tab, a navigation controller whose
// root is the root settings screen.
class SettingsNavigationController : public ui::NavigationController {
public:
    SettingsNavigationController();
    SettingsViewController& settingsViewController() const;
};

}  // namespace korvane
