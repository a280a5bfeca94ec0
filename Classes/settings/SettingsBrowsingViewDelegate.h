#pragma once

namespace korvane {

// Hears that a setting changed how pages are laid out or drawn (layout, page direction, front
// cover, background, image quality), so an open book can follow at once.
class SettingsBrowsingViewDelegate {
public:
    virtual ~SettingsBrowsingViewDelegate() = default;
    virtual void settingsBrowsingViewControllerChangedLayout() = 0;
};

}  // namespace korvane
