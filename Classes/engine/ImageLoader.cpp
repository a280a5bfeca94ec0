#include "engine/ImageLoader.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "core/DeviceUtils.h"
#include "core/FileUtil.h"
#include "core/GeometryUtils.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/WorkTally.h"
#include "engine/ImageUtil.h"
#include "engine/OpenedBook.h"
#include "engine/PDFImage.h"
#include "engine/PagePreviews.h"
#include "engine/RarPageArchive.h"
#include "engine/ResourceCacheManager.h"
#include "engine/ZipPageArchive.h"
#include "gfx/AreaMean.h"
#include "gfx/JPEGWriter.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/Thread.h"
#include "fnd/URL.h"
#include "online/DownloadCacheManager.h"
#include "online/DownloadContent.h"
#include "online/DownloadManager.h"
#include "online/HTMLParser.h"

namespace korvane {

namespace {

// The crash marker's file in the home folder.
constexpr const char* kCreationMarkerFile = "Library/Korvane/page_in_process";

// Plain images from URLs use the platform's own cache rules.
constexpr int kPlainImageCachePolicy = 2;

// No cache file we write is larger: the largest page image is a spread, twice the page width by
// the page height in pixels, and no JPEG of it comes near 4 bytes a pixel.
std::uint64_t maxCacheFileBytes() {
    const std::uint64_t scale = getScreenScale() == 2.0 ? 2 : 1;
    return 2ull * Preferences::getPageImageWidth() * scale * Preferences::getPageImageHeight() * scale * 4;
}

// Whether the file can be a whole cache image of ours: a regular file (a pipe or a device would
// block or never end), no larger than we write, starting and ending with the JPEG markers that
// a file cut short lacks. Opened without blocking; nothing but the two ends is read.
bool looksLikeWholeCacheFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    std::uint8_t head[2] = {0, 0}, tail[2] = {0, 0};
    const bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 4 &&
                       static_cast<std::uint64_t>(st.st_size) <= maxCacheFileBytes() &&
                       ::pread(fd, head, 2, 0) == 2 && ::pread(fd, tail, 2, st.st_size - 2) == 2 &&
                       head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9;
    ::close(fd);
    return whole;
}

// One creation at a time in the whole process, so the crash marker always names the page
// being made; background loads also queue among themselves on the loading lock.
std::mutex& creationLock() {
    static std::mutex* lock = new std::mutex;  // lives until exit, also past static destruction
    return *lock;
}

// Background loads take turns in the order they were started, so their images reach the main
// thread in request order (a plain mutex would let a later request overtake an earlier one).
class LoadingTurns {
public:
    std::uint64_t take() {
        std::lock_guard lock(mutex_);
        return next_++;
    }
    void wait(std::uint64_t turn) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return serving_ == turn; });
    }
    void done() {
        {
            std::lock_guard lock(mutex_);
            ++serving_;
        }
        changed_.notify_all();
    }
    // Until every turn taken so far is done, at most the given time.
    bool waitAllDone(double seconds) {
        std::unique_lock lock(mutex_);
        const std::uint64_t last = next_;
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return serving_ >= last; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ = 0, serving_ = 0;
};

// A page a background load made stays at hand while another load of the same request waits for
// its turn, and that load takes it: one making serves them all, cancelled or not (a view taken
// into a slot and replaced before its page came is asked for the page again by the next pool
// fill, which would otherwise read or make it again once the cancelled page was dropped).
class PagesAwaited {
public:
    void enter(const std::string& key) {
        std::lock_guard lock(mutex_);
        ++entries_[key].loads;
    }
    // What an earlier load of the request made, if anything.
    gfx::ImagePtr made(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : it->second.image;
    }
    // A load is done with its request: what it made stays for the loads still waiting.
    void leave(const std::string& key, const gfx::ImagePtr& image) {
        gfx::ImagePtr dropped;  // freed after the lock is let go
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return;
        if (--it->second.loads == 0) {
            dropped = std::move(it->second.image);
            entries_.erase(it);
        } else if (image) {
            dropped = std::exchange(it->second.image, image);
        }
    }

private:
    struct Entry {
        int loads = 0;  // started and not yet done with their request
        gfx::ImagePtr image;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

PagesAwaited& pagesAwaited() {
    static PagesAwaited* pages = new PagesAwaited;  // lives until exit, as the loads may
    return *pages;
}

// Creations ended in the process: cache files are only written inside one.
std::atomic<std::uint64_t>& creationsEnded() {
    static std::atomic<std::uint64_t> ended{0};
    return ended;
}

LoadingTurns& loadingTurns() {
    static LoadingTurns* turns = new LoadingTurns;  // lives until exit, also past static destruction
    return *turns;
}

std::mutex& hookLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::function<void(const std::string&, int)>& creationHook() {
    static auto* hook = new std::function<void(const std::string&, int)>;
    return *hook;
}

std::function<void(const std::string&, int)>& cacheWritingHook() {
    static auto* hook = new std::function<void(const std::string&, int)>;
    return *hook;
}

// Calls a test's hook, when one is set, with the document and page.
void callHook(const std::function<void(const std::string&, int)>& hook, const std::string& path, int page) {
    std::function<void(const std::string&, int)> call;
    {
        std::lock_guard lock(hookLock());
        call = hook;
    }
    if (call) call(path, page);
}

// Writes a cache file whole under a temporary name and renames it into place, so a reader (or
// the next start after a crash) never finds a half-written image that still dates as valid.
bool writeCacheFile(const std::string& path, const fnd::Data& bytes) {
    if (bytes.empty()) return false;
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        // A folder where a cache file belongs holds nothing of ours: it makes way for the page.
        const bool folder = errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST;
        ok = folder && fnd::removeItem(path) && ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool writeJPEG(const gfx::ImagePtr& image, double quality, const std::optional<std::string>& path) {
    if (!image || !path) return false;
    fnd::Error error;
    fnd::Data jpeg = image->encodeJPEG(quality, &error);
    if (jpeg.empty()) {
        fnd::logLine("Cannot encode the page image " + *path + ": " + error.localizedDescription());
        return false;
    }
    if (!writeCacheFile(*path, jpeg)) {
        fnd::logLine("Cannot write the page image " + *path);
        return false;
    }
    return true;
}

bool isZipType(const std::string& type) { return type == kMIMETypeZIP || type == kMIMETypeCBZ; }
bool isRarType(const std::string& type) { return type == kMIMETypeRAR || type == kMIMETypeCBR; }

// A side given as a float, as an int when a bitmap of it could be made.
bool pixelSide(double v, int* out) {
    if (!std::isfinite(v)) return false;
    v = std::trunc(v);
    if (v < 1 || v > gfx::Image::kMaxSide) return false;
    *out = static_cast<int>(v);
    return true;
}

// The whole of an image scaled to a size in points. Cairo's smoothing filters cost more the
// further they reduce (a high-quality thumbnail of a tablet page took 30 ms, against 3 ms this
// way): the image is first halved with a plain box filter, the usual prefilter, until the last
// step reduces by less than half. That last reduction takes the good filter (a box, or bilinear
// near full size) for the best one: after the box steps they look alike, and the best one's
// convolution cost a third of a text page's whole time.
gfx::Size keptVisible(gfx::Size size) {
    // The thin side of a very thin page keeps one point rather than vanish.
    if (size.width > 0 && size.width < 1) size.width = 1;
    if (size.height > 0 && size.height < 1) size.height = 1;
    return size;
}

// Fractions of an image (the zero rectangle: all of it) in the pixels of an image of w x h.
bool isWhole(const gfx::Rect& fractions) { return fractions.size.width == 0 && fractions.size.height == 0; }
gfx::Rect partOf(const gfx::Rect& fractions, double w, double h) {
    if (isWhole(fractions)) return gfx::Rect(0, 0, w, h);
    return gfx::Rect(fractions.origin.x * w, fractions.origin.y * h, fractions.size.width * w,
                     fractions.size.height * h);
}

// The pixels an image of `size` points has at `scale`, as scaleWhole makes it.
std::pair<double, double> pixelsOf(gfx::Size size, double scale) {
    size = keptVisible(size);
    return {std::trunc(size.width) * scale, std::trunc(size.height) * scale};
}

gfx::ImagePtr scaleWhole(gfx::Size size, gfx::ImagePtr source, double scale, gfx::InterpolationQuality quality) {
    if (!source || !(scale > 0) || !std::isfinite(scale)) return nullptr;
    size = keptVisible(size);
    const auto [width, height] = pixelsOf(size, scale);
    while (width >= 1 && height >= 1 && source->pixelWidth() >= 2 * width && source->pixelHeight() >= 2 * height) {
        gfx::ImagePtr half = ImageUtil::createSuperSampleImage(source);
        if (!half) break;
        source = std::move(half);
    }
    const bool reduces = source->pixelWidth() >= width && source->pixelHeight() >= height;
    if (quality == gfx::InterpolationQuality::High && reduces) quality = gfx::InterpolationQuality::Medium;
    return ImageUtil::createImage(size, source, gfx::Rect::zero(), scale, quality);
}

// Clears the crash marker and lets go of the creation lock once, on whichever way the creation
// ends.
class CreationScope {
public:
    CreationScope(const std::string& path, int page) { ImageLoader::beginCreatingImage(path, page); }
    ~CreationScope() { end(); }
    void end() {
        if (open_) ImageLoader::endCreatingImage();
        open_ = false;
    }

private:
    bool open_ = true;
};

}  // namespace

// ---- making loaders ----

std::shared_ptr<ImageLoader> ImageLoader::initWithPath(const std::string& path, int page, int size) {
    if (path.empty() || page < 0) return nullptr;
    std::shared_ptr<ImageLoader> loader(new ImageLoader);
    loader->path_ = path;
    loader->page_ = page;
    loader->size_ = size;
    loader->dstRect_ = gfx::Rect(0, 0, Preferences::getPageImageWidth(), Preferences::getPageImageHeight());
    return loader;
}

std::shared_ptr<ImageLoader> ImageLoader::initWithPath(const std::string& path, int page, int zoomLevel, int column,
                                                       int row, gfx::Rect srcRect, gfx::Rect dstRect) {
    if (path.empty() || page < 0) return nullptr;
    std::shared_ptr<ImageLoader> loader(new ImageLoader);
    loader->path_ = path;
    loader->page_ = page;
    loader->size_ = kSizeTile;
    loader->tileIndexZoomLevel_ = zoomLevel;
    loader->tileIndexColumn_ = column;
    loader->tileIndexRow_ = row;
    loader->srcRect_ = srcRect;
    loader->dstRect_ = dstRect;
    return loader;
}

std::shared_ptr<ImageLoader> ImageLoader::initWithPath(const std::string& path, int page, gfx::Rect srcRect,
                                                       gfx::Rect dstRect) {
    return initWithPath(path, page, 0, 0, 0, srcRect, dstRect);
}

std::shared_ptr<ImageLoader> ImageLoader::initWithURL(const std::string& url) {
    if (url.empty()) return nullptr;
    std::shared_ptr<ImageLoader> loader(new ImageLoader);
    loader->url_ = url;
    return loader;
}

std::shared_ptr<ImageLoader> ImageLoader::initWithFavicon(const std::string& pageURL) {
    auto loader = initWithURL(pageURL);
    if (loader) loader->favicon_ = true;
    return loader;
}

ImageLoader::~ImageLoader() {
    // Nobody is told of a cancel while the loader is being dropped.
    delegate_ = nullptr;
    cancel();
}

// ---- loading ----

void ImageLoader::loadInBackground() {
    if (!url_.empty()) {
        loadURLInBackground();
        return;
    }
    std::shared_ptr<ImageLoader> self = shared_from_this();  // kept alive until delivered
    loading_ = true;
    cancel_ = false;
    if (delegate_) delegate_->imageLoaderWillStartLoadingImage();
    // A cached size of a page (no tile) is one request however many loads ask for it.
    std::optional<std::string> request;
    if (size_ != kSizeTile) request = fnd::format("%d %d ", page_, size_) + ResourceCacheManager::normalizePath(path_);
    if (request) pagesAwaited().enter(*request);
    const std::uint64_t turn = loadingTurns().take();
    fnd::detachThread([self, turn, request] {
        loadingTurns().wait(turn);
        struct TurnEnd {
            ~TurnEnd() { loadingTurns().done(); }
        } turnEnd;  // the next load goes on whatever happens to this one
        // Posted before the next turn starts: deliveries keep the order of the turns. A full
        // page goes as soon as it is made, before its cache files are written.
        bool delivered = false;
        self->madeEarly_ = [&](const gfx::ImagePtr& made) {
            delivered = true;
            fnd::performOnMainThread([self, made] { self->deliver(made); }, false);
        };
        gfx::ImagePtr image;
        struct Leave {
            const std::optional<std::string>& request;
            gfx::ImagePtr& image;
            ~Leave() {
                if (request) pagesAwaited().leave(*request, image);
            }
        } leave{request, image};  // also when the making throws: the next load of the page makes it
        if (request && !self->cancel_) image = pagesAwaited().made(*request);
        // Reading back a page of ours is no creation: it neither waits for one running (the
        // cache generator's) nor puts the crash marker on disk.
        if (!image && !self->cancel_ && request) image = self->createValidCacheImage();
        if (!image && !self->cancel_) image = self->createImage(false);
        self->madeEarly_ = nullptr;
        if (!delivered) fnd::performOnMainThread([self, image] { self->deliver(image); }, false);
    });
}

void ImageLoader::loadURLInBackground() {
    std::shared_ptr<ImageLoader> self = shared_from_this();
    loading_ = true;
    cancel_ = false;
    if (delegate_) delegate_->imageLoaderWillStartLoadingImage();
    {
        std::lock_guard lock(urlMutex_);
        urlLoadSelf_ = self;
        phaseOfLoadingFavicon_ = 0;
    }
    startDownload(url_, favicon_ ? DownloadContent::kCachePolicyDownloadCache : kPlainImageCachePolicy);
}

// Hands the download's reports to the loader, which it does not keep alive.
class ImageLoader::DownloadObserver : public DownloadContentDelegate {
public:
    explicit DownloadObserver(std::weak_ptr<ImageLoader> loader) : loader_(std::move(loader)) {}
    void downloadContentDidDownload(DownloadContent& content) override {
        if (auto loader = loader_.lock()) loader->downloadDidDownload(content);
    }
    void downloadContentDidCancel(DownloadContent&) override {}
    void downloadContentError(DownloadContent&, const fnd::Error&) override {
        if (auto loader = loader_.lock()) loader->downloadFailed();
    }
    void downloadContentProgress(DownloadContent& content) override {
        if (auto loader = loader_.lock()) loader->downloadProgress(content);
    }

private:
    std::weak_ptr<ImageLoader> loader_;
};

void ImageLoader::startDownload(const std::string& url, int cachePolicy) {
    const auto parsed = fnd::URL::parse(url);
    if (!parsed) {
        finishURLLoad(nullptr);
        return;
    }
    std::shared_ptr<DownloadObserver> observer;
    {
        std::lock_guard lock(urlMutex_);
        if (cancel_) return;
        if (!downloadObserver_) downloadObserver_ = std::make_shared<DownloadObserver>(weak_from_this());
        observer = downloadObserver_;
    }
    // Into memory; a download answered from the download cache reports before this returns.
    auto content =
        DownloadManager::defaultManager()->addDownloadContent(*parsed, std::nullopt, observer, true, cachePolicy);
    std::lock_guard lock(urlMutex_);
    if (cancel_) {
        content->removeDelegate(observer.get());
        content->cancel();
        return;
    }
    if (content->stat() == DownloadContent::kStateRunning) downloadContent_ = content;
}

void ImageLoader::downloadProgress(DownloadContent& content) {
    {
        std::lock_guard lock(urlMutex_);
        if (cancel_ || !favicon_ || phaseOfLoadingFavicon_ != 0) return;
        if (content.MIMEType() == "text/html") return;
        // Not a page: no icon link to read, so the site's own icon.
        phaseOfLoadingFavicon_ = 1;
        faviconURL_ = getFaviconURL(url_, std::nullopt);
        downloadContent_.reset();
    }
    content.removeDelegate(downloadObserver_.get());
    content.cancel();
    startDownload(faviconURL_, DownloadContent::kCachePolicyDownloadCache);
}

void ImageLoader::downloadDidDownload(DownloadContent& content) {
    const std::optional<fnd::Data> data = content.data();
    bool fetchIcon = false;
    {
        std::lock_guard lock(urlMutex_);
        if (cancel_) return;
        downloadContent_.reset();
        if (favicon_ && phaseOfLoadingFavicon_ == 0 && !content.cachehit()) {
            std::optional<std::string> link;
            if (data) link = HTMLParser(*data).getURLOfFavicon();
            faviconURL_ = getFaviconURL(url_, link);
            phaseOfLoadingFavicon_ = 1;
            fetchIcon = true;
        }
    }
    if (fetchIcon) {
        startDownload(faviconURL_, DownloadContent::kCachePolicyDownloadCache);
        return;
    }
    // Kept under the page's address, so the next icon load of the page is answered at once.
    if (favicon_ && !content.cachehit())
        if (auto temporary = content.temporaryFilePath())
            DownloadCacheManager::defaultManager().storeURLToCache(url_, *temporary,
                                                                   DownloadCacheManager::kCacheTypeFavicon);
    finishURLLoad(data ? gfx::Image::decode(*data) : nullptr);
}

void ImageLoader::downloadFailed() {
    {
        std::lock_guard lock(urlMutex_);
        if (cancel_) return;
        downloadContent_.reset();
    }
    finishURLLoad(nullptr);
}

void ImageLoader::finishURLLoad(const gfx::ImagePtr& image) {
    std::shared_ptr<ImageLoader> self = shared_from_this();
    fnd::performOnMainThread(
        [self, image] {
            self->deliver(image);
            std::lock_guard lock(self->urlMutex_);
            self->urlLoadSelf_.reset();
        },
        false);
}

void ImageLoader::loadSync() {
    if (url_.empty()) {
        std::shared_ptr<ImageLoader> self = shared_from_this();
        // A cache file that does not decode is gone now; the page is made again below.
        if (gfx::ImagePtr image = createValidCacheImage()) {
            loading_ = true;
            cancel_ = false;
            deliver(image);
            return;
        }
    }
    loadInBackground();
}

void ImageLoader::loadWithPreview() {
    loadPreview();
    loadInBackground();
}

void ImageLoader::loadPreview() {
    if (!url_.empty() || size_ != kSizeFullPage || !delegate_) return;
    auto thumbnail = initWithPath(path_, page_, kSizeThumbnail);
    if (gfx::ImagePtr preview = thumbnail ? thumbnail->createValidCacheImage() : nullptr)
        delegate_->imageLoaderDidLoadPreview(preview);
}

void ImageLoader::deliver(const gfx::ImagePtr& image) {
    if (!cancel_ && delegate_) delegate_->imageLoaderDidLoadImage(image);
    loading_ = false;
    loaded_ = true;
}

void ImageLoader::cancel() {
    std::shared_ptr<ImageLoader> keep;  // the URL load's hold, let go when this returns
    if (loading_ && !cancel_) {
        std::shared_ptr<DownloadContent> content;
        {
            std::lock_guard lock(urlMutex_);
            cancel_ = true;
            content = std::move(downloadContent_);
            keep = std::move(urlLoadSelf_);  // nothing is delivered any more
        }
        if (content) {
            content->removeDelegate(downloadObserver_.get());
            content->cancel();
        }
        if (delegate_) delegate_->imageLoaderDidCancelLoadingImage();
    }
    delegate_ = nullptr;
}

// ---- cache files ----

bool ImageLoader::isCacheFileTemporaryName(std::string_view name) {
    // writeCacheFile's temporary of "f%@.%d", "t%@.%d" or "ts%@.%d"
    const auto target = fnd::temporaryTarget(name);
    if (!target) return false;
    std::string_view rest = *target;
    if (rest.starts_with("ts")) rest.remove_prefix(2);
    else if (rest.starts_with("t") || rest.starts_with("f")) rest.remove_prefix(1);
    else return false;
    if (rest.starts_with("@2x")) rest.remove_prefix(3);
    if (rest.size() < 2 || rest.front() != '.') return false;
    rest.remove_prefix(1);
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> ImageLoader::getCachePath(const std::string& path, int page, int size) {
    const char* pattern = nullptr;
    switch (size) {
        case kSizeThumbnail: pattern = "t%s.%d"; break;
        case kSizeFullPage: pattern = "f%s.%d"; break;
        case kSizeSmallCover: pattern = "ts%s.%d"; break;
        default: return std::nullopt;
    }
    auto folder = getCacheDirectoryOfPath(path);
    if (!folder) return std::nullopt;
    const char* marker = getScreenScale() == 2.0 ? "@2x" : "";
    return fnd::appendingPathComponent(*folder, fnd::format(pattern, marker, page));
}

bool ImageLoader::existCacheImage() const {
    // Only a creation writes cache files: none has ended since this request found none valid.
    if (missingAsOf_ && *missingAsOf_ == creationsEnded().load(std::memory_order_acquire)) return false;
    return validCacheDate().has_value();
}

std::optional<fnd::Date> ImageLoader::validCacheDate() const {
    // Read before the file is looked at, so a creation ending meanwhile makes it stale.
    const std::uint64_t creations = creationsEnded().load(std::memory_order_acquire);
    auto date = checkCacheFile();
    missingAsOf_ = date ? std::nullopt : std::optional<std::uint64_t>(creations);
    return date;
}

std::optional<fnd::Date> ImageLoader::checkCacheFile() const {
    auto cachePath = getCachePath(path_, page_, size_);
    if (!cachePath) return std::nullopt;
    WorkTally::count(WorkTally::kCacheFileCheck);
    auto cache = fnd::attributesOfItem(*cachePath, true);
    if (!cache) return std::nullopt;
    auto document = fnd::attributesOfItem(path_, true);
    if (!document) return std::nullopt;
    if (document->modificationDate > cache->modificationDate) return std::nullopt;
    auto version = getCacheVersionDate();
    if (version && *version > cache->modificationDate) return std::nullopt;
    if (!looksLikeWholeCacheFile(*cachePath)) return std::nullopt;
    return cache->modificationDate;
}

gfx::ImagePtr ImageLoader::createValidCacheImage() const {
    if (!existCacheImage()) return nullptr;
    auto cachePath = getCachePath(path_, page_, size_);
    return cachePath ? readCacheImage(*cachePath, true) : nullptr;
}

gfx::ImagePtr ImageLoader::createCacheImage() const {
    auto cachePath = getCachePath(path_, page_, size_);
    if (!cachePath) return nullptr;
    WorkTally::count(WorkTally::kCacheFileCheck);
    return readCacheImage(*cachePath, looksLikeWholeCacheFile(*cachePath));
}

gfx::ImagePtr ImageLoader::readCacheImage(const std::string& cachePath, bool whole) const {
    gfx::ImagePtr image;
    if (whole)
        image = ResourceCacheManager::createUIImage(
            cachePath, size_ == kSizeFullPage ? ResourceHold::Share : ResourceHold::Keep);
    if (!image) {
        // Damaged: shown as it is, it would stay broken on every launch. The book is intact.
        if (fnd::attributesOfItem(cachePath)) {
            fnd::logLine("Cache image " + cachePath + " cannot be read; removed to be made again");
            fnd::removeItem(cachePath);
        }
        return nullptr;
    }
    return image;
}

gfx::InterpolationQuality ImageLoader::getInterpolationQuality() {
    switch (Preferences::getInteger("image_quality")) {
        case 0: return gfx::InterpolationQuality::Low;
        case 1: return gfx::InterpolationQuality::Medium;
        default: return gfx::InterpolationQuality::High;
    }
}

// ---- creating ----

void ImageLoader::setCreationHookForTesting(std::function<void(const std::string& path, int page)> hook) {
    std::lock_guard lock(hookLock());
    creationHook() = std::move(hook);
}

void ImageLoader::setCacheWritingHookForTesting(std::function<void(const std::string& path, int page)> hook) {
    std::lock_guard lock(hookLock());
    cacheWritingHook() = std::move(hook);
}

namespace {

bool gMarkersStopped = false;          // under the creation lock
thread_local bool tMarkerDown = false;  // this thread's creation put the marker on disk

// The marker file "<page>\n<document path>", kept open and written in place: a write of a few
// bytes where the settings file would be rewritten whole and synced, twice a page. A process
// that dies keeps what it wrote; the file is only ever emptied, then written once, so it never
// holds the head of one marker over the tail of another.
struct MarkerFile {
    std::mutex lock;
    std::string path;
    int fd = -1;
    bool empty = false;  // known to be empty
};

MarkerFile& markerFile() {
    static auto* file = new MarkerFile;  // lives until exit: creations may run past static destruction
    return *file;
}

std::string markerPath() { return fnd::appendingPathComponent(fnd::homeDirectory(), kCreationMarkerFile); }

// The marker's folders, made one at a time inside the home folder and never the home folder
// itself: a creation that outlives a home folder that was removed must not make it again.
void makeMarkerFolder() {
    std::string folder = fnd::homeDirectory();
    const std::string within = fnd::deletingLastPathComponent(kCreationMarkerFile);
    for (std::size_t start = 0; start < within.size();) {
        const std::size_t end = std::min(within.find('/', start), within.size());
        folder.append(1, '/').append(within, start, end - start);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return;
        start = end + 1;
    }
}

// Opens the marker file itself, never what a link in its place names; -1 with EINVAL when it
// is no plain file.
int openMarker(const std::string& path, bool create) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0644);
    if (fd < 0) return fd;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    ::close(fd);
    errno = EINVAL;
    return -1;
}

// The open marker file of the current home folder; -1 when it cannot be made, or (create
// false) when there is none. Call locked.
int markerDescriptor(MarkerFile& f, bool create) {
    const std::string path = markerPath();
    struct stat held {};
    struct stat there {};
    // Opened again for another home folder, or when the file there is no longer the open one
    // (removed, or replaced: by a link, too).
    if (f.fd >= 0 && f.path == path && ::fstat(f.fd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 &&
        held.st_dev == there.st_dev && held.st_ino == there.st_ino)
        return f.fd;
    if (f.fd >= 0) ::close(f.fd);
    f.path = path;
    f.empty = false;
    if (create) makeMarkerFolder();
    f.fd = openMarker(path, create);
    // A link (or a pipe) in the marker's place is replaced by an empty file, as other files are
    // written: writing through it would change a file anywhere.
    if (f.fd < 0 && (errno == ELOOP || errno == EINVAL) &&
        fnd::writeFileAtomically(path, "", 0, nullptr, 0644, fnd::Durability::Unsynced)) {
        f.fd = openMarker(path, create);
        f.empty = f.fd >= 0;
    }
    return f.fd;
}

void writeMarker(const std::string& text) {
    MarkerFile& f = markerFile();
    std::lock_guard lock(f.lock);
    // No file is as good as an empty one: clearing makes none.
    const int fd = markerDescriptor(f, !text.empty());
    if (fd < 0 && text.empty() && errno == ENOENT) return;
    bool ok = fd >= 0;
    if (ok && !f.empty) {
        ok = ::ftruncate(fd, 0) == 0;
        f.empty = ok;
    }
    for (std::size_t done = 0; ok && done < text.size();) {
        f.empty = false;
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (!ok) fnd::logLine("Cannot write the crash marker " + f.path);
}

}  // namespace

void ImageLoader::beginCreatingImage(const std::string& path, int page) {
    creationLock().lock();
    if (gMarkersStopped) return;
    tMarkerDown = true;
    writeMarker(std::to_string(page) + "\n" + path);
    // Settings changed since they were last written reach the disk before a page that may bring
    // the process down; unchanged ones cost no write.
    Preferences::synchronize();
}

namespace {

// A marker is a page number, a line break and a document's path: never more than this.
constexpr std::size_t kMaxPageDigits = 9;
constexpr std::size_t kMaxMarkerBytes = kMaxPageDigits + 1 + PATH_MAX;

// Whether a marker may name the path: a document of the library, as a page is only made of one.
bool isMarkedDocument(std::string_view path) {
    const std::string documents = getDocumentsPath() + "/";
    if (path.size() > PATH_MAX || path.size() <= documents.size() || !path.starts_with(documents)) return false;
    if (path.find('\0') != std::string_view::npos) return false;
    for (std::string_view rest = path.substr(documents.size() - 1); !rest.empty();) {
        rest.remove_prefix(1);
        const std::string_view component = rest.substr(0, rest.find('/'));
        if (component.empty() || component == "." || component == "..") return false;
        rest.remove_prefix(component.size());
    }
    return true;
}

struct MarkerOnDisk {
    std::optional<std::pair<std::string, int>> marker;
    std::string damage;  // what makes the file no marker; empty when it is one, or none is there
};

// The file's bytes, no more than a marker can hold; a link is not followed.
std::optional<std::string> readMarkerBytes(const std::string& file, std::string* damage) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // None there. Anything else that cannot be read would trip every start again.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        *damage = errno == ELOOP ? "a link" : std::string("unreadable (") + std::strerror(errno) + ")";
        return std::nullopt;
    }
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *damage = "not a plain file";
    } else if (static_cast<std::uint64_t>(st.st_size) > kMaxMarkerBytes) {
        *damage = "larger than a marker";
    } else {
        // One byte more than a marker holds tells a file that grew meanwhile.
        text.resize(kMaxMarkerBytes + 1);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) *damage = std::string("unreadable (") + std::strerror(errno) + ")";
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        text.resize(done);
        if (done > kMaxMarkerBytes) *damage = "larger than a marker";
    }
    ::close(fd);
    if (!damage->empty()) return std::nullopt;
    return text;
}

// Reads no more than a marker can hold.
MarkerOnDisk readMarker(const std::string& file) {
    std::string damage;
    const auto bytes = readMarkerBytes(file, &damage);
    if (!bytes) return {std::nullopt, damage};
    if (bytes->empty()) return {};
    const std::string& text = *bytes;
    const std::size_t newline = text.find('\n');
    if (newline == std::string::npos || newline == 0 || newline > kMaxPageDigits) return {std::nullopt, "no page"};
    int page = 0;
    for (std::size_t i = 0; i < newline; ++i) {
        if (text[i] < '0' || text[i] > '9') return {std::nullopt, "no page"};
        page = page * 10 + (text[i] - '0');
    }
    std::string path = text.substr(newline + 1);
    if (!isMarkedDocument(path)) return {std::nullopt, "no document of the library"};
    return {std::make_pair(std::move(path), page), {}};
}

}  // namespace

std::optional<std::pair<std::string, int>> ImageLoader::creationMarkerOnDisk() {
    MarkerFile& f = markerFile();
    std::lock_guard lock(f.lock);
    return readMarker(markerPath()).marker;
}

void ImageLoader::adoptCreationMarker() {
    MarkerOnDisk read;
    {
        MarkerFile& f = markerFile();
        std::lock_guard lock(f.lock);
        read = readMarker(markerPath());
        if (!read.damage.empty()) {
            // Kept whole beside itself, like any damaged record; the next marker is a new file.
            if (f.fd >= 0) ::close(f.fd);
            f.fd = -1;
            const auto aside = fnd::moveAside(markerPath());
            fnd::logLine("The crash marker " + markerPath() + " is " + read.damage + "; " +
                         (aside ? "kept as " + *aside : std::string("it could not be moved aside")));
        }
    }
    // A marker an older build copied into the settings whole is no marker either.
    const std::string stored = Preferences::getString("pdf_path_in_process").value_or("");
    if (!stored.empty() && !isMarkedDocument(stored)) {
        fnd::logLine("The crash marker in the settings names no document of the library; cleared");
        Preferences::setString("pdf_path_in_process", std::string());
        Preferences::setInteger("pdf_page_in_process", 0);
        Preferences::synchronize();
    }
    if (!read.marker) return;
    Preferences::setString("pdf_path_in_process", read.marker->first);
    Preferences::setInteger("pdf_page_in_process", read.marker->second);
    Preferences::synchronize();
    clearCreationMarker();
}

void ImageLoader::clearCreationMarker() { writeMarker(std::string()); }

std::string ImageLoader::creationMarkerPath() { return markerPath(); }

void ImageLoader::waitForRunningCreation() { std::lock_guard lock(creationLock()); }

void ImageLoader::stopCreationMarkers() {
    std::lock_guard lock(creationLock());
    gMarkersStopped = true;
}

void ImageLoader::resumeCreationMarkers() {
    std::lock_guard lock(creationLock());
    gMarkersStopped = false;
}

bool ImageLoader::waitForBackgroundLoads(double seconds) {
    return loadingTurns().waitAllDone(seconds) && PagePreviews::waitUntilDone(seconds);
}

void ImageLoader::endCreatingImage() {
    if (tMarkerDown) {
        writeMarker(std::string());
        tMarkerDown = false;
    }
    creationsEnded().fetch_add(1, std::memory_order_release);
    creationLock().unlock();
}

gfx::ImagePtr ImageLoader::createImage(bool skipValidCache) { return make(skipValidCache, nullptr); }

bool ImageLoader::makeCacheFiles() {
    bool written = false;
    make(true, &written);
    return written;
}

gfx::ImagePtr ImageLoader::make(bool skipValidCache, bool* written) {
    CreationScope scope(path_, page_);
    callHook(creationHook(), path_, page_);

    const int pageWidth = Preferences::getPageImageWidth(), pageHeight = Preferences::getPageImageHeight();
    if (size_ != kSizeTile) dstRect_ = gfx::Rect(0, 0, pageWidth, pageHeight);

    auto folder = getCacheDirectoryOfPath(path_);
    // A document that is gone, perhaps with the home folder it was in, gets no cache folder.
    if (!folder || !fnd::fileExists(path_) || !fnd::createDirectory(*folder, true)) return nullptr;

    if (size_ != kSizeThumbnail && size_ != kSizeFullPage && size_ != kSizeTile && size_ != kSizeSmallCover) {
        scope.end();
        KV_ASSERT(false, "ImageLoader::createImage: unknown size code");
    }
    const bool tile = size_ == kSizeTile;
    if (!tile && skipValidCache) {
        if (existCacheImage()) return nullptr;
    } else if (!tile) {
        if (gfx::ImagePtr cached = createValidCacheImage()) return cached;
        // None, or it did not decode and is gone: the page is made again from the book.
    }

    // A destination no bitmap can have (empty, absurd or not a number) gives no image.
    int width = 0, height = 0;
    if (!pixelSide(dstRect_.size.width, &width) || !pixelSide(dstRect_.size.height, &height)) return nullptr;

    // The book open in the reader knows its type and its archive's pages.
    const auto book = OpenedBook::current(path_);
    const std::string mimeType = book ? book->mimeType() : FileUtil::getMIMEType(path_).value_or("");
    const gfx::InterpolationQuality quality = getInterpolationQuality();

    gfx::ImagePtr image;
    if (mimeType == kMIMETypePDF) {
        PDFImage renderer(path_, srcRect_, width, height, quality);
        fnd::Error error;
        image = renderer.getPageUIImage(page_, &error);
        numberOfPages_ = renderer.numPages();
        if (!image) fnd::logLine(fnd::format("No image of page %d of %s: ", page_, path_.c_str()) +
                                 error.localizedDescription());
    } else {
        const std::optional<fnd::Data> bytes = readArchivePage(mimeType, book.get());
        if (!bytes) return nullptr;
        if (written && !tile && writeArchivePageAsDecoded(*bytes, width, height)) {
            *written = true;
            return nullptr;
        }
        image = createArchivePage(*bytes, width, height, quality);
    }
    if (!image || tile) return image;
    // A page asked for in the background goes to its view now; its cache files come after.
    if (size_ == kSizeFullPage && madeEarly_) madeEarly_(image);
    callHook(cacheWritingHook(), path_, page_);

    const bool page = writeJPEG(image, kFullPageJPEGQuality, getCachePath(path_, page_, kSizeFullPage));
    if (written) *written = page;

    const double ratio = static_cast<double>(Preferences::getThumbnailImageWidth()) / pageWidth;
    const gfx::Size imageSize = pageSize_.value_or(image->size());
    gfx::ImagePtr thumbnail = scaleWhole(gfx::Size(imageSize.width * ratio, imageSize.height * ratio), image,
                                         image->scale(), gfx::InterpolationQuality::High);
    writeJPEG(thumbnail, kThumbnailJPEGQuality, getCachePath(path_, page_, kSizeThumbnail));

    gfx::ImagePtr cover;
    if (page_ == 0) {
        const gfx::Size coverSize(kSmallCoverWidth, kSmallCoverWidth * pageHeight / pageWidth);
        cover = scaleWhole(coverSize, image, image->scale(), gfx::InterpolationQuality::High);
        writeJPEG(cover, kThumbnailJPEGQuality, getCachePath(path_, page_, kSizeSmallCover));
    }

    switch (size_) {
        case kSizeThumbnail: return thumbnail;
        case kSizeSmallCover: return cover;
        default: return image;
    }
}

std::optional<fnd::Data> ImageLoader::readArchivePage(const std::string& mimeType, const OpenedBook* book) {
    std::optional<fnd::Data> bytes;
    if (book && book->zipPages()) {
        ResourceCacheManager::checkMemory();  // as a reader made by the cache manager would
        ZipPageArchive archive;
        if (archive.ZipOpenFile(path_, *book->zipPages())) {
            numberOfPages_ = archive.ZipGetNumImages();
            bytes = archive.ZipFileWithIndex(page_);
        }
    } else if (book && book->rarArchive()) {
        numberOfPages_ = book->rarArchive()->RarGetNumImages();
        bytes = book->rarArchive()->RarFileWithIndex(page_);
    } else if (isZipType(mimeType)) {
        if (auto archive = ResourceCacheManager::createZipPageArchive(path_, true)) {
            numberOfPages_ = archive->ZipGetNumImages();
            bytes = archive->ZipFileWithIndex(page_);
        }
    } else if (isRarType(mimeType)) {
        RarPageArchive archive;
        if (archive.RarOpenFile(path_)) {
            numberOfPages_ = archive.RarGetNumImages();
            bytes = archive.RarFileWithIndex(page_);
            archive.RarCloseFile();
        }
    }
    return bytes;
}

gfx::ImagePtr ImageLoader::createArchivePage(const fnd::Data& bytes, int width, int height,
                                             gfx::InterpolationQuality quality) {
    const bool tile = size_ == kSizeTile;
    const double scale = getScreenScale();
    gfx::Rect pixelRect;
    gfx::Size target;
    gfx::ImagePtr decoded =
        decodeArchivePage(bytes, srcRect_, gfx::Size(width, height), tile, scale, &pixelRect, &target);
    srcRect_ = pixelRect;
    if (!decoded) {
        fnd::logLine(fnd::format("Page %d of %s does not decode", page_, path_.c_str()));
        return nullptr;
    }
    const bool part = pixelRect.size.width != 0 && pixelRect.size.height != 0;
    const bool whole = !part || pixelRect == gfx::Rect(0, 0, decoded->pixelWidth(), decoded->pixelHeight());
    if (!tile) {
        // The page's thumbnail follows the size the page is shown at; the page itself is never
        // scaled above its source's own pixels, which the screen enlarges as it shows them
        // (a 1024 x 768 page made 1920 x 1440 cost most of a cover's time and file).
        pageSize_ = target;
        const gfx::Size source = whole ? gfx::Size(decoded->pixelWidth(), decoded->pixelHeight()) : pixelRect.size;
        if (target.width * scale >= source.width || target.height * scale >= source.height) {
            if (whole && !decoded->hasAlpha()) return decoded->withScale(scale);
            gfx::ImagePtr same = ImageUtil::createCGImage(source, decoded, whole ? gfx::Rect::zero() : pixelRect,
                                                          quality);
            return same ? same->withScale(scale) : nullptr;
        }
    }
    if (!whole) return ImageUtil::createImage(target, decoded, pixelRect, scale, quality);
    return scaleWhole(target, decoded, scale, quality);
}

gfx::DecodeOptions ImageLoader::archiveDecodeOptions(const fnd::Data& bytes, gfx::Rect fractions, gfx::Size bound,
                                                    bool tile, double scale, gfx::Size* targetSize,
                                                    gfx::ImageFormat* format, bool* probed) {
    const bool whole = isWhole(fractions);
    const auto full = gfx::Image::probeSize(bytes, format);
    *probed = full.has_value();
    gfx::DecodeOptions options;
    if (full) {
        // The result needs no more pixels than this, so a JPEG may be decoded reduced (1/2, 1/4
        // or 1/8 in the decoder), which is both faster and keeps memory bounded.
        const gfx::Rect source = partOf(fractions, full->width, full->height);
        *targetSize = archiveTargetSize(source.size, bound, tile);
        const double need = std::max(targetSize->width * scale / std::fabs(source.size.width),
                                     targetSize->height * scale / std::fabs(source.size.height));
        if (std::isfinite(need) && need > 0 && need < 1) {
            options.targetPixelWidth = static_cast<int>(std::ceil(full->width * need));
            options.targetPixelHeight = static_cast<int>(std::ceil(full->height * need));
            // A whole page needing more than half the photo is averaged down to the page's pixels
            // as it is decoded, never held at the photo's size.
            if (whole && !tile) {
                options.targetPixelWidth = static_cast<int>(std::trunc(targetSize->width) * scale);
                options.targetPixelHeight = static_cast<int>(std::trunc(targetSize->height) * scale);
                options.exactTargetSize = true;
            }
        }
    }
    return options;
}

gfx::ImagePtr ImageLoader::decodeArchivePage(const fnd::Data& bytes, gfx::Rect fractions, gfx::Size bound, bool tile,
                                             double scale, gfx::Rect* pixelRect, gfx::Size* targetSize) {
    gfx::ImageFormat format = gfx::ImageFormat::Unknown;
    bool probed = false;
    const gfx::DecodeOptions options =
        archiveDecodeOptions(bytes, fractions, bound, tile, scale, targetSize, &format, &probed);
    fnd::Error error;
    gfx::ImagePtr decoded = gfx::Image::decode(bytes, options, &error);
    // Too large to hold at the size asked for: take the strongest reductions that fit.
    for (int denominator : {2, 4, 8}) {
        if (decoded || format != gfx::ImageFormat::JPEG || error.code != gfx::kImageErrorTooLarge) break;
        gfx::DecodeOptions reduced;
        reduced.scaleDenominator = denominator;
        error = fnd::Error();
        decoded = gfx::Image::decode(bytes, reduced, &error);
    }
    if (!decoded) {
        *pixelRect = gfx::Rect::zero();
        return nullptr;
    }
    *pixelRect = partOf(fractions, decoded->pixelWidth(), decoded->pixelHeight());
    if (!probed) *targetSize = archiveTargetSize(pixelRect->size, bound, tile);
    return decoded;
}

// A tile has its destination's size; a page is its part of the image fitted into the page size,
// twice as wide for a spread so it keeps the full height.
gfx::Size ImageLoader::archiveTargetSize(gfx::Size source, gfx::Size bound, bool tile) {
    if (tile) return bound;
    const gfx::Size box(source.width < source.height ? bound.width : 2 * bound.width, bound.height);
    return fitSizeInSize(source, box);
}

bool ImageLoader::writeArchivePageAsDecoded(const fnd::Data& bytes, int width, int height) {
    const double scale = getScreenScale();
    gfx::Size target;
    gfx::ImageFormat format = gfx::ImageFormat::Unknown;
    bool probed = false;
    gfx::DecodeOptions options =
        archiveDecodeOptions(bytes, srcRect_, gfx::Size(width, height), false, scale, &target, &format, &probed);
    if (format != gfx::ImageFormat::JPEG || !options.exactTargetSize) return false;
    const int pw = options.targetPixelWidth, ph = options.targetPixelHeight;

    // The smaller files at the sizes the whole page would be scaled to; made from its rows too,
    // so each must fit inside the page.
    struct Smaller {
        std::optional<std::string> path;
        int width, height;
        std::optional<gfx::AreaMean> mean;
        gfx::PixelBuffer pixels;
    };
    auto pixels = [&](gfx::Size points) {
        const auto [w, h] = pixelsOf(points, scale);
        return std::make_pair(int(w), int(h));
    };
    const int pageWidth = Preferences::getPageImageWidth(), pageHeight = Preferences::getPageImageHeight();
    const double ratio = static_cast<double>(Preferences::getThumbnailImageWidth()) / pageWidth;
    std::vector<Smaller> smaller;
    const auto [tw, th] = pixels(gfx::Size(target.width * ratio, target.height * ratio));
    smaller.push_back({getCachePath(path_, page_, kSizeThumbnail), tw, th, std::nullopt, {}});
    if (page_ == 0) {
        const auto [cw, ch] = pixels(gfx::Size(kSmallCoverWidth, kSmallCoverWidth * pageHeight / pageWidth));
        smaller.push_back({getCachePath(path_, page_, kSizeSmallCover), cw, ch, std::nullopt, {}});
    }
    for (Smaller& s : smaller) {
        if (s.width < 1 || s.height < 1 || s.width > pw || s.height > ph) return false;
        s.pixels = gfx::PixelBuffer(std::size_t(s.width) * std::size_t(s.height) * 4);
        if (!s.pixels) return false;
        s.mean.emplace(pw, ph, s.width, s.height);
    }

    gfx::JPEGWriter page(pw, ph, kFullPageJPEGQuality);
    fnd::Error error;
    const bool decoded = gfx::Image::decodeRows(
        bytes, options,
        [&](const std::uint8_t* row) {
            page.addRow(row);
            for (Smaller& s : smaller)
                s.mean->add(row, s.pixels.data() + std::size_t(s.mean->rowsMade()) * std::size_t(s.width) * 4);
        },
        &error);
    if (!decoded) return false;  // made the usual way, which shows what can be shown of damage
    const fnd::Data jpeg = page.finish(&error);
    const std::optional<std::string> pagePath = getCachePath(path_, page_, kSizeFullPage);
    if (jpeg.empty() || !pagePath || !writeCacheFile(*pagePath, jpeg)) {
        fnd::logLine("Cannot write the page image " + pagePath.value_or(path_) + ": " + error.localizedDescription());
        return false;
    }
    for (Smaller& s : smaller) {
        const std::size_t stride = std::size_t(s.width) * 4;
        writeJPEG(gfx::Image::fromARGB32(s.width, s.height, std::move(s.pixels), stride, scale, false),
                  kThumbnailJPEGQuality, s.path);
    }
    srcRect_ = gfx::Rect(0, 0, pw, ph);
    pageSize_ = target;
    return true;
}

// ---- web-page icons ----

std::string ImageLoader::getFaviconURL(const std::string& pageURL, const std::optional<std::string>& iconLink) {
    std::string scheme, host;
    if (auto at = pageURL.find("://"); at != std::string::npos) {
        scheme = pageURL.substr(0, at);
        const std::size_t start = at + 3;
        const std::size_t end = pageURL.find_first_of("/?#", start);
        host = pageURL.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    if (!iconLink) return scheme + "://" + host + "/favicon.ico";
    const std::string& link = *iconLink;
    if (link.find("://") != std::string::npos) return link;
    if (link.size() >= 3 && fnd::hasPrefix(link, "//")) return scheme + ":" + link;
    std::size_t skip = 0;
    while (skip < link.size() && link[skip] == '/') ++skip;
    return scheme + "://" + host + "/" + link.substr(skip);
}

}  // namespace korvane
