#pragma once
#include <memory>

namespace ui {
class Window;
}

namespace korvane {

// The application's main window, over which popups and drawn alerts lie. Set once the user
// interface has started; null before, and once the window is gone (it is not owned here).
// Main thread only.
std::shared_ptr<ui::Window> getAppWindow();
void setAppWindow(const std::shared_ptr<ui::Window>& window);

}  // namespace korvane
