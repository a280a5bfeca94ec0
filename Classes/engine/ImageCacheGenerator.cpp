#include "engine/ImageCacheGenerator.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/ContentInfo.h"
#include "core/FileInfo.h"
#include "core/FileProperty.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "engine/PDFPage.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"
#include "fnd/Thread.h"

namespace korvane {

namespace {

constexpr double kSingleDocumentPriority = 0.1;  // the screen and on-screen loads come first
constexpr double kFolderPriority = 0.5;
constexpr const char* kErrorFilesFolder = "#ERROR_FILES#";

// A screen must not be freed on the worker, so the worker's reference to its delegate is
// always dropped on the main thread (it may be the last one).
void dropOnMainThread(std::shared_ptr<ImageCacheGeneratorDelegate> delegate) {
    if (delegate) fnd::performOnMainThread([delegate = std::move(delegate)] {}, false);
}

// The generation threads running now, so that a process about to end can wait for them.
struct RunningThreads {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

RunningThreads& runningThreads() {
    static auto* running = new RunningThreads;  // lives past static destruction, like the threads
    return *running;
}

// Counts one thread from before it starts until its work is done.
class RunningThread {
public:
    RunningThread() {
        std::lock_guard lock(runningThreads().mutex);
        ++runningThreads().count;
    }
    RunningThread(const RunningThread&) = delete;
    RunningThread& operator=(const RunningThread&) = delete;
    ~RunningThread() {
        RunningThreads& r = runningThreads();
        std::lock_guard lock(r.mutex);
        if (--r.count == 0) r.ended.notify_all();
    }
};

}  // namespace

bool ImageCacheGenerator::waitForRunningThreads(double seconds) {
    RunningThreads& r = runningThreads();
    std::unique_lock lock(r.mutex);
    return r.ended.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return r.count == 0; });
}

std::shared_ptr<ImageCacheGenerator> ImageCacheGenerator::create() {
    return std::shared_ptr<ImageCacheGenerator>(new ImageCacheGenerator);
}

ImageCacheGenerator::~ImageCacheGenerator() {
    setDelegate({});
    cancel();
}

std::weak_ptr<ImageCacheGeneratorDelegate> ImageCacheGenerator::delegate() const {
    std::lock_guard lock(condLock_);
    return delegate_;
}

void ImageCacheGenerator::setDelegate(std::weak_ptr<ImageCacheGeneratorDelegate> delegate) {
    // Under the condition's lock: a question to the old delegate on the worker has ended.
    std::lock_guard lock(condLock_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<ImageCacheGeneratorDelegate> ImageCacheGenerator::currentDelegate() const {
    std::lock_guard lock(condLock_);
    return delegate_.lock();
}

void ImageCacheGenerator::setDocumentPath(const std::string& path, int numberOfPages, int startPage) {
    std::lock_guard lock(condLock_);
    docInfo_ = DocumentInfo{path, numberOfPages, startPage};
}

std::optional<ImageCacheGenerator::DocumentInfo> ImageCacheGenerator::docInfo() const {
    std::lock_guard lock(condLock_);
    return docInfo_;
}

// ---- starting, pausing and stopping ----

void ImageCacheGenerator::startThread() {
    cancel_ = false;
    loading_ = true;
    std::optional<DocumentInfo> document = docInfo();
    std::shared_ptr<ImageCacheGenerator> self = shared_from_this();  // until the run is done
    auto running = std::make_shared<RunningThread>();
    fnd::detachThread(
        [self, document, running] {
            if (document)
                self->loadImage(*document, false);
            else
                self->loading_ = false;
        },
        kSingleDocumentPriority);
}

void ImageCacheGenerator::startGeneratingCacheInDirectory(const std::string& folder, bool suspend) {
    (void)suspend;
    cancel_ = false;
    loading_ = true;
    std::shared_ptr<ImageCacheGenerator> self = shared_from_this();
    auto running = std::make_shared<RunningThread>();
    fnd::detachThread(
        [self, folder, running] {
            self->loadImagesRecursive(folder, true);
            self->loadImagesRecursive(folder, false);
            fnd::performOnMainThread([self] { self->handleFinishGeneratingAllCache(); }, false);
        },
        kFolderPriority);
}

void ImageCacheGenerator::suspend() {
    std::lock_guard lock(condLock_);
    condSuspend_.notify_all();
}

void ImageCacheGenerator::resume() {
    std::lock_guard lock(condLock_);
    condSuspend_.notify_all();
}

void ImageCacheGenerator::cancel() {
    cancel_ = true;
    resume();
}

void ImageCacheGenerator::waitForDelegate() {
    std::unique_lock lock(condLock_);
    for (;;) {
        // A cancelled run stops waiting even while the delegate still says no: nothing would
        // otherwise end the thread.
        if (cancel_) return;
        std::shared_ptr<ImageCacheGeneratorDelegate> delegate = delegate_.lock();
        const bool goOn = !delegate || delegate->shouldCacheGeneratorContinue();
        dropOnMainThread(std::move(delegate));
        if (goOn) return;
        condSuspend_.wait(lock);
    }
}

// ---- the work ----

bool ImageCacheGenerator::existTextCache(const std::string& path, int page) {
    if (!isPDFFile(path)) return true;
    return PDFPage::pageTextCacheExists(path, page);
}

void ImageCacheGenerator::generatePageTextCache(const std::string& path, int page) {
    PDFPage pdfPage(path, page);
    pdfPage.generatePageTextCache();
}

bool ImageCacheGenerator::existCacheLastPage(const DocumentInfo& document) {
    auto loader = ImageLoader::initWithPath(document.path, document.numberOfPages - 1, ImageLoader::kSizeFullPage);
    return loader && loader->existCacheImage();
}

void ImageCacheGenerator::loadImage(const std::string& path, int firstPage, int numberOfPages, bool& started) {
    if (path.empty()) return;
    const bool textCache = Preferences::getBool("auto_generation_text_cache");
    const int end = firstPage + std::max(numberOfPages, 0);
    // The text caches of the pages in a row share one open document and its fonts.
    std::optional<PDFPage::BuildRun> textRun;
    if (textCache && isPDFFile(path)) textRun.emplace(path);
    std::shared_ptr<ImageCacheGenerator> self = shared_from_this();
    for (int page = firstPage; page < end; ++page) {
        if (cancel_) return;
        auto loader = ImageLoader::initWithPath(path, page, ImageLoader::kSizeFullPage);
        if (!loader) continue;
        bool imageValid = loader->existCacheImage();
        bool textMissing = textCache && !existTextCache(path, page);
        if (imageValid && !textMissing) continue;  // a valid page costs no pause
        if (!started) {
            started = true;
            fnd::performOnMainThread(
                [self, path] {
                    if (auto delegate = self->currentDelegate()) delegate->startCacheGeneration(path);
                },
                false);
        }
        waitForDelegate();
        if (cancel_) return;
        // The screen may have made the page meanwhile.
        imageValid = loader->existCacheImage();
        textMissing = textCache && !existTextCache(path, page);
        if (imageValid && !textMissing) continue;

        loader->setDelegate(this);
        // Reported before the attempt, so a page that fails is reported too.
        fnd::performOnMainThread(
            [self, path, page, end] {
                if (auto delegate = self->currentDelegate()) delegate->progress(path, page, end);
            },
            false);
        if (!imageValid) loader->makeCacheFiles();
        loader.reset();
        if (cancel_) return;
        if (textMissing) generatePageTextCache(path, page);
    }
}

void ImageCacheGenerator::loadImage(const DocumentInfo& document, bool onlyFrontCover) {
    if (document.path.empty()) return;
    bool started = false;
    if (onlyFrontCover) {
        loadImage(document.path, 0, 1, started);
    } else {
        // From the reader's page to the end, then the pages before it.
        const int pages = std::max(document.numberOfPages, 0);
        const int start = std::clamp(document.startPage.value_or(0), 0, pages);
        loadImage(document.path, start, pages - start, started);
        if (start >= 1) loadImage(document.path, 0, start, started);
    }
    loading_ = false;
    std::shared_ptr<ImageCacheGenerator> self = shared_from_this();  // until handled
    fnd::performOnMainThread([self, document] { self->handleFinish(document); }, false);
}

void ImageCacheGenerator::loadImagesRecursive(const std::string& folder, bool onlyFrontCover) {
    waitForDelegate();
    if (cancel_) return;  // a cancelled run starts no document, also not in its second pass

    auto names = fnd::contentsOfDirectory(folder);
    if (!names) return;
    std::sort(names->begin(), names->end());  // the same order on every file system
    const std::string errorFiles = fnd::appendingPathComponent(getDocumentsPath(), kErrorFilesFolder);
    std::vector<std::string> documents, folders;
    for (const std::string& name : *names) {
        const std::string path = fnd::appendingPathComponent(folder, name);
        const std::string type = ContentInfo::initWithPath(path)->type();
        if (type == ContentInfo::kTypeFolder) {
            if (!fnd::equalsIgnoringCase(path, errorFiles)) folders.push_back(path);
        } else if (type != ContentInfo::kTypeUnknown) {
            documents.push_back(path);
        }
    }

    for (const std::string& path : documents) {
        DocumentInfo document{path, FileInfo(path).numPages(), 0};
        if (!existCacheLastPage(document)) loadImage(document, onlyFrontCover);
        if (cancel_) return;
        waitForDelegate();
    }
    for (const std::string& path : folders) {
        loadImagesRecursive(path, onlyFrontCover);
        if (cancel_) return;
    }
}

// ---- on the main thread ----

void ImageCacheGenerator::handleFinish(const DocumentInfo& document) {
    // A book whose record knows no page count learns it from the run; one deleted or moved
    // meanwhile gets no record made again at its old place.
    if (fnd::fileExists(document.path)) {
        FileProperty property(document.path);
        if (property.numberOfPages() == 0 && document.numberOfPages != 0) {
            property.setNumberOfPages(document.numberOfPages);
            property.save();
        }
    }
    if (auto delegate = currentDelegate()) delegate->finishCacheGeneration();
}

void ImageCacheGenerator::handleFinishGeneratingAllCache() {
    if (auto delegate = currentDelegate()) delegate->finishGeneratingAllCache();
}

}  // namespace korvane
