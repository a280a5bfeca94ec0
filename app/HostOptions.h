#pragma once
#include <optional>
#include <string>
#include <vector>

// Options of the host program: they belong to the device stand-in, not to the application.
struct HostOptions {
    std::string home;             // the app's home folder
    std::string device = "phone";  // phone | tablet
    double scale = 1.0;            // 1 | 2
    bool headless = false;
    std::string snapshot;          // write the screen after start-up and quit
    bool quitAfterFirstFrame = false;  // quit once the first frame is drawn, saying so on stdout
    std::string openFile;          // hand a document over at start
    bool ftp = false;              // run the FTP server with the stored settings until interrupted
    bool ftpPassword = false;      // ask for the FTP password on the terminal and store it
    bool help = false;
};

// Parses argv; returns an error text for bad options.
std::optional<std::string> parseHostOptions(const std::vector<std::string>& args, HostOptions& out);
std::string defaultHomeFolder();
const char* hostUsage();

// The C library's allocation settings the app runs with. Benchmarks that run a part of the app
// as the app does take them too.
void applyHostMallocSettings();
