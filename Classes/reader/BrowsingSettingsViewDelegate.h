#pragma once
#include <cstdint>

namespace korvane {

// Hears the open book's layout changes made on the in-book settings screen (the reader's menu),
// each with the new value as the book's property file keeps it (-1: the default setting
// applies), before the file is saved. Not owned by the screen.
class BrowsingSettingsViewDelegate {
public:
    virtual ~BrowsingSettingsViewDelegate() = default;
    virtual void changedPortraitPageStyle(std::int32_t style) = 0;
    virtual void changedLandscapePageStyle(std::int32_t style) = 0;
    virtual void changedPageDirection(std::int32_t direction) = 0;
    virtual void changedStartWithFrontCover(std::int32_t startWithFrontCover) = 0;
    // A browsing setting changed how pages are laid out or drawn.
    virtual void browsingSettingsViewControllerChangedLayout() = 0;
};

}  // namespace korvane
