#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Date.h"
#include "fnd/Value.h"
#include "online/Cloud/CloudDateFormatter.h"

namespace korvane {

// One file or folder as the Cloud service describes it, with a folder's entries.
class CloudMetadata {
public:
    // Entries nested deeper than this below the record are left out (a listing is one level).
    static constexpr int kMaxContentsDepth = 32;

    CloudMetadata() = default;
    // From the service's object: "thumb_exists", "bytes", "modified" (a date as
    // CloudDateFormatter reads it), "path", "is_dir", "contents" (objects), "hash", "size",
    // "root", "icon", "revision", "is_deleted". Missing keys, and values of the wrong kind, give
    // NO, 0 or nil; an unreadable date gives nil.
    explicit CloudMetadata(const fnd::Dictionary& dictionary);

    // This thread's formatter for "modified", made on first use.
    static CloudDateFormatter& dateFormatter();

    // Archive form: "thumbnailExists", "totalBytes", "lastModifiedDate" (a date), "path",
    // "isDirectory", "contents" (an array of the entries' archive forms), "hash",
    // "humanReadableSize", "root", "icon", "revision", "isDeleted"; nil fields are left out.
    void encodeWithCoder(fnd::Dictionary& coder) const;
    static CloudMetadata initWithCoder(const fnd::Dictionary& coder);

    bool thumbnailExists() const { return thumbnailExists_; }
    std::int64_t totalBytes() const { return totalBytes_; }
    const std::optional<fnd::Date>& lastModifiedDate() const { return lastModifiedDate_; }
    const std::optional<std::string>& path() const { return path_; }
    bool isDirectory() const { return isDirectory_; }
    // nil when the reply had no "contents"; empty for an empty folder.
    const std::optional<std::vector<CloudMetadata>>& contents() const { return contents_; }
    const std::optional<std::string>& hash() const { return hash_; }
    const std::optional<std::string>& humanReadableSize() const { return humanReadableSize_; }
    const std::optional<std::string>& root() const { return root_; }
    const std::optional<std::string>& icon() const { return icon_; }
    std::int64_t revision() const { return revision_; }
    bool isDeleted() const { return isDeleted_; }

    // Keeps only the entries for which keep() is true (the client drops entries that do not lie
    // directly inside the folder).
    template <class Pred>
    void filterContents(Pred keep) {
        if (!contents_) return;
        std::vector<CloudMetadata> kept;
        for (auto& entry : *contents_)
            if (keep(entry)) kept.push_back(std::move(entry));
        contents_ = std::move(kept);
    }

    bool operator==(const CloudMetadata& other) const;

private:
    CloudMetadata(const fnd::Dictionary& dictionary, int depth);
    static CloudMetadata decode(const fnd::Dictionary& coder, int depth);

    bool thumbnailExists_ = false;
    std::int64_t totalBytes_ = 0;
    std::optional<fnd::Date> lastModifiedDate_;
    std::optional<std::string> path_;
    bool isDirectory_ = false;
    std::optional<std::vector<CloudMetadata>> contents_;
    std::optional<std::string> hash_;
    std::optional<std::string> humanReadableSize_;
    std::optional<std::string> root_;
    std::optional<std::string> icon_;
    std::int64_t revision_ = 0;
    bool isDeleted_ = false;
};

}  // namespace korvane
