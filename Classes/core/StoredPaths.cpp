/*
 * Compares and moves stored paths component by component. Each path is split into names without
 * the root marker, and the base's names must match the path's leading names, ignoring case. Moving
 * replaces those leading names with the new base and keeps the rest.
 */
#include "core/StoredPaths.h"

#include <vector>

#include "fnd/Strings.h"

namespace korvane {

namespace {

// Components without the leading "/" and without a trailing "/" marker.
std::vector<std::string> namesOf(std::string_view path) {
    std::vector<std::string> names;
    for (auto& c : fnd::pathComponents(path))
        if (c != "/") names.push_back(std::move(c));
    return names;
}

bool leadingNamesMatch(const std::vector<std::string>& path, const std::vector<std::string>& base) {
    // An empty base list, as from "" or "/", matches nothing, and a path with fewer names than the
    // base cannot lie within it.
    if (base.empty() || path.size() < base.size()) return false;
    for (size_t i = 0; i < base.size(); ++i)
        if (!fnd::equalsIgnoringCase(path[i], base[i])) return false;
    return true;
}

}  // namespace

bool storedPathIsWithin(std::string_view path, std::string_view base) {
    return leadingNamesMatch(namesOf(path), namesOf(base));
}

std::optional<std::string> repointStoredPath(std::string_view path, std::string_view from, std::string_view to) {
    const auto names = namesOf(path);
    const auto base = namesOf(from);
    if (!leadingNamesMatch(names, base)) return std::nullopt;
    std::string out(to);
    // Example: "/Comics/Sub/a.cbz" moved from "/comics" to "/Library" gives "/Library/Sub/a.cbz",
    // with "Sub" keeping its case.
    for (size_t i = base.size(); i < names.size(); ++i) out = fnd::appendingPathComponent(out, names[i]);
    return out;
}

bool isSafeStoredPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return false;
    // Only whole components equal to "." or ".." are refused, so a name such as "..a" passes.
    for (const auto& name : namesOf(path))
        if (name == "." || name == "..") return false;
    return true;
}

}  // namespace korvane
