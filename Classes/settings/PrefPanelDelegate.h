#pragma once
#include <memory>
#include <string>

#include "fnd/Value.h"

namespace ui {
class ViewController;
}

namespace korvane {

class PrefPanelSpecifier;
class PrefPanelViewController;

// What the owner of a settings-bundle page hears and answers. Every operation is optional: the
// defaults do what a silent owner means.
class PrefPanelDelegate {
public:
    virtual ~PrefPanelDelegate() = default;
    // A row of the page stored a new value.
    virtual void PrefPanelValue(const fnd::Value& value, const std::string& key) { (void)value, (void)key; }
    // A button row was tapped.
    virtual void PrefPanelOnButton(PrefPanelSpecifier& specifier) { (void)specifier; }
    // The screen to open for a child pane that has a "Key"; null opens nothing.
    virtual std::shared_ptr<ui::ViewController> PrefPanelChildViewController(PrefPanelViewController& page,
                                                                             PrefPanelSpecifier& specifier) {
        (void)page, (void)specifier;
        return nullptr;
    }
    // The page is about to appear.
    virtual void PrefPanelViewWillAppear(PrefPanelViewController& page) { (void)page; }
};

}  // namespace korvane
