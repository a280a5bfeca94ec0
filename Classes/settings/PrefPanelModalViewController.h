#pragma once
#include <memory>

namespace ui {
class NavigationController;
}

namespace korvane {

// The top settings-bundle page ("Root") ready to present modally: in a navigation controller,
// with a Done button that closes it.
class PrefPanelModalViewController {
public:
    static std::shared_ptr<ui::NavigationController> make();
};

}  // namespace korvane
