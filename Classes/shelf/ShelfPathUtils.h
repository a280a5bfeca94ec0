#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class ContentInfo;

// Path comparisons of the shelf screens. The file systems here tell "Comics" from "comics", so
// two paths are the same only when they are equal byte for byte (a trailing "/" aside).

// Equal byte for byte once trailing slashes are set aside ("/a/" is "/a"; "/" stays "/").
bool isSamePath(std::string_view a, std::string_view b);
// The folder that holds the item ("/a/b.pdf" -> "/a").
std::string parentFolderOfPath(std::string_view path);
// The index of the entry with that path: an exact match first; failing that, an entry whose
// path differs only in case, when exactly one does; else -1 (also for an empty path).
// The library path of a path relative to Documents as the other screens hand them over ("" is
// Documents itself); nothing when it would lead outside Documents ("..", or no leading "/").
std::optional<std::string> libraryPathFromRelative(std::string_view relativePath);
int indexOfEntryWithPath(const std::vector<std::shared_ptr<ContentInfo>>& entries, std::string_view path);

}  // namespace korvane
