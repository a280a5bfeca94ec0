/*
 * Keeps a process-wide registry of books read once, keyed by path. The registry holds weak
 * references, so an entry lasts only while some caller still holds the shared pointer. read checks
 * the file's facts and MIME type, then fills in the page count, password state and archive listing
 * by type. open reads a book and registers it. current looks the path up and returns the book only
 * while its recorded facts still match the file.
 */
#include "engine/OpenedBook.h"

#include <map>
#include <mutex>

#include "core/FileUtil.h"
#include "core/PathUtils.h"
#include "core/WorkTally.h"
#include "engine/ResourceCGPDFDocument.h"
#include "engine/ResourceCacheManager.h"
#include "pdf/Document.h"

namespace korvane {

namespace {

// The books open now, by path; their owners keep them alive.
struct OpenedBooks {
    // Guards byPath; open and current both take it.
    std::mutex lock;
    // Weak, so the map never keeps a book alive; entries that have expired are dropped on the next
    // open.
    std::map<std::string, std::weak_ptr<const OpenedBook>> byPath;
};

OpenedBooks& openedBooks() {
    static auto* books = new OpenedBooks;  // page loads may ask past static destruction
    return *books;
}

}  // namespace

std::shared_ptr<const OpenedBook> OpenedBook::read(const std::string& path) {
    // Built with new because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<OpenedBook> book(new OpenedBook(path));
    // The facts come first: a file that changes while it is read no longer matches them.
    book->facts_ = ResourceObject::forFile(path);
    book->mimeType_ = FileUtil::getMIMEType(path).value_or("");
    const std::string& type = book->mimeType_;
    // A file recognised by isPDFFile but not typed as PDF still gets its password state, but only
    // the PDF type counts pages, so such a book reports 0 pages.
    if (type == kMIMETypePDF || isPDFFile(path)) {
        auto holder = ResourceCacheManager::createCGPDFDocument(path, true);
        const auto document = holder ? holder->cgPDFDocument() : nullptr;
        // With no document, the book counts as not locked.
        book->passwordLocked_ = document && !document->isUnlocked();
        if (type == kMIMETypePDF) {
            WorkTally::count(WorkTally::kPageCount);
            book->numberOfPages_ = document ? document->pageCount() : 0;
        }
    } else if (type == kMIMETypeZIP || type == kMIMETypeCBZ) {
        WorkTally::count(WorkTally::kPageCount);
        // If the archive fails, pages stay 0 and zipPages_ stays empty, so zipPages() returns
        // null.
        if (auto archive = ResourceCacheManager::createZipPageArchive(path, true)) {
            book->numberOfPages_ = archive->ZipGetNumImages();
            book->zipPages_ = archive->pageList();
        }
    } else if (type == kMIMETypeRAR || type == kMIMETypeCBR) {
        WorkTally::count(WorkTally::kPageCount);
        // Emplaced before opening, so rarArchive() is non-null for any RAR or CBR type even when
        // RarOpenFile fails.
        book->rarArchive_.emplace();
        if (book->rarArchive_->RarOpenFile(path)) book->numberOfPages_ = book->rarArchive_->RarGetNumImages();
    }
    return book;
}

std::shared_ptr<const OpenedBook> OpenedBook::open(const std::string& path) {
    // The book is read before the lock is taken, so a slow read never blocks other lookups; a
    // later open of the same path replaces the entry.
    auto book = read(path);
    OpenedBooks& books = openedBooks();
    std::lock_guard guard(books.lock);
    std::erase_if(books.byPath, [](const auto& entry) { return entry.second.expired(); });
    books.byPath[path] = book;
    return book;
}

std::shared_ptr<const PDFData::NamedDestinations> OpenedBook::namedDestinations(
    const std::function<std::shared_ptr<const PDFData::NamedDestinations>()>& read) const {
    std::lock_guard guard(destinationsLock_);
    // read runs under the lock, so concurrent callers wait for it; if it returns null, the next
    // caller reads again.
    if (!destinations_) destinations_ = read();
    return destinations_;
}

std::shared_ptr<const OpenedBook> OpenedBook::current(const std::string& path) {
    std::shared_ptr<const OpenedBook> book;
    {
        OpenedBooks& books = openedBooks();
        std::lock_guard guard(books.lock);
        auto it = books.byPath.find(path);
        if (it != books.byPath.end()) book = it->second.lock();
    }
    // A book without facts, or whose file changed since it was read, is treated as absent.
    if (!book || !book->facts_ || !book->facts_->isValidForFile(path)) return nullptr;
    return book;
}

}  // namespace korvane
