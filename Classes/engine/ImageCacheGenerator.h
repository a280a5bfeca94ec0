#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/ImageLoader.h"

namespace korvane {

// Told how a cache generator run goes. All operations are optional.
class ImageCacheGeneratorDelegate {
public:
    virtual ~ImageCacheGeneratorDelegate() = default;
    // Main thread: the page about to be made (document, page from 0, end of its page range).
    virtual void progress(const std::string& path, int page, int totalPages) {
        (void)path;
        (void)page;
        (void)totalPages;
    }
    // Main thread: one document is done.
    virtual void finishCacheGeneration() {}
    // Main thread: a folder run is done.
    virtual void finishGeneratingAllCache() {}
    // Worker thread: whether the worker may go on now. While the answer is no the worker waits
    // until suspend, resume or cancel wakes it to ask again, so a receiver whose answer may have
    // turned to yes calls resume. Must answer at once and never wait for the main thread.
    virtual bool shouldCacheGeneratorContinue() { return true; }
    // Main thread: the document has pages to make; sent once per document, before the worker
    // first waits for a yes on its behalf, so a receiver can show the run while it is paused.
    virtual void startCacheGeneration(const std::string& path) { (void)path; }
};

// Fills the page-image cache, and with the setting auto_generation_text_cache the PDF page-text
// cache, on a background thread: for one book from a start page (the pages from there to the
// end, then the pages before it), or for every document below a folder, the covers of all of
// them first. Pages whose cache files are valid cost nothing, and in a folder run a document
// whose last page is cached is skipped whole.
//
// Before every page and every document the worker asks its delegate whether it may go on and
// otherwise waits, without polling, until woken. Page images are made under the image loader's
// creation lock, so never at the same time as an on-screen load.
//
// Always owned by a shared_ptr (create()). A run keeps the generator alive until its finish
// messages have been handled on the main thread; to end a run early: setDelegate({}), cancel()
// and let it go. The delegate is held weakly; after setDelegate returns the old delegate is no
// longer asked or told anything.
class ImageCacheGenerator : public ImageLoaderDelegate, public std::enable_shared_from_this<ImageCacheGenerator> {
public:
    // One document of a run.
    struct DocumentInfo {
        std::string path;  // empty: no document
        int numberOfPages = 0;
        std::optional<int> startPage;  // none: from the first page
    };

    static std::shared_ptr<ImageCacheGenerator> create();
    // Returns once no generation thread runs (false after the given time): a process about to
    // end must not leave one running into its static destruction.
    static bool waitForRunningThreads(double seconds);
    ~ImageCacheGenerator() override;
    ImageCacheGenerator(const ImageCacheGenerator&) = delete;
    ImageCacheGenerator& operator=(const ImageCacheGenerator&) = delete;

    std::weak_ptr<ImageCacheGeneratorDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ImageCacheGeneratorDelegate> delegate);

    // The document of a single-document run.
    void setDocumentPath(const std::string& path, int numberOfPages, int startPage);
    std::optional<DocumentInfo> docInfo() const;

    // Runs the single-document worker on a new thread of low priority.
    void startThread();
    // Runs the folder worker on a new thread of normal priority: the covers of every document
    // below the folder, then all their pages. The flag does not change the run.
    void startGeneratingCacheInDirectory(const std::string& folder, bool suspend);
    // Wake a waiting worker so that it asks its delegate again.
    void suspend();
    void resume();
    // The worker stops at its next check; a waiting worker is woken and stops.
    void cancel();

    bool isLoading() const { return loading_; }
    bool isCancelled() const { return cancel_; }

    // True for a document that is not a PDF; for a PDF, whether the page's text caches are valid.
    static bool existTextCache(const std::string& path, int page);
    static void generatePageTextCache(const std::string& path, int page);
    // Whether the full-page cache file of the document's last page is valid.
    static bool existCacheLastPage(const DocumentInfo& document);

private:
    ImageCacheGenerator() = default;

    // Returns once the delegate lets the worker go on, or the run is cancelled.
    void waitForDelegate();
    // `started`: whether startCacheGeneration went out for this document.
    void loadImage(const std::string& path, int firstPage, int numberOfPages, bool& started);
    void loadImage(const DocumentInfo& document, bool onlyFrontCover);
    void loadImagesRecursive(const std::string& folder, bool onlyFrontCover);
    void handleFinish(const DocumentInfo& document);
    void handleFinishGeneratingAllCache();
    // The delegate, for a call on the main thread.
    std::shared_ptr<ImageCacheGeneratorDelegate> currentDelegate() const;

    mutable std::mutex condLock_;
    std::condition_variable condSuspend_;
    std::weak_ptr<ImageCacheGeneratorDelegate> delegate_;  // under condLock_
    std::optional<DocumentInfo> docInfo_;                  // under condLock_
    std::atomic<bool> loading_{false};
    std::atomic<bool> cancel_{false};
};

}  // namespace korvane
