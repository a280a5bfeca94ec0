#pragma once
#include <optional>
#include <string>

#include "fnd/Value.h"
#include "online/Cloud/CloudMetadata.h"

namespace korvane {

// The stored form of a Cloud listing: one dictionary per record ("thumbnailExists",
// "totalBytes", "lastModifiedDate" as text, "path", "isDirectory", "contents" with one such
// dictionary per entry, "hash", "humanReadableSize", "root", "icon", "revision", "isDeleted"),
// kept as a binary property list.
class CloudMetadataRecord {
public:
    // The record, its entries made the same way; "contents" is always there (empty for a file).
    static fnd::Dictionary dict(const CloudMetadata& metadata);
    // Every field from such a dictionary; missing keys or values of the wrong kind give zero
    // values and nil.
    static CloudMetadata loadDictionary(const fnd::Dictionary& dictionary);
    // nullopt when the file is missing or is not such a property list.
    static std::optional<CloudMetadata> initWithFile(const std::string& path);
    // Creates the parent folder when missing and writes the file whole and atomically; false
    // (nothing written) when the record cannot be serialised or written.
    static bool writeToFile(const CloudMetadata& metadata, const std::string& path);

    // The text form of a date: seconds since 2001 with enough digits to read back exactly.
    static std::string dateText(fnd::Date date);
    static std::optional<fnd::Date> dateFromText(std::string_view text);
};

}  // namespace korvane
