#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "fnd/Date.h"

namespace korvane {

// A book's reading state, kept as "property.plist" (binary property list) in the book's
// information folder. Setters change memory only; `save` writes the whole record.
//
// Page styles and direction take the reader's values; -1 in any of them (and in
// startWithFrontCover) means the matching default setting applies. Revision -1 means the book
// has no local revision of an online file.
class FileProperty {
public:
    static constexpr const char* kFileName = "property.plist";

    FileProperty() = default;
    explicit FileProperty(std::string documentPath);  // keeps the path and loads
    FileProperty(const FileProperty&) = delete;
    FileProperty& operator=(const FileProperty&) = delete;

    // Reads the record, or sets the defaults and counts the pages when there is none. A record
    // that cannot be read is kept aside whole (fnd::moveAside), so the next save cannot replace
    // it. False only without a document path.
    bool load();
    // Writes the record atomically. False when there is no place to write it (no path, or a path
    // outside Documents) or when serialising or writing failed; the old file then stays as it was.
    // Every record is written by one writer thread in the order asked: this waits for the writes
    // asked before it, so none of them lands after it.
    bool save();
    // The same write with the fields as they are now, left to the writer: the calling thread only
    // serialises them. Skipped when the document is gone by the time it is written (a book deleted
    // or moved gets no record at its old place); a failure is only logged.
    void saveInBackground();
    // Record writes asked and not yet done.
    static int pendingWrites();
    // For tests: runs on the writing thread before each record is written (empty: none).
    static void setWriteObserverForTesting(std::function<void()> observer);

    // The record's file for a document path; nullopt outside Documents.
    static std::optional<std::string> propertyFilePath(const std::string& documentPath);

    const std::string& documentPath() const { return documentPath_; }
    void setDocumentPath(std::string v) { documentPath_ = std::move(v); }
    int numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int v) { numberOfPages_ = v; }
    int lastPage() const { return lastPage_; }
    void setLastPage(int v) { lastPage_ = v; }
    int portraitPageStyle() const { return portraitPageStyle_; }
    void setPortraitPageStyle(int v) { portraitPageStyle_ = v; }
    int landscapePageStyle() const { return landscapePageStyle_; }
    void setLandscapePageStyle(int v) { landscapePageStyle_ = v; }
    int pageDirection() const { return pageDirection_; }
    void setPageDirection(int v) { pageDirection_ = v; }
    int startWithFrontCover() const { return startWithFrontCover_; }
    void setStartWithFrontCover(int v) { startWithFrontCover_ = v; }
    const std::optional<fnd::Date>& lastDate() const { return lastDate_; }
    void setLastDate(std::optional<fnd::Date> v) { lastDate_ = v; }
    std::int64_t revision() const { return revision_; }
    void setRevision(std::int64_t v) { revision_ = v; }

private:
    struct Write;
    void setDefaults();
    // The record's file and bytes as the fields are now; nullopt without a place or on failure.
    std::optional<Write> prepareWrite();

    std::string documentPath_;
    int numberOfPages_ = 0;
    int lastPage_ = 0;
    int portraitPageStyle_ = -1;
    int landscapePageStyle_ = -1;
    int pageDirection_ = -1;
    int startWithFrontCover_ = -1;
    std::optional<fnd::Date> lastDate_;
    std::int64_t revision_ = -1;

    // The cache generator saves from its thread while the main thread loads or saves.
    std::recursive_mutex lock_;
};

}  // namespace korvane
