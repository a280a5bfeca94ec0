#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/PDFSearchDelegate.h"
#include "engine/PDFSearchResult.h"

namespace korvane {

// Runs a full-text search over the pages of a PDF, or web-address detection on one page, and
// reports page by page to its delegate. Searches run on a background thread made per run;
// detection runs on the calling thread when the page's text caches are ready.
//
// The delegate is held weakly and only while the run is not cancelled: after cancel() returns
// no further call starts, and a delegate that is gone is never called.
class PDFSearch : public std::enable_shared_from_this<PDFSearch> {
public:
    // Web addresses: the one kind of detection there is.
    static constexpr unsigned kDetectURL = 1;

    static std::shared_ptr<PDFSearch> create(std::string path, std::weak_ptr<PDFSearchDelegate> delegate);
    ~PDFSearch();
    PDFSearch(const PDFSearch&) = delete;
    PDFSearch& operator=(const PDFSearch&) = delete;

    // Searches from pageFrom to the last page, then from the first page up to pageFrom - 1.
    void search(const std::string& string, int pageFrom);
    // Finds the web addresses of one page.
    void detectStrings(unsigned type, int page);
    // Reports pdfSearchCancelled at once on this thread and stops the run before its next page.
    void cancel();

    // The page loop of a run: searches count pages from first (wrapping at the end) and answers
    // every result.
    std::vector<PDFSearchResult> searchStringFrom(int first, int numOfPages);

    const std::string& pdfPath() const { return pdfPath_; }
    const std::string& searchString() const { return searchString_; }
    // The string searchStringFrom looks for (search() sets it too).
    void setSearchString(std::string string) { searchString_ = std::move(string); }
    int pageFrom() const { return pageFrom_; }
    unsigned detectType() const { return detectType_; }
    bool isCancelled() const { return cancel_.load(); }
    bool threadRunning() const { return threadRunning_.load(); }

private:
    PDFSearch(std::string path, std::weak_ptr<PDFSearchDelegate> delegate);

    void threadSearch(std::shared_ptr<PDFSearch> self);
    void threadDetect(std::shared_ptr<PDFSearch> self);
    // The delegate for one call; null once cancelled or gone.
    std::shared_ptr<PDFSearchDelegate> currentDelegate();
    void finish();

    std::string pdfPath_;
    std::mutex delegateLock_;
    std::weak_ptr<PDFSearchDelegate> delegate_;
    bool hasDelegate_ = true;
    std::string searchString_;
    int pageFrom_ = 0;
    int numOfPages_ = 0;
    unsigned detectType_ = 0;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> threadRunning_{false};
};

}  // namespace korvane
