#pragma once
#include "ui/ViewController.h"

namespace korvane {

// A controller for popup screens: it allows every interface orientation and does nothing
// when the interface turns.
class PopupViewController : public ui::ViewController {
public:
    using ui::ViewController::ViewController;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
};

}  // namespace korvane
