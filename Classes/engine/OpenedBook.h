#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/PDFData.h"
#include "engine/RarPageArchive.h"
#include "engine/ResourceObject.h"
#include "engine/ZipPageArchive.h"

namespace korvane {

// What one open of a book reads once for everything that follows: its type, its page count, a
// PDF's password state and an archive's page listing, with the facts of the file they were read
// from, and a PDF's named destinations once they are first asked for. While its owner (the
// reader) keeps it, it is registered under its path, so the page loads, preloads, cache
// generation and page counts of that path take it instead of reading the book again. It answers
// only while the file is still the one it read (same file, date and size): a book changed on disk
// is read afresh.
class OpenedBook {
public:
    // Reads the book at path now. A missing or unreadable book has no pages.
    static std::shared_ptr<const OpenedBook> read(const std::string& path);
    // Reads it and registers it for as long as the caller keeps it.
    static std::shared_ptr<const OpenedBook> open(const std::string& path);
    // The registered book of the path while its file is unchanged; null otherwise.
    static std::shared_ptr<const OpenedBook> current(const std::string& path);

    const std::string& path() const { return path_; }
    // The MIME type by content (FileUtil::getMIMEType); "" when unknown.
    const std::string& mimeType() const { return mimeType_; }
    int numberOfPages() const { return numberOfPages_; }
    // A PDF that needs a password to be read.
    bool isPasswordLocked() const { return passwordLocked_; }
    // A ZIP/CBZ book's listed pages, to open the archive without listing it; null otherwise.
    const ZipPageArchive::PageList* zipPages() const { return zipPages_ ? &*zipPages_ : nullptr; }
    // A RAR/CBR book's listed archive; null otherwise. Its page reads open the file themselves,
    // so threads may share it.
    const RarPageArchive* rarArchive() const { return rarArchive_ ? &*rarArchive_ : nullptr; }
    // A PDF's named destinations: read by the first caller (with read, from its own open copy of
    // the file) and kept for all others while the book is kept. Any thread; callers meanwhile wait.
    std::shared_ptr<const PDFData::NamedDestinations> namedDestinations(
        const std::function<std::shared_ptr<const PDFData::NamedDestinations>()>& read) const;

    OpenedBook(const OpenedBook&) = delete;
    OpenedBook& operator=(const OpenedBook&) = delete;

private:
    explicit OpenedBook(std::string path) : path_(std::move(path)) {}

    std::string path_;
    std::optional<ResourceObject> facts_;
    std::string mimeType_;
    int numberOfPages_ = 0;
    bool passwordLocked_ = false;
    std::optional<ZipPageArchive::PageList> zipPages_;
    std::optional<RarPageArchive> rarArchive_;
    mutable std::mutex destinationsLock_;
    mutable std::shared_ptr<const PDFData::NamedDestinations> destinations_;
};

}  // namespace korvane
