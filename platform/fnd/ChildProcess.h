#pragma once
#include <functional>
#include <string>
#include <vector>

#include "fnd/Error.h"

namespace fnd {

// Starts a program (looked up on PATH when the name has no slash) with the given arguments, each
// handed to it exactly as it is: no shell reads them, so spaces, quotes, ";" or "$()" in a file
// name stay part of that one argument. Standard input is /dev/null; output goes where ours goes.
// The child's exit is reported on the calling thread's run loop with its exit code (128 + the
// signal number when a signal ended it); the child never lingers as a zombie. Returns false with
// *error when the program could not be started.
bool spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                  std::function<void(int status)> onExit = {}, Error* error = nullptr);

// Whether PATH has an executable of that name (or the path, when it has a slash, is one).
bool programExists(const std::string& program);

}  // namespace fnd
