/*
 * Runs a text search over a PDF's pages, or web-address detection on one page, on a detached
 * thread that holds a shared_ptr to the object, and reports to a weakly held delegate. search and
 * detectStrings store the request, clear cancel_ and set threadRunning_. The thread then runs
 * searchStringFrom or PDFPage::findLinks and ends in finish, which reports end or cancellation.
 * cancel clears the delegate under delegateLock_, so each later currentDelegate or finish sees
 * none, and the page loop checks cancel_ before each page.
 */
#include "engine/PDFSearch.h"

#include <algorithm>
#include <iterator>

#include "engine/PDFData.h"
#include "engine/PDFPage.h"
#include "fnd/Thread.h"

namespace korvane {

std::shared_ptr<PDFSearch> PDFSearch::create(std::string path, std::weak_ptr<PDFSearchDelegate> delegate) {
    // The constructor is private so every instance is owned by a shared_ptr, which
    // shared_from_this in search and detectStrings requires.
    return std::shared_ptr<PDFSearch>(new PDFSearch(std::move(path), std::move(delegate)));
}

PDFSearch::PDFSearch(std::string path, std::weak_ptr<PDFSearchDelegate> delegate)
    : pdfPath_(std::move(path)), delegate_(std::move(delegate)) {}

PDFSearch::~PDFSearch() { cancel(); }

std::shared_ptr<PDFSearchDelegate> PDFSearch::currentDelegate() {
    std::lock_guard lock(delegateLock_);
    return hasDelegate_ ? delegate_.lock() : nullptr;
}

void PDFSearch::cancel() {
    // With nothing running nothing is reported.
    if (!threadRunning_.load()) return;
    std::shared_ptr<PDFSearchDelegate> delegate;
    {
        // finish reads the delegate under this same lock, so once this block has run, finish finds
        // no delegate and reports nothing more.
        std::lock_guard lock(delegateLock_);
        delegate = hasDelegate_ ? delegate_.lock() : nullptr;
        hasDelegate_ = false;
        delegate_.reset();
        cancel_.store(true);
        threadRunning_.store(false);
    }
    if (delegate) delegate->pdfSearchCancelled(*this);
}

void PDFSearch::search(const std::string& string, int pageFrom) {
    searchString_ = string;
    pageFrom_ = pageFrom;
    cancel_.store(false);
    threadRunning_.store(true);
    // The thread's own reference keeps the object alive until the run ends, even if the caller
    // drops theirs.
    auto self = shared_from_this();
    fnd::detachThread([self] { self->threadSearch(self); });
}

void PDFSearch::detectStrings(unsigned type, int page) {
    detectType_ = type;
    pageFrom_ = page;
    cancel_.store(false);
    threadRunning_.store(true);
    auto self = shared_from_this();
    // With the page's text already cached, detection runs on this thread, so every delegate call
    // has come before detectStrings returns.
    if (PDFPage::pageTextCacheExists(pdfPath_, page)) {
        threadDetect(self);
    } else {
        fnd::detachThread([self] { self->threadDetect(self); });
    }
}

std::vector<PDFSearchResult> PDFSearch::searchStringFrom(int first, int numOfPages) {
    std::vector<PDFSearchResult> all;
    // numOfPages_ is set by threadSearch; when called directly it is 0 and numOfPages wraps
    // instead. Example: total 10, first 7 gives pages 7, 8, 9, 0 through 6. The total > 0 test
    // avoids taking a remainder by zero.
    const int total = numOfPages_ > 0 ? numOfPages_ : numOfPages;
    // Pages whose caches are missing are built in a row over one open document.
    PDFPage::BuildRun run(pdfPath_);
    // What every page's search shares is worked out once.
    const PDFPage::SearchRun search(pdfPath_, searchString_);
    for (int i = 0; i < numOfPages; ++i) {
        // Checked between pages, so a cancel stops the run before the next page, not within one.
        if (cancel_.load()) break;
        int page = total > 0 ? (first + i) % total : first + i;
        if (auto d = currentDelegate()) d->pdfSearchBegin(*this, page);
        std::vector<PDFSearchResult> results = search.search(page);
        // A page without matches only gets pdfSearchBegin.
        if (results.empty()) continue;
        if (auto d = currentDelegate()) d->pdfSearchResult(*this, results);
        all.insert(all.end(), std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
    }
    return all;
}

void PDFSearch::threadSearch(std::shared_ptr<PDFSearch> self) {
    // An empty string searches nothing, but finish still reports the end.
    if (!searchString_.empty()) {
        numOfPages_ = PDFData::getNumPages(pdfPath_);
        // The max with 1 keeps the clamp's upper bound at least 0: pageFrom_ 12 in 10 pages gives
        // 9; a 0-page count gives 0 and the loop then runs no times.
        int from = std::clamp(pageFrom_, 0, std::max(numOfPages_, 1) - 1);
        // From the start page to the end, then from the first page up to the start page.
        searchStringFrom(from, numOfPages_);
    }
    finish();
    // Dropped last, after finish, so the object may be destroyed only once its report is out.
    self.reset();
}

void PDFSearch::threadDetect(std::shared_ptr<PDFSearch> self) {
    if (auto d = currentDelegate()) d->pdfSearchBegin(*this, pageFrom_);
    if (detectType_ & kDetectURL) {
        std::vector<PDFLink> links = PDFPage::findLinks(pdfPath_, pageFrom_);
        if (!links.empty()) {
            if (auto d = currentDelegate()) d->pdfSearchLinks(*this, links);
        }
    }
    finish();
    self.reset();
}

// cancel_ and the delegate are read under the lock, so a cancel that cleared the delegate leaves
// nothing to call here.
void PDFSearch::finish() {
    std::shared_ptr<PDFSearchDelegate> delegate;
    bool cancelled;
    {
        std::lock_guard lock(delegateLock_);
        cancelled = cancel_.load();
        delegate = hasDelegate_ ? delegate_.lock() : nullptr;
        threadRunning_.store(false);
    }
    if (!delegate) return;
    if (cancelled)
        delegate->pdfSearchCancelled(*this);
    else
        delegate->pdfSearchEnd(*this);
}

}  // namespace korvane
