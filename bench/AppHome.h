// A fresh home for a benchmark that drives the app's own code: a folder of its own under /tmp
// holding Documents and Library/Caches, the app's global paths set to it and its settings at
// their defaults. The benchmark removes the folder when it is done. And the app's window, for
// the benchmarks that present the reader.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/AppWindow.h"
#include "core/IdlingWindow.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace kvbench {

inline std::string makeAppHome(const std::string& name) {
    std::string pattern = "/tmp/kvbench-" + name + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (!made) {
        std::perror("kvbench: mkdtemp");
        std::abort();
    }
    const std::string home = made;
    fnd::setHomeDirectory(home);
    std::filesystem::create_directories(home + "/Documents");
    std::filesystem::create_directories(home + "/Library/Caches");
    korvane::initGlobalPaths();
    fnd::UserDefaults::standard().resetForTesting();
    korvane::Preferences::reloadDefaultValues();
    return home;
}

// The application's window as in use, shown with no status bar and an empty screen at its root
// to present the reader over. It detects idleness, so the open book's cache generator waits
// while the user is active (the interval starts now).
inline void showAppWindow(std::shared_ptr<korvane::IdlingWindow>& window, std::shared_ptr<ui::ViewController>& owner) {
    ui::Application::shared().setStatusBarHidden(true);
    window = std::make_shared<korvane::IdlingWindow>(ui::Screen::mainScreen().bounds());
    window->setIdleTimeInterval(korvane::KorvaneAppDelegate::kWindowIdleInterval);
    korvane::setAppWindow(window);
    window->makeKeyAndVisible();
    owner = std::make_shared<ui::ViewController>();
    window->setRootViewController(owner.get());
}

inline void takeDownAppWindow(std::shared_ptr<korvane::IdlingWindow>& window,
                              std::shared_ptr<ui::ViewController>& owner) {
    window->setRootViewController(nullptr);
    owner.reset();
    korvane::setAppWindow(nullptr);
    window.reset();
}

}  // namespace kvbench
