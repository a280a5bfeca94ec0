#include "core/FileInfo.h"

#include "core/PathUtils.h"
#include "engine/OpenedBook.h"

namespace korvane {

FileInfo::FileInfo(std::string path) : path_(std::move(path)) {
    name_ = getTitleFromPath(path_);
    numPages_ = countPagesOfDocument(path_);
}

FileInfo::FileInfo(std::string path, int numPages) : path_(std::move(path)), numPages_(numPages) {
    name_ = getTitleFromPath(path_);
}

int FileInfo::countPagesOfDocument(const std::string& path) {
    // The book open in the reader has counted them already.
    if (auto book = OpenedBook::current(path)) return book->numberOfPages();
    return OpenedBook::read(path)->numberOfPages();
}

}  // namespace korvane
