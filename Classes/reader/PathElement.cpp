/*
 * Splits a path once, on construction, into folder, name and extension. It orders paths by
 * comparing those three parts in turn. sortPathArray wraps each path, sorts the wrapped paths and
 * returns the plain paths in the new order.
 */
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
    // Numbers by value, as the library lists the books, so the next file is the next one shown.
    if (int c = fnd::localizedNumericCompare(dir_, other.dir_)) return c;
    // The folder decides first, so all files of one folder sort together. The extension only
    // settles a tie of equal folder and name.
    if (int c = fnd::localizedNumericCompare(basename_, other.basename_)) return c;
    return fnd::localizedNumericCompare(ext_, other.ext_);
}

std::vector<std::string> PathElement::sortPathArray(const std::vector<std::string>& paths) {
    std::vector<PathElement> elements(paths.begin(), paths.end());
    // The comparator counts only a negative compare as less, as a strict weak order needs.
    // stable_sort keeps entries that compare equal in their input order.
    std::stable_sort(elements.begin(), elements.end(),
                     [](const PathElement& a, const PathElement& b) { return a.compare(b) < 0; });
    std::vector<std::string> sorted;
    sorted.reserve(elements.size());
    for (const PathElement& e : elements) sorted.push_back(e.path());
    return sorted;
}

}  // namespace korvane
