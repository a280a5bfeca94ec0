#pragma once
#include <functional>
#include <string>
#include <vector>

namespace korvane {

class PopupView;

// Builds the panel shared by the first- and last-page menus inside the popup's content view: a
// 280 x 210 panel centred in the popup, its title on top and one grey button per entry below it,
// each calling its action on touch up inside. Titles are localized here.
struct PageMenuButton {
    std::string title;
    std::function<void()> action;
};
void buildPageMenuPanel(PopupView& popup, const std::string& title, const std::vector<PageMenuButton>& buttons);

}  // namespace korvane
