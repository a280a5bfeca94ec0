/*
 * Decides which archive entry names are pages and hands page order entirely to the library's
 * localized case-insensitive comparison.
 */
#include "engine/ArchivePageNames.h"

#include "core/PathUtils.h"
#include "fnd/Strings.h"

namespace korvane {

bool isArchivePageName(std::string_view name) {
    if (name.empty()) return false;
    // Any byte 0x80 or above rejects the name.
    for (unsigned char c : name)
        if (c >= 0x80) return false;
    if (!isImageFile(fnd::pathExtension(name))) return false;
    std::string last = fnd::lastPathComponent(name);
    return !last.empty() && last[0] != '.';
}

int compareArchivePageNames(std::string_view a, std::string_view b) {
    return fnd::localizedCaseInsensitiveCompare(a, b);
}

}  // namespace korvane
