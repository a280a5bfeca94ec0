#include "core/FileProperty.h"

#include <climits>

#include "core/FileInfo.h"
#include "core/PathUtils.h"
#include "core/StoredPaths.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/OperationQueue.h"
#include "fnd/PropertyList.h"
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

// Every record is written here, one at a time in the order asked, so an older write never lands
// after a newer one and the main thread never waits for the disk on a background save. Never
// destroyed: a save at the end of the process still finds it.
fnd::OperationQueue& recordWriter() {
    static fnd::OperationQueue* const queue = [] {
        auto* serial = new fnd::OperationQueue;
        serial->setMaxConcurrentOperationCount(1);
        return serial;
    }();
    return *queue;
}

std::mutex observerLock;
std::function<void()> writeObserver;

}  // namespace

FileProperty::FileProperty(std::string documentPath) : documentPath_(std::move(documentPath)) { load(); }

std::optional<std::string> FileProperty::propertyFilePath(const std::string& documentPath) {
    auto rel = getPathRelativeToDocuments(documentPath);
    if (!rel || rel->empty() || !isSafeStoredPath(*rel)) return std::nullopt;
    return fnd::appendingPathComponent(getContentsInfoPath(*rel), kFileName);
}

void FileProperty::setDefaults() {
    numberOfPages_ = 0;
    lastPage_ = 0;
    portraitPageStyle_ = -1;
    landscapePageStyle_ = -1;
    pageDirection_ = -1;
    startWithFrontCover_ = -1;
    lastDate_.reset();
    revision_ = -1;
}

bool FileProperty::load() {
    std::lock_guard guard(lock_);
    if (documentPath_.empty()) return false;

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
        if (fnd::fileExists(*file)) {
            fnd::Error error;
            root = fnd::readPropertyListFile(*file, nullptr, &error);
            if (!root || !root->isDictionary()) {
                // The page, layout and progress are in there: keep it out of the next save's way.
                const std::string problem = root ? std::string("not a dictionary") : error.localizedDescription();
                const auto aside = fnd::moveAside(*file);
                fnd::logLine("Unreadable book record " + *file + " (" + problem + "); " +
                             (aside ? "kept aside as " + *aside : std::string("left in place")));
                root.reset();
            }
        }
    }

    if (!root) {
        setDefaults();
        numberOfPages_ = FileInfo(documentPath_).numPages();
        return true;
    }

    const fnd::Value& d = *root;
    const fnd::Value* v;
    numberOfPages_ = (v = d.find("numberOfPages")) ? clampToInt(v->toInteger()) : 0;
    lastPage_ = (v = d.find("lastPage")) ? clampToInt(v->toInteger()) : 0;
    portraitPageStyle_ = choiceOrDefault(d.find("portraitPageStyle"), 2, 0);
    landscapePageStyle_ = choiceOrDefault(d.find("landscapePageStyle"), 2, 0);
    pageDirection_ = choiceOrDefault(d.find("pageDirection"), 1, 0);
    startWithFrontCover_ = choiceOrDefault(d.find("startWithFrontCover"), 1, -1);
    v = d.find("lastDate");
    lastDate_ = v && v->date() ? std::optional<fnd::Date>(*v->date()) : std::nullopt;
    revision_ = (v = d.find("revision")) ? v->toInteger(-1) : -1;
    return true;
}

struct FileProperty::Write {
    std::string file;
    fnd::Data bytes;
    std::string documentPath;

    // On the writer.
    bool run(bool onlyWhileTheDocumentIsThere) const {
        std::function<void()> observer;
        {
            std::lock_guard guard(observerLock);
            observer = writeObserver;
        }
        if (observer) observer();
        if (onlyWhileTheDocumentIsThere && !fnd::fileExists(documentPath)) return false;
        fnd::Error error;
        if (!fnd::createDirectory(fnd::deletingLastPathComponent(file), true, &error) ||
            !fnd::writeFileAtomically(file, bytes, &error)) {
            fnd::logLine("Could not save book record " + file + ": " + error.localizedDescription());
            return false;
        }
        return true;
    }
};

std::optional<FileProperty::Write> FileProperty::prepareWrite() {
    std::lock_guard guard(lock_);
    if (!lastDate_) lastDate_ = fnd::Date::now();

    fnd::Value d = fnd::Value::makeDictionary();
    d["numberOfPages"] = numberOfPages_;
    d["lastPage"] = lastPage_;
    d["portraitPageStyle"] = portraitPageStyle_;
    d["landscapePageStyle"] = landscapePageStyle_;
    d["pageDirection"] = pageDirection_;
    d["startWithFrontCover"] = startWithFrontCover_;
    d["lastDate"] = *lastDate_;
    if (revision_ != -1) d["revision"] = revision_;

    fnd::Data bytes = fnd::serializePropertyList(d, fnd::PlistFormat::Binary);
    if (bytes.empty()) return std::nullopt;
    auto file = propertyFilePath(documentPath_);
    if (!file) return std::nullopt;
    return Write{std::move(*file), std::move(bytes), documentPath_};
}

bool FileProperty::save() {
    auto write = prepareWrite();
    if (!write) return false;
    bool written = false;
    auto operation = fnd::BlockOperation::make([&] { written = write->run(false); });
    recordWriter().addOperation(operation);
    operation->waitUntilFinished();
    return written;
}

void FileProperty::saveInBackground() {
    auto write = prepareWrite();
    if (!write) return;
    recordWriter().addOperation([write = std::move(*write)] { write.run(true); });
}

int FileProperty::pendingWrites() { return recordWriter().operationCount(); }

void FileProperty::setWriteObserverForTesting(std::function<void()> observer) {
    std::lock_guard guard(observerLock);
    writeObserver = std::move(observer);
}

}  // namespace korvane
