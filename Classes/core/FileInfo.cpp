#include "core/FileInfo.h"

#include "core/PathUtils.h"

namespace korvane {

FileInfo::FileInfo(std::string path) : path_(std::move(path)) {
    name_ = getTitleFromPath(path_);
    numPages_ = countPagesOfDocument(path_);
}

int FileInfo::countPagesOfDocument(const std::string&) {
    // Counting needs the archive page sources and the PDF document model; until they are wired
    // in every document reports 0, which readers treat as "unknown".
    return 0;
}

}  // namespace korvane
