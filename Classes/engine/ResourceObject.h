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
    // The object; null once an object only shared has been let go by all its holders.
    std::shared_ptr<void> cachedObject() const { return kept_ ? kept_ : shared_.lock(); }
    // Kept: the entry holds the object.
    void setCachedObject(std::shared_ptr<void> object) {
        kept_ = std::move(object);
        shared_.reset();
    }
    // Only shared: the entry finds the object while someone else holds it, and holds it not.
    void setSharedObject(const std::shared_ptr<void>& object) {
        kept_.reset();
        shared_ = object;
    }
    bool isKept() const { return kept_ != nullptr; }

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
    std::shared_ptr<void> kept_;
    std::weak_ptr<void> shared_;
};

}  // namespace korvane
