#include "reader/PathElement.h"

#include <algorithm>

#include "fnd/Strings.h"

namespace korvane {

PathElement::PathElement(std::string path) : path_(std::move(path)) {
    dir_ = fnd::deletingLastPathComponent(path_);
    const std::string last = fnd::lastPathComponent(path_);
    ext_ = fnd::pathExtension(last);
    basename_ = fnd::deletingPathExtension(last);
}

int PathElement::compare(const PathElement& other) const {
    if (int c = fnd::localizedCaseInsensitiveCompare(dir_, other.dir_)) return c;
    if (int c = fnd::localizedCaseInsensitiveCompare(basename_, other.basename_)) return c;
    return fnd::localizedCaseInsensitiveCompare(ext_, other.ext_);
}

std::vector<std::string> PathElement::sortPathArray(const std::vector<std::string>& paths) {
    std::vector<PathElement> elements(paths.begin(), paths.end());
    std::stable_sort(elements.begin(), elements.end(),
                     [](const PathElement& a, const PathElement& b) { return a.compare(b) < 0; });
    std::vector<std::string> sorted;
    sorted.reserve(elements.size());
    for (const PathElement& e : elements) sorted.push_back(e.path());
    return sorted;
}

}  // namespace korvane
