#pragma once
#include <memory>

#include "HostOptions.h"

// The screen side of the host program: what runs once the home folder and the device facts
// are set.

// Hands the application's owner-counted switches (the network activity indicator, the idle
// timer) to ui::Application. Any thread may flip them; the application hears on the main thread.
void connectApplicationSwitches();

// Runs the application (KorvaneAppDelegate, made with its main interface file) in a window when
// there is a display (and --headless was not given), else headless, saying why. With --snapshot
// it writes the screen after start-up and returns; with --quit-after-first-frame it returns once
// the first frame is drawn (shown in the window) and "korvane: first frame" is on standard output;
// with --open the file is handed over as a document, which launches the application with it, and
// the screen written or the first frame is the first that shows the book's page (headless, the
// page is waited for 30 seconds at most).
// Returns the exit code.
int runUserInterface(const HostOptions& options);
