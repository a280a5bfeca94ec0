#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Error.h"

namespace host {

// "file://" and the absolute path, with the bytes a URL may not carry percent-escaped.
std::string fileURLForPath(const std::string& path);

// Hands a file to the application the way another application's "Open In" does: the file is
// copied into <home>/Documents/Inbox (under its own name, or "name-1.ext", "name-2.ext", ... when
// that is taken; the original is left alone), then its file URL goes the application's
// open-URL way (launching it when it has not launched). Returns the copy's path, or nullopt with
// *error when the file cannot be read or copied. Folders are refused.
std::optional<std::string> handOverDocument(const std::string& path, fnd::Error* error = nullptr,
                                            const std::string& sourceApplication = "");

// True for the hidden name a hand-over copies under until the copy is whole: what a hand-over
// cut short by a kill leaves in the inbox.
bool isUnfinishedHandOverName(std::string_view name);

}  // namespace host
