/*
 * Normalizes and compares Cloud paths, and checks them before they are mapped to local files.
 * isConfinedCloudPath is the first test in both localPathForCloudPath and isDirectChildCloudPath.
 * normalizedCloudPath gives the form used by both the equality test and the child test.
 */
#include "online/Cloud/CloudPathUtils.h"

#include "fnd/Strings.h"

namespace korvane {

// The root becomes empty, so the prefix test in isDirectChildCloudPath works for it: parent "" and
// child "/a" have '/' at index 0.
std::string normalizedCloudPath(std::string_view path) {
    if (path == "/") return {};
    return fnd::normalizeNFC(fnd::toLower(path));
}

bool isEqualToCloudPath(std::string_view path, std::string_view other) {
    return normalizedCloudPath(path) == normalizedCloudPath(other);
}

bool isConfinedCloudPath(std::string_view path) {
    // The path is split after its leading "/". Empty components, as from "//", pass; only "." and
    // ".." are rejected.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return false;
    for (const auto& component : fnd::split(path.substr(1), "/"))
        if (component == "." || component == "..") return false;
    return true;
}

std::optional<std::string> localPathForCloudPath(std::string_view baseDirectory, std::string_view cloudPath) {
    if (!isConfinedCloudPath(cloudPath)) return std::nullopt;
    // Trailing slashes are stripped from the base, but a lone "/" is kept.
    std::string base(baseDirectory);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string rest(cloudPath);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    // A cloud path made only of slashes maps to the base itself.
    if (rest.empty()) return base;
    // The cloud path keeps its leading "/". For example, "/data/" and "/a/b/" give "/data/a/b",
    // while the base "/" gives "/a/b" rather than "//a/b".
    return base == "/" ? rest : base + rest;
}

bool isDirectChildCloudPath(std::string_view folder, std::string_view entry) {
    if (!isConfinedCloudPath(entry)) return false;
    std::string parent = normalizedCloudPath(folder);
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    std::string child = normalizedCloudPath(entry);
    // The child must be longer than the parent plus a separator, start with the parent, and have
    // '/' just after it. For example, folder "/A" and entry "/a/b" give parent "/a", child "/a/b"
    // and name "b"; "/a/b/c" passes here but fails on the next check.
    if (child.size() <= parent.size() + 1 || child.compare(0, parent.size(), parent) != 0 || child[parent.size()] != '/')
        return false;
    std::string_view name = std::string_view(child).substr(parent.size() + 1);
    return name.find('/') == std::string_view::npos;
}

}  // namespace korvane
