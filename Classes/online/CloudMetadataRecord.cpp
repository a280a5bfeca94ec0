/*
 * Converts metadata between the coder's archive dictionary and a record form that holds
 * lastModifiedDate as text, and stores records as binary property lists. dict encodes, then
 * rewrites the date to text and each contents array down the tree; loadDictionary reverses that
 * before decoding, and initWithFile and writeToFile wrap the two around a file.
 */
#include "online/CloudMetadataRecord.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// The archive form differs only in the date (a date value there) and in leaving out "contents"
// for a record without entries.
fnd::Dictionary toRecord(fnd::Dictionary archive) {
    // A lastModifiedDate that is not a date value is dropped rather than kept in the wrong form.
    if (auto it = archive.find("lastModifiedDate"); it != archive.end()) {
        if (const fnd::Date* date = it->second.date())
            it->second = CloudMetadataRecord::dateText(*date);
        else
            archive.erase(it);
    }
    fnd::Array entries;
    if (auto it = archive.find("contents"); it != archive.end() && it->second.array()) {
        for (const fnd::Value& entry : *it->second.array())
            if (const fnd::Dictionary* d = entry.dictionary()) entries.emplace_back(toRecord(*d));
    }
    // Set even when absent or not an array, so every level of the record has a contents array,
    // empty when there are no entries.
    archive["contents"] = std::move(entries);
    return archive;
}

fnd::Dictionary toArchive(const fnd::Dictionary& record, int depth) {
    fnd::Dictionary archive = record;
    // Erased first, so text that does not parse leaves no lastModifiedDate at all.
    archive.erase("lastModifiedDate");
    if (auto it = record.find("lastModifiedDate"); it != record.end()) {
        if (const std::string* text = it->second.string())
            if (auto date = CloudMetadataRecord::dateFromText(*text)) archive["lastModifiedDate"] = *date;
    }
    if (auto it = archive.find("contents"); it != archive.end()) {
        fnd::Array entries;
        // Entries are converted only while depth is below kMaxContentsDepth; at that depth
        // contents becomes an empty array, which bounds the recursion on a deeply nested record.
        // Entries that are not dictionaries are dropped at every level.
        if (const fnd::Array* items = it->second.array(); items && depth < CloudMetadata::kMaxContentsDepth)
            for (const fnd::Value& entry : *items)
                if (const fnd::Dictionary* d = entry.dictionary()) entries.emplace_back(toArchive(*d, depth + 1));
        it->second = std::move(entries);
    }
    return archive;
}

}  // namespace

std::string CloudMetadataRecord::dateText(fnd::Date date) {
    // Seventeen significant digits reproduce a double exactly, so dateFromText gives back the same
    // instant.
    return fnd::format("%.17g", date.timeIntervalSinceReferenceDate());
}

std::optional<fnd::Date> CloudMetadataRecord::dateFromText(std::string_view text) {
    std::string s(text);
    if (s.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double seconds = std::strtod(s.c_str(), &end);
    // The whole text must be consumed, so "12.5x" is refused; an ERANGE overflow and "inf" or
    // "nan" are refused too.
    if (end != s.c_str() + s.size() || errno != 0 || !std::isfinite(seconds)) return std::nullopt;
    return fnd::Date(seconds);
}

fnd::Dictionary CloudMetadataRecord::dict(const CloudMetadata& metadata) {
    fnd::Dictionary archive;
    metadata.encodeWithCoder(archive);
    return toRecord(std::move(archive));
}

CloudMetadata CloudMetadataRecord::loadDictionary(const fnd::Dictionary& dictionary) {
    return CloudMetadata::initWithCoder(toArchive(dictionary, 0));
}

std::optional<CloudMetadata> CloudMetadataRecord::initWithFile(const std::string& path) {
    if (!fnd::fileExists(path)) return std::nullopt;
    auto value = fnd::readPropertyListFile(path);
    if (!value || !value->dictionary()) return std::nullopt;
    return loadDictionary(*value->dictionary());
}

bool CloudMetadataRecord::writeToFile(const CloudMetadata& metadata, const std::string& path) {
    fnd::Error error;
    fnd::Data data = fnd::serializePropertyList(fnd::Value(dict(metadata)), fnd::PlistFormat::Binary, &error);
    if (data.empty()) {
        fnd::logf("CloudMetadata#writeToFile Error serializing %s", path.c_str());
        return false;
    }
    const std::string folder = fnd::deletingLastPathComponent(path);
    // The parent folder is made when missing; the atomic write leaves any earlier file whole if
    // writing fails.
    if (!fnd::fileExists(folder) && !fnd::createDirectory(folder, true, &error)) return false;
    return fnd::writeFileAtomically(path, data, &error);
}

}  // namespace korvane
