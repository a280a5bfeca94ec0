#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Paths kept in the recents list and the bookmark tree are relative to Documents and begin with
// "/". They come back from files on disk, so they are checked before they name a file.

// True when `path` is `base` or lies below it, comparing whole components ignoring case:
// "/Comics" holds "/comics/a.cbz" but not "/Comics2/a.cbz". An empty base or "/" holds nothing,
// so a stray empty path never matches the whole library.
bool storedPathIsWithin(std::string_view path, std::string_view base);

// The path moved from `from` to `to`: `to` followed by the rest of the path below `from`, in its
// own letter case. nullopt when the path does not lie within `from`.
std::optional<std::string> repointStoredPath(std::string_view path, std::string_view from, std::string_view to);

// A path that may name something under Documents or the information folders: begins with "/",
// holds no NUL, and has no "." or ".." component that could step outside.
bool isSafeStoredPath(std::string_view path);

}  // namespace korvane
