/*
 * Builds CloudMetadata records from the service's reply objects and round-trips them through an
 * archive dictionary whose key names differ from the service's. The service constructor and decode
 * both walk "contents" recursively, carrying a depth counter so nesting stops at
 * kMaxContentsDepth. encodeWithCoder writes exactly the archive keys that decode reads back. Dates
 * come through a per-thread formatter on the service side and as date values in the archive.
 */
#include "online/Cloud/CloudMetadata.h"

#include "online/Cloud/CloudValues.h"

namespace korvane {

namespace {

// Returns a pointer into the dictionary, or null when the key is absent; it stays valid only while
// d is unchanged.
const fnd::Value* valueFor(const fnd::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

// A missing key gives false; otherwise the result is whatever the value's toBool gives.
bool boolFor(const fnd::Dictionary& d, const char* key) {
    const fnd::Value* v = valueFor(d, key);
    return v && v->toBool();
}

}  // namespace

// thread_local gives each thread its own formatter, made on that thread's first call, so parsing
// "modified" on several threads never shares formatter state.
CloudDateFormatter& CloudMetadata::dateFormatter() {
    thread_local CloudDateFormatter formatter;
    return formatter;
}

// Top-level records start at depth 0.
CloudMetadata::CloudMetadata(const fnd::Dictionary& dictionary) : CloudMetadata(dictionary, 0) {}

// depth is this record's nesting level below the top record; each child is built with depth + 1.
CloudMetadata::CloudMetadata(const fnd::Dictionary& d, int depth)
    : thumbnailExists_(boolFor(d, "thumb_exists")),
      totalBytes_(cloudIntegerFor(d, "bytes")),
      path_(cloudStringFor(d, "path")),
      isDirectory_(boolFor(d, "is_dir")),
      hash_(cloudStringFor(d, "hash")),
      humanReadableSize_(cloudStringFor(d, "size")),
      root_(cloudStringFor(d, "root")),
      icon_(cloudStringFor(d, "icon")),
      revision_(cloudIntegerFor(d, "revision")),
      isDeleted_(boolFor(d, "is_deleted")) {
    // An absent "modified" leaves lastModifiedDate_ unset; otherwise the formatter's result is
    // stored directly.
    if (auto modified = cloudStringFor(d, "modified")) lastModifiedDate_ = dateFormatter().dateFromString(*modified);
    // A "contents" value that is not an array is treated like an absent one, so contents_ stays
    // nullopt.
    if (const fnd::Value* contents = valueFor(d, "contents"); contents && contents->array()) {
        // The vector is emplaced before the depth check, so a folder at the limit still has
        // contents, only empty. For example, a record at depth 32 with ten entries ends with an
        // empty vector, not nullopt.
        contents_.emplace();
        if (depth < kMaxContentsDepth) {
            contents_->reserve(contents->array()->size());
            // Entries that are not objects are skipped, so the result can hold fewer entries than
            // the array.
            for (const auto& entry : *contents->array())
                if (const fnd::Dictionary* child = entry.dictionary()) contents_->push_back(CloudMetadata(*child, depth + 1));
        }
    }
}

// Optional fields that are nil are left out, so decode leaves them nil; the flags and counters are
// always written.
void CloudMetadata::encodeWithCoder(fnd::Dictionary& coder) const {
    coder["thumbnailExists"] = thumbnailExists_;
    coder["totalBytes"] = totalBytes_;
    if (lastModifiedDate_) coder["lastModifiedDate"] = *lastModifiedDate_;
    if (path_) coder["path"] = *path_;
    coder["isDirectory"] = isDirectory_;
    // An empty folder still writes an empty array, so decode restores an empty vector rather than
    // nil.
    if (contents_) {
        fnd::Array entries;
        entries.reserve(contents_->size());
        for (const auto& entry : *contents_) {
            fnd::Dictionary child;
            entry.encodeWithCoder(child);
            entries.emplace_back(std::move(child));
        }
        coder["contents"] = std::move(entries);
    }
    if (hash_) coder["hash"] = *hash_;
    if (humanReadableSize_) coder["humanReadableSize"] = *humanReadableSize_;
    if (root_) coder["root"] = *root_;
    if (icon_) coder["icon"] = *icon_;
    coder["revision"] = revision_;
    coder["isDeleted"] = isDeleted_;
}

// The public entry point starts decoding at depth 0.
CloudMetadata CloudMetadata::initWithCoder(const fnd::Dictionary& coder) { return decode(coder, 0); }

// Mirrors the service constructor with the archive key names. Each field is read on its own, so a
// partial archive still decodes and leaves the missing fields at their defaults.
CloudMetadata CloudMetadata::decode(const fnd::Dictionary& c, int depth) {
    CloudMetadata m;
    m.thumbnailExists_ = boolFor(c, "thumbnailExists");
    m.totalBytes_ = cloudIntegerFor(c, "totalBytes");
    // Only a value that holds a date is taken; a string under this key is ignored.
    if (const fnd::Value* date = valueFor(c, "lastModifiedDate"); date && date->date()) m.lastModifiedDate_ = *date->date();
    m.path_ = cloudStringFor(c, "path");
    m.isDirectory_ = boolFor(c, "isDirectory");
    // Follows the same depth rule as the service parsing: past kMaxContentsDepth, contents exist
    // but stay empty.
    if (const fnd::Value* contents = valueFor(c, "contents"); contents && contents->array()) {
        m.contents_.emplace();
        if (depth < kMaxContentsDepth)
            for (const auto& entry : *contents->array())
                if (const fnd::Dictionary* child = entry.dictionary()) m.contents_->push_back(decode(*child, depth + 1));
    }
    m.hash_ = cloudStringFor(c, "hash");
    m.humanReadableSize_ = cloudStringFor(c, "humanReadableSize");
    m.root_ = cloudStringFor(c, "root");
    m.icon_ = cloudStringFor(c, "icon");
    m.revision_ = cloudIntegerFor(c, "revision");
    m.isDeleted_ = boolFor(c, "isDeleted");
    return m;
}

// Comparing contents_ as an optional vector recurses into this operator for each entry, and nil
// contents is unequal to empty contents.
bool CloudMetadata::operator==(const CloudMetadata& o) const {
    return thumbnailExists_ == o.thumbnailExists_ && totalBytes_ == o.totalBytes_ &&
           lastModifiedDate_ == o.lastModifiedDate_ && path_ == o.path_ && isDirectory_ == o.isDirectory_ &&
           contents_ == o.contents_ && hash_ == o.hash_ && humanReadableSize_ == o.humanReadableSize_ &&
           root_ == o.root_ && icon_ == o.icon_ && revision_ == o.revision_ && isDeleted_ == o.isDeleted_;
}

}  // namespace korvane
