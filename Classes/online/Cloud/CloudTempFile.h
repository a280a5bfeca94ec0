#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Error.h"

namespace korvane {

// A new empty file in the app's private temporary folder, named by the current time in
// milliseconds since 2001-01-01 ("%.0f") plus the suffix; when two transfers start in the same
// millisecond the later one gets "-1", "-2", ... before the suffix, so no two share a file.
// Created exclusively with mode 0600 and opened for writing; the caller closes the descriptor.
struct CloudTempFile {
    std::string path;
    int fileDescriptor = -1;
};
std::optional<CloudTempFile> createCloudTempFile(std::string_view suffix, fnd::Error* error = nullptr);

}  // namespace korvane
