/*
 * Stamps a cache entry with a file's modification time, size, device and inode from stat, and
 * later compares a fresh stat of a path against those stamps. A stat failure gives no entry, and a
 * failed validity check.
 */
#include "engine/ResourceObject.h"

#include <sys/stat.h>

namespace korvane {

std::optional<ResourceObject::Facts> ResourceObject::factsOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    Facts f;
    // Seconds plus nanoseconds as one fractional value, so two writes within the same second can
    // still give different dates.
    f.date = fnd::Date::fromUnix(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.device = static_cast<std::uint64_t>(st.st_dev);
    f.inode = static_cast<std::uint64_t>(st.st_ino);
    return f;
}

std::optional<ResourceObject> ResourceObject::forFile(const std::string& path) {
    auto facts = factsOf(path);
    if (!facts) return std::nullopt;
    ResourceObject r;
    r.fileDate_ = facts->date;
    r.fileSize_ = facts->size;
    r.device_ = facts->device;
    r.inode_ = facts->inode;
    return r;
}

bool ResourceObject::isValidForFile(const std::string& path) const {
    auto facts = factsOf(path);
    return facts && facts->date == fileDate_ && facts->size == fileSize_ && facts->device == device_ &&
           facts->inode == inode_;
}

}  // namespace korvane
