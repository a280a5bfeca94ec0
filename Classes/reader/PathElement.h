#pragma once
#include <string>
#include <vector>

namespace korvane {

// A path split into folder, name and extension, for the order a reader expects of a folder's
// files: by folder, then by name, then by extension, each by the current locale's collation
// ignoring case with numbers by value ("Vol 2" before "Vol 10"), as the library lists them.
class PathElement {
public:
    explicit PathElement(std::string path);

    const std::string& path() const { return path_; }
    // The path without its last component; "" for a bare name.
    const std::string& dir() const { return dir_; }
    // The last component without its extension.
    const std::string& basename() const { return basename_; }
    // What follows the last dot of the last component; "" when there is none.
    const std::string& ext() const { return ext_; }

    // -1, 0 or 1.
    int compare(const PathElement& other) const;
    // The same paths in that order (entries that compare equal stay as they were).
    static std::vector<std::string> sortPathArray(const std::vector<std::string>& paths);

private:
    std::string path_, dir_, basename_, ext_;
};

}  // namespace korvane
