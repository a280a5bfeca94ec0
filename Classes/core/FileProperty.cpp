#include "core/FileProperty.h"

#include <climits>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileInfo.h"
#include "core/PathUtils.h"
#include "core/RecordWriter.h"
#include "core/SaveFailures.h"
#include "core/StoredPaths.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

int clampToInt(std::int64_t v) {
    if (v < INT_MIN) return INT_MIN;
    if (v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

// Stored values outside [0, highest] mean "use the default setting".
int choiceOrDefault(const fnd::Value* v, std::int64_t highest, int missing) {
    if (!v) return missing;
    const std::int64_t n = v->toInteger(-1);
    return n >= 0 && n <= highest ? static_cast<int>(n) : -1;
}

std::mutex observerLock;
std::function<void()> writeObserver;

// The record at file as a dictionary; nullopt when there is none or it cannot be read, in which
// case it is kept aside whole (the page, layout and progress are in there) out of the next
// write's way.
std::optional<fnd::Value> readRecord(const std::string& file) {
    if (!fnd::fileExists(file)) return std::nullopt;
    fnd::Error error;
    std::optional<fnd::Value> root = fnd::readPropertyListFile(file, nullptr, &error);
    if (root && root->isDictionary()) return root;
    const std::string problem = root ? std::string("not a dictionary") : error.localizedDescription();
    const auto aside = fnd::moveAside(file);
    fnd::logLine("Unreadable book record " + file + " (" + problem + "); " +
                 (aside ? "kept aside as " + *aside : std::string("left in place")));
    return std::nullopt;
}

}  // namespace

FileProperty::FileProperty(std::string documentPath) : documentPath_(std::move(documentPath)) { load(); }

std::optional<std::string> FileProperty::propertyFilePath(const std::string& documentPath) {
    auto rel = getPathRelativeToDocuments(documentPath);
    if (!rel || rel->empty() || !isSafeStoredPath(*rel)) return std::nullopt;
    return fnd::appendingPathComponent(getContentsInfoPath(*rel), kFileName);
}

FileProperty::Fields FileProperty::fieldsOf(const fnd::Value& d) {
    Fields f;
    const fnd::Value* v;
    f.numberOfPages = (v = d.find("numberOfPages")) ? clampToInt(v->toInteger()) : 0;
    f.lastPage = (v = d.find("lastPage")) ? clampToInt(v->toInteger()) : 0;
    f.portraitPageStyle = choiceOrDefault(d.find("portraitPageStyle"), 2, 0);
    f.landscapePageStyle = choiceOrDefault(d.find("landscapePageStyle"), 2, 0);
    f.pageDirection = choiceOrDefault(d.find("pageDirection"), 1, 0);
    f.startWithFrontCover = choiceOrDefault(d.find("startWithFrontCover"), 1, -1);
    v = d.find("lastDate");
    f.lastDate = v && v->date() ? std::optional<fnd::Date>(*v->date()) : std::nullopt;
    f.revision = (v = d.find("revision")) ? v->toInteger(-1) : -1;
    return f;
}

void FileProperty::take(Fields& into, const Fields& from, unsigned which) {
    if (which & kNumberOfPages) into.numberOfPages = from.numberOfPages;
    if (which & kLastPage) into.lastPage = from.lastPage;
    if (which & kPortraitPageStyle) into.portraitPageStyle = from.portraitPageStyle;
    if (which & kLandscapePageStyle) into.landscapePageStyle = from.landscapePageStyle;
    if (which & kPageDirection) into.pageDirection = from.pageDirection;
    if (which & kStartWithFrontCover) into.startWithFrontCover = from.startWithFrontCover;
    if (which & kLastDate) into.lastDate = from.lastDate;
    if (which & kRevision) into.revision = from.revision;
}

bool FileProperty::load() {
    std::lock_guard guard(lock_);
    if (documentPath_.empty()) return false;
    changed_ = 0;

    std::optional<fnd::Value> root;
    if (auto file = propertyFilePath(documentPath_)) {
        // Earlier versions kept the record in the book's cache folder.
        if (!fnd::fileExists(*file)) {
            if (auto cache = getCacheDirectoryOfPath(documentPath_)) {
                const std::string old = fnd::appendingPathComponent(*cache, kFileName);
                if (fnd::fileExists(old)) {
                    fnd::createDirectory(fnd::deletingLastPathComponent(*file), true);
                    fnd::moveItem(old, *file);
                }
            }
        }
        root = readRecord(*file);
    }

    if (!root) {
        fields_ = Fields{};
        fields_.numberOfPages = FileInfo(documentPath_).numPages();
    } else {
        fields_ = fieldsOf(*root);
    }
    read_ = fields_;
    takeWaiting();
    return true;
}

// A refused write's fields, kept while its retry waits, by record file.
struct FileProperty::Waiting {
    Fields fields;
    unsigned changed = 0;
    std::shared_ptr<std::atomic<unsigned>> unwritten;  // the fields of it still waiting
    std::shared_ptr<std::atomic<unsigned>> writing;    // and those on their way to the disk
    unsigned stillWaiting() const { return (unwritten->load() | writing->load()) & changed; }
    std::string documentPath;
    std::optional<fnd::FileIdentity> book;
    std::shared_ptr<const void> followed;  // a new revision the app puts at the book takes them
};

namespace {

std::mutex waitingLock;

}  // namespace

std::multimap<std::string, FileProperty::Waiting>& FileProperty::waiting() {
    static auto* const all = new std::multimap<std::string, Waiting>;  // retries may run as the process ends
    return *all;
}

void FileProperty::takeWaiting() {
    auto file = propertyFilePath(documentPath_);
    if (!file) return;
    std::lock_guard guard(waitingLock);
    std::erase_if(waiting(), [](const auto& entry) { return entry.second.stillWaiting() == 0; });
    auto [first, end] = waiting().equal_range(*file);
    while (first != end) {
        const Waiting& w = first->second;
        if (w.documentPath != documentPath_ || !SaveFailures::stillNames(documentPath_, w.book)) {
            first = waiting().erase(first);  // its book is gone: so is its retry by the next round
            continue;
        }
        take(fields_, w.fields, w.stillWaiting());
        ++first;
    }
}

// The book file as it was opened, held open: while it is still linked somewhere after the path
// names another file, the book was moved away and the file at the path is another book; once
// unlinked, the file at the path took its place (a new revision put over it).
struct FileProperty::BoundFile {
    int fd = -1;
    struct stat opened {};

    ~BoundFile() {
        if (fd >= 0) ::close(fd);
    }
    bool heldBy(const std::string& path) const {
        struct stat now {}, held {};
        if (::stat(path.c_str(), &now) != 0) return false;
        if (now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) return true;
        return ::fstat(fd, &held) == 0 && held.st_nlink == 0;
    }
};

bool FileProperty::bindToDocumentFile() {
    auto bound = std::make_shared<BoundFile>();
    bound->fd = ::open(documentPath_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool opened = bound->fd >= 0 && ::fstat(bound->fd, &bound->opened) == 0;
    std::lock_guard guard(lock_);
    boundFile_ = opened ? std::move(bound) : nullptr;
    return boundFile_ != nullptr;
}

struct FileProperty::Write {
    std::string file;
    std::string documentPath;
    Fields fields;
    unsigned changed = 0;
    Fields read;           // the record as the copy last read or wrote it
    unsigned pending = 0;  // the copy's fields not on the disk yet, this write's among them
    std::shared_ptr<const BoundFile> boundFile;
    std::uint64_t asked = 0;
    std::optional<fnd::FileIdentity> book;  // the document's file when the write was asked
    std::shared_ptr<const void> followed;   // and what the app puts there meanwhile

    // On the writer: the record written, nullopt when nothing was (*refused: the disk refused it).
    std::optional<Fields> run(bool onlyWhileTheDocumentIsThere, bool* refused) const {
        std::function<void()> observer;
        {
            std::lock_guard guard(observerLock);
            observer = writeObserver;
        }
        if (observer) observer();
        if (boundFile && !boundFile->heldBy(documentPath)) {
            fnd::logLine("Book record of " + documentPath + " not written: the book there is not the one read");
            return std::nullopt;
        }
        if (onlyWhileTheDocumentIsThere && !fnd::fileExists(documentPath)) return std::nullopt;

        // Others may have written their fields since this copy was loaded: only ours change.
        Fields record = read;
        if (auto stored = readRecord(file)) {
            record = fieldsOf(*stored);
            take(record, fields, changed);
        } else {
            take(record, fields, pending);
        }
        if (!record.lastDate) record.lastDate = fields.lastDate;
        fnd::Value d = fnd::Value::makeDictionary();
        d["numberOfPages"] = record.numberOfPages;
        d["lastPage"] = record.lastPage;
        d["portraitPageStyle"] = record.portraitPageStyle;
        d["landscapePageStyle"] = record.landscapePageStyle;
        d["pageDirection"] = record.pageDirection;
        d["startWithFrontCover"] = record.startWithFrontCover;
        d["lastDate"] = *record.lastDate;
        if (record.revision != -1) d["revision"] = record.revision;

        fnd::Error error;
        const fnd::Data bytes = fnd::serializePropertyList(d, fnd::PlistFormat::Binary);
        if (bytes.empty()) {
            fnd::logLine("Could not serialise book record " + file);
            return std::nullopt;
        }
        if (!fnd::createDirectory(fnd::deletingLastPathComponent(file), true, &error) ||
            !fnd::writeFileAtomically(file, bytes, &error)) {
            SaveFailures::logRefused(SavedData::Record, file,
                                     "Could not save book record " + file + ": " + error.localizedDescription(), error);
            SaveFailures::failed(SavedData::Record, error);
            *refused = true;
            return std::nullopt;
        }
        SaveFailures::succeeded(SavedData::Record, file, asked);
        return record;
    }
};

// The record is written again a while later, with what it holds by then: the fields the write
// held (now among the unwritten) that no newer write has been asked for, and only to the book
// it was asked for.
void FileProperty::retryLater(const std::shared_ptr<FileProperty>& held, const Write& write) {
    if (!held || !write.book) return;
    {
        // A copy loaded while the retry waits starts from what it will write.
        std::lock_guard guard(waitingLock);
        auto [first, end] = waiting().equal_range(write.file);
        while (first != end && first->second.unwritten != held->unwritten_) ++first;
        if (first == end) first = waiting().emplace(write.file, Waiting{});
        first->second = {write.fields,       write.changed, held->unwritten_, held->writing_,
                         write.documentPath, write.book,    write.followed};
    }
    SaveFailures::Retry retry;
    retry.key = write.file;
    retry.write = [held] { held->saveInBackground(); };
    retry.asked = write.asked;
    retry.owner = write.documentPath;
    retry.ownerIdentity = write.book;
    retry.fields = held->unwritten_;
    retry.dropped = [file = write.file, unwritten = held->unwritten_] {
        std::lock_guard guard(waitingLock);
        auto [first, end] = waiting().equal_range(file);
        while (first != end) first = first->second.unwritten == unwritten ? waiting().erase(first) : std::next(first);
    };
    SaveFailures::retryLater(SavedData::Record, std::move(retry));
}

std::optional<FileProperty::Write> FileProperty::prepareWrite() {
    std::lock_guard guard(lock_);
    auto file = propertyFilePath(documentPath_);
    if (!file) return std::nullopt;
    if (!fields_.lastDate) fields_.lastDate = fnd::Date::now();
    changed_ |= unwritten_->exchange(0);
    const unsigned pending = writing_->fetch_or(changed_) | changed_;
    const std::uint64_t asked = SaveFailures::writeAsked(SavedData::Record, *file, changed_);
    auto [book, followed] = SaveFailures::following(documentPath_);
    Write write{std::move(*file), documentPath_, fields_, changed_,        read_,
                pending,          boundFile_,    asked,   std::move(book), std::move(followed)};
    changed_ = 0;
    return write;
}

void FileProperty::finishWrite(const std::shared_ptr<FileProperty>& held, const Write& write, bool written,
                               bool refused, std::atomic<unsigned>& unwritten, std::atomic<unsigned>& writing) {
    if (!written) {
        unwritten.fetch_or(write.changed);  // still to be written
        if (refused) retryLater(held, write);
    }
    // Only now off its way: a copy loaded meanwhile took the fields from the waiting retry.
    writing.fetch_and(~write.changed);
    std::lock_guard guard(waitingLock);
    auto [first, end] = waiting().equal_range(write.file);
    while (first != end) first = first->second.stillWaiting() == 0 ? waiting().erase(first) : std::next(first);
}

bool FileProperty::save() {
    auto write = prepareWrite();
    if (!write) return false;
    std::optional<Fields> written;
    bool refused = false;
    RecordWriter::shared().run([&] { written = write->run(false, &refused); });
    std::lock_guard guard(lock_);
    finishWrite(weak_from_this().lock(), *write, written.has_value(), refused, *unwritten_, *writing_);
    if (!written) return false;
    read_ = *written;
    take(fields_, *written, kAllFields & ~changed_);
    return true;
}

void FileProperty::saveInBackground() {
    auto write = prepareWrite();
    if (!write) return;
    // The write holds its record: a refused one leaves a retry also once nothing else does. The
    // record is let go on the main thread, where its owners live.
    RecordWriter::shared().add([write = std::move(*write), unwritten = unwritten_, writing = writing_,
                                self = weak_from_this().lock()]() mutable {
        bool refused = false;
        const auto written = write.run(true, &refused);
        if (written && self) {
            std::lock_guard guard(self->lock_);
            self->read_ = *written;
        }
        finishWrite(self, write, written.has_value(), refused, *unwritten, *writing);
        fnd::RunLoop::main().post([self = std::move(self)] {});
    });
}

int FileProperty::pendingWrites() { return RecordWriter::shared().pending(); }

void FileProperty::setWriteObserverForTesting(std::function<void()> observer) {
    std::lock_guard guard(observerLock);
    writeObserver = std::move(observer);
}

}  // namespace korvane
