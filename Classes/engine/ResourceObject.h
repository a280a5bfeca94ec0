#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fnd/Date.h"

namespace korvane {

// One entry of the resource cache: a cached object and the facts of the file it was made from.
// The entry stays valid while the file at the asked path is the same file (same device and
// inode, so two different files never share an entry even when their keys match) with the same
// modification date and size.
class ResourceObject {
public:
    // An entry holding the facts of the file at path now, and no object yet; nothing when the
    // file's attributes cannot be read. Taken before the object is made, so a file that changes
    // while it is read leaves an entry that no longer matches.
    static std::optional<ResourceObject> forFile(const std::string& path);

    bool isValidForFile(const std::string& path) const;

    fnd::Date fileDate() const { return fileDate_; }
    std::uint64_t fileSize() const { return fileSize_; }
    const std::shared_ptr<void>& cachedObject() const { return cachedObject_; }
    void setCachedObject(std::shared_ptr<void> object) { cachedObject_ = std::move(object); }

private:
    struct Facts {
        fnd::Date date;
        std::uint64_t size = 0;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    static std::optional<Facts> factsOf(const std::string& path);

    fnd::Date fileDate_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::shared_ptr<void> cachedObject_;
};

}  // namespace korvane
