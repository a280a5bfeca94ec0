/*
 * Holds the main window as a weak reference in a function-local static, so lock() gives null once
 * the window is destroyed.
 */
#include "core/AppWindow.h"

#include "ui/Window.h"

namespace korvane {

namespace {
std::weak_ptr<ui::Window>& appWindow() {
    static std::weak_ptr<ui::Window> window;
    return window;
}
}  // namespace

std::shared_ptr<ui::Window> getAppWindow() { return appWindow().lock(); }

void setAppWindow(const std::shared_ptr<ui::Window>& window) { appWindow() = window; }

}  // namespace korvane
