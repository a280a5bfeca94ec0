#pragma once
#include <memory>

#include "HostOptions.h"

namespace korvane {
class IdlingWindow;
}
namespace ui {
class ViewController;
}

// The screen side of the host program: what runs once the home folder and the device facts
// are set.

// Hands the application's owner-counted switches (the network activity indicator, the idle
// timer) to ui::Application. Any thread may flip them; the application hears on the main thread.
void connectApplicationSwitches();

// What the screen shows until the application's start-up builds its own: the main window (an
// idle-detecting one over the whole screen) with an empty root controller, shown.
struct StartScreen {
    std::shared_ptr<korvane::IdlingWindow> window;
    std::shared_ptr<ui::ViewController> root;
};
StartScreen makeStartScreen();

// Runs the interface: in a window when there is a display (and --headless was not given),
// else headless, saying why. With --snapshot it writes the screen after start-up and returns;
// with --open the file is handed over as a document. Returns the exit code.
int runUserInterface(const HostOptions& options);
