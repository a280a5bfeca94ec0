/*
 * Accepts every interface orientation the system asks about.
 */
#include "dialogs/PopupViewController.h"

namespace korvane {

bool PopupViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) { return true; }

}  // namespace korvane
