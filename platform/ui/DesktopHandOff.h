#pragma once
#include <functional>
#include <string>
#include <vector>

namespace ui {

// Hand-offs to the desktop's own programs, the stand-in for leaving the application for
// another one. The programs run through fnd::spawnProcess: the URL or file path is one argument
// that no shell reads. Each call returns false (and runs nothing) when it refuses its input;
// otherwise `done` hears on this thread's run loop how it went.
inline constexpr const char* kOpenProgram = "xdg-open";
inline constexpr const char* kMailProgram = "xdg-email";

enum class HandOffResult {
    HandedOver,  // the program took it
    NoProgram,   // no program to take it (the mail program's exit 3, or the program is missing)
    Failed,
};

// http, https and mailto URLs, without spaces or control characters.
bool isHandOffURL(const std::string& url);
// http and https go to kOpenProgram, mailto to kMailProgram.
bool openURLOnDesktop(const std::string& url, std::function<void(HandOffResult)> done = {});
// An absolute path of an existing regular file, to kOpenProgram.
bool openFileOnDesktop(const std::string& path, std::function<void(HandOffResult)> done = {});
// Runs kMailProgram with the arguments. When no mail program is set up the user is told so in
// an alert before `done` hears NoProgram.
bool runMailProgram(const std::vector<std::string>& arguments, std::function<void(HandOffResult)> done = {});

}  // namespace ui
