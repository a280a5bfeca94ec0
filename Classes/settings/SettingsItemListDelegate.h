#pragma once

namespace korvane {

class SettingsItemListViewController;

// Hears the choice made on a pick-one list; the screen that pushed the list stores it.
class SettingsItemListDelegate {
public:
    virtual ~SettingsItemListDelegate() = default;
    // Every pick, also of the row that was marked already.
    virtual void settingsItemList(SettingsItemListViewController& list, int index) = 0;
};

}  // namespace korvane
