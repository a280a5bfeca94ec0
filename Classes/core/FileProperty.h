#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "fnd/Date.h"

namespace fnd {
class Value;
}

namespace korvane {


// A book's reading state, kept as "property.plist" (binary property list) in the book's
// information folder. Setters change memory only; `save` writes the record whole, with the
// fields set since the load over the record on the disk.
//
// Page styles and direction take the reader's values; -1 in any of them (and in
// startWithFrontCover) means the matching default setting applies. Revision -1 means the book
// has no local revision of an online file.
class FileProperty : public std::enable_shared_from_this<FileProperty> {
public:
    static constexpr const char* kFileName = "property.plist";

    FileProperty() = default;
    explicit FileProperty(std::string documentPath);  // keeps the path and loads
    FileProperty(const FileProperty&) = delete;
    FileProperty& operator=(const FileProperty&) = delete;

    // Reads the record, or sets the defaults and counts the pages when there is none. A record
    // that cannot be read is kept aside whole (fnd::moveAside), so the next save cannot replace
    // it. A background write still on its way is not there yet; fields of this book whose refused
    // write waits for a retry are taken as they will be written, not as the disk has them. False only without a document
    // path.
    bool load();
    // Writes the record atomically: the fields set since it was loaded or last saved, over the
    // record as it is on the disk by then, so writers that each hold a copy of the record never
    // undo each other's fields. With no record on disk, the record this copy last read or wrote
    // with its own fields not yet written over it: never the fields it took from a waiting write,
    // which may have been dropped with their book since. The fields it holds
    // afterwards are the record written. False when there is no place to write it (no path, or a
    // path outside Documents), when the document is not the file it was bound to, or when
    // serialising or writing failed; the old file then stays as it was.
    // Every record is written by one writer thread in the order asked: this waits for the writes
    // asked before it, so none of them lands after it.
    bool save();
    // The same write with the fields as they are now, left to the writer: the calling thread only
    // copies them. Skipped when the document is gone by the time it is written (a book deleted
    // or moved gets no record at its old place). A write either way refuses (a full disk, no
    // permission) is asked again later (SaveFailures) while the record is held by a shared
    // pointer, with the fields as they are by then, less those a newer write was asked for since,
    // and only while the document path names the file it named when the write was asked (or a
    // new revision the app downloaded over it).
    void saveInBackground();
    // From now on a write lands only while the document path names the file it names now, or
    // its successor: a book edited or touched in place, or replaced by a file put over it (a new
    // revision, the old one gone), keeps its record; a book moved away with another put at its
    // name gets no write, and the other book none of its record. False (and nothing bound) when
    // the document cannot be opened now.
    bool bindToDocumentFile();
    // Record writes asked and not yet done.
    static int pendingWrites();
    // For tests: runs on the writing thread before each record is written (empty: none).
    static void setWriteObserverForTesting(std::function<void()> observer);

    // The record's file for a document path; nullopt outside Documents.
    static std::optional<std::string> propertyFilePath(const std::string& documentPath);

    const std::string& documentPath() const { return documentPath_; }
    void setDocumentPath(std::string v) { documentPath_ = std::move(v); }
    int numberOfPages() const { return fields_.numberOfPages; }
    void setNumberOfPages(int v) { set(&Fields::numberOfPages, v, kNumberOfPages); }
    int lastPage() const { return fields_.lastPage; }
    void setLastPage(int v) { set(&Fields::lastPage, v, kLastPage); }
    int portraitPageStyle() const { return fields_.portraitPageStyle; }
    void setPortraitPageStyle(int v) { set(&Fields::portraitPageStyle, v, kPortraitPageStyle); }
    int landscapePageStyle() const { return fields_.landscapePageStyle; }
    void setLandscapePageStyle(int v) { set(&Fields::landscapePageStyle, v, kLandscapePageStyle); }
    int pageDirection() const { return fields_.pageDirection; }
    void setPageDirection(int v) { set(&Fields::pageDirection, v, kPageDirection); }
    int startWithFrontCover() const { return fields_.startWithFrontCover; }
    void setStartWithFrontCover(int v) { set(&Fields::startWithFrontCover, v, kStartWithFrontCover); }
    const std::optional<fnd::Date>& lastDate() const { return fields_.lastDate; }
    void setLastDate(std::optional<fnd::Date> v) { set(&Fields::lastDate, std::move(v), kLastDate); }
    std::int64_t revision() const { return fields_.revision; }
    void setRevision(std::int64_t v) { set(&Fields::revision, v, kRevision); }

private:
    // The record's values, as loaded or as written.
    struct Fields {
        int numberOfPages = 0;
        int lastPage = 0;
        int portraitPageStyle = -1;
        int landscapePageStyle = -1;
        int pageDirection = -1;
        int startWithFrontCover = -1;
        std::optional<fnd::Date> lastDate;
        std::int64_t revision = -1;
    };
    // One bit per field: those set since the record was loaded or last saved.
    enum : unsigned {
        kNumberOfPages = 1u << 0,
        kLastPage = 1u << 1,
        kPortraitPageStyle = 1u << 2,
        kLandscapePageStyle = 1u << 3,
        kPageDirection = 1u << 4,
        kStartWithFrontCover = 1u << 5,
        kLastDate = 1u << 6,
        kRevision = 1u << 7,
        kAllFields = (1u << 8) - 1,
    };
    struct Write;

    template <typename T, typename V>
    void set(T Fields::*field, V&& v, unsigned bit) {
        std::lock_guard guard(lock_);
        fields_.*field = std::forward<V>(v);
        changed_ |= bit;
    }
    static Fields fieldsOf(const fnd::Value& record);
    static void take(Fields& into, const Fields& from, unsigned which);
    // What a write needs, taken from the fields as they are now; nullopt without a place.
    std::optional<Write> prepareWrite();
    // After the write ran: what it held is on the disk (written), or still to write, and asked
    // again later when the disk refused it.
    static void finishWrite(const std::shared_ptr<FileProperty>& held, const Write& write, bool written,
                            bool refused, std::atomic<unsigned>& unwritten, std::atomic<unsigned>& writing);
    // A refused write's fields are asked again later (SaveFailures) while `held` holds them.
    static void retryLater(const std::shared_ptr<FileProperty>& held, const Write& write);
    struct Waiting;
    static std::multimap<std::string, Waiting>& waiting();
    // Puts the fields of this book that wait for a retry over those loaded.
    void takeWaiting();

    std::string documentPath_;
    Fields fields_;
    // The record as this copy last read it from the disk or wrote it (the defaults when there was
    // none): without the fields of waiting writes it took, which may be dropped since.
    Fields read_;
    unsigned changed_ = 0;
    // Fields of background writes that did not land, for the next save to write.
    std::shared_ptr<std::atomic<unsigned>> unwritten_ = std::make_shared<std::atomic<unsigned>>(0);
    // Fields of writes asked and not yet done: a refused write's fields still wait while its
    // retry's write is on its way.
    std::shared_ptr<std::atomic<unsigned>> writing_ = std::make_shared<std::atomic<unsigned>>(0);
    // The document file the writes are bound to (bindToDocumentFile); none: any.
    struct BoundFile;
    std::shared_ptr<const BoundFile> boundFile_;

    // The cache generator saves from its thread while the main thread loads or saves.
    std::recursive_mutex lock_;
};

}  // namespace korvane
