#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fnd/Date.h"
#include "gfx/Geometry.h"
#include "gfx/Image.h"

namespace korvane {

class DownloadContent;
class OpenedBook;

// Told about one load. All optional; every call but the first arrives on the main thread, and
// imageLoaderWillStartLoadingImage on the thread that started the load.
class ImageLoaderDelegate {
public:
    virtual ~ImageLoaderDelegate() = default;
    virtual void imageLoaderWillStartLoadingImage() {}
    // image may be null: the page could not be made.
    virtual void imageLoaderDidLoadImage(const gfx::ImagePtr& image) { (void)image; }
    // A stand-in shown while the page is decoded (loadWithPreview), on the caller's thread.
    virtual void imageLoaderDidLoadPreview(const gfx::ImagePtr& preview) { (void)preview; }
    virtual void imageLoaderDidCancelLoadingImage() {}
};

// Turns one request (document path, page from 0, size code) into one image. A valid cache file
// answers at once; otherwise the page is taken from its source (a PDF page drawn, or an image
// entry of a ZIP/CBZ or RAR/CBR archive decoded and scaled), the page's cache files (full page,
// thumbnail and, for page 0, small cover; JPEG) are written and the image handed back (a full
// page loaded in the background before its files, for the reader to show it at once).
//
// Every creation in the process holds one class-wide creation lock, and a crash marker naming
// the document and page is on disk for exactly as long as it runs, so the next start-up can tell
// which page brought the program down (it hands it on to the settings `pdf_path_in_process` and
// `pdf_page_in_process`). Background loads also take turns, one at a time in the order they were started, so their
// results reach the main thread in request order.
//
// A loader serves one request once. It is always owned by a shared_ptr (the factories make it
// so); a background load keeps it alive until its result is delivered.
class ImageLoader : public std::enable_shared_from_this<ImageLoader> {
public:
    enum SizeCode : int {
        kSizeThumbnail = 0,
        kSizeFullPage = 1,
        kSizeTile = 2,  // a part of a zoomed page; never cached
        kSizeSmallCover = 3,  // page 0 only
    };
    static constexpr double kFullPageJPEGQuality = 0.8;
    static constexpr double kThumbnailJPEGQuality = 0.7;
    static constexpr double kSmallCoverWidth = 120;

    // A page request: null for an empty path or a page below 0.
    static std::shared_ptr<ImageLoader> initWithPath(const std::string& path, int page, int size);
    // A tile request (size code 2): srcRect in fractions of the page (y from the top; the zero
    // rectangle is the whole page), dstRect the destination. Null for an empty path or a page
    // below 0.
    static std::shared_ptr<ImageLoader> initWithPath(const std::string& path, int page, int zoomLevel, int column,
                                                     int row, gfx::Rect srcRect, gfx::Rect dstRect);
    static std::shared_ptr<ImageLoader> initWithPath(const std::string& path, int page, gfx::Rect srcRect,
                                                     gfx::Rect dstRect);
    // A plain image from a URL, and the icon of a web page. Null for an empty URL. Both go
    // through the download manager. An icon load fetches the page first and takes the icon its
    // "shortcut icon" link names (the site's "/favicon.ico" without one, or when the address is
    // not a page); the icon is kept in the download cache under the page's URL, so the next icon
    // load of that page needs no network.
    static std::shared_ptr<ImageLoader> initWithURL(const std::string& url);
    static std::shared_ptr<ImageLoader> initWithFavicon(const std::string& pageURL);

    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // Starts the load on a new thread; the delegate hears of the result on the main thread. A
    // valid cache file is read there without taking the creation lock; a full page made there is
    // handed back as soon as it is made, before its cache files are written (the creation, and
    // its crash marker, go on until they are). A load of a page started while another load of
    // the same page and size is on its way, cancelled or not, takes the image that one made.
    void loadInBackground();
    // With a valid cache file, reads it and delivers it before returning (no "will start");
    // otherwise loadInBackground.
    void loadSync();
    // Never decodes the page on the calling thread: a valid thumbnail cache file of the page
    // goes to imageLoaderDidLoadPreview before returning (a thumbnail decodes in a fraction of a
    // page's time), then loadInBackground. For a screen that must not wait for a page.
    void loadWithPreview();
    // Only the preview of loadWithPreview, for a page already on its way.
    void loadPreview();
    // Stops delivery (a creation already running finishes, and its image serves only a load of
    // the same request started meanwhile) and forgets the delegate.
    void cancel();

    // Makes the image on the calling thread. With skipValidCache, a valid cache file yields no
    // image instead of being read.
    gfx::ImagePtr createImage(bool skipValidCache = false);
    // The cache generator's "make it if missing": the page's cache files (the page, its
    // thumbnail and, of the first page, the small cover) made on the calling thread unless valid
    // ones are there, its image not kept. A JPEG page of an archive that its page size reduces
    // is written as it is decoded and never held whole. True when the page's file was written.
    bool makeCacheFiles();
    // The request's cache file exists, neither the document nor the image-cache version file is
    // newer than it, and it can be one we wrote: a regular file, no larger than the largest page
    // image, with both ends of a JPEG (never opened in a way that blocks). A request that found
    // none valid does not look again until a creation (the only writer of cache files) has ended.
    bool existCacheImage() const;
    // The modification date of that cache file while it is valid as existCacheImage says: a
    // result made from it is stale once this changes or goes.
    std::optional<fnd::Date> validCacheDate() const;
    // The cache file's image, through the resource cache. Null when it cannot be read; a file
    // that is there but does not decode is then removed, so the page is made again.
    gfx::ImagePtr createCacheImage() const;
    // The same when the file is valid as existCacheImage says, checked once; null otherwise.
    gfx::ImagePtr createValidCacheImage() const;

    // The cache file of a request: "f%@.%d" (full page), "t%@.%d" (thumbnail) or "ts%@.%d"
    // (small cover) in the document's cache folder, %@ being "@2x" on a screen of scale 2.
    // Nothing for tiles, other codes and documents outside Documents.
    static std::optional<std::string> getCachePath(const std::string& path, int page, int size);
    // A cache file is written under its name plus a dot and six letters or digits, then renamed:
    // whether a name is such a temporary, which a process killed meanwhile leaves behind.
    static bool isCacheFileTemporaryName(std::string_view name);
    // From the setting image_quality: 0 low, 1 medium, anything else high.
    static gfx::InterpolationQuality getInterpolationQuality();
    // Take the creation lock and put the crash marker on disk (settings changed since they were
    // last written are written too); clear it and let go.
    static void beginCreatingImage(const std::string& path, int page);
    static void endCreatingImage();
    // The crash marker is a small file of its own ("Library/Korvane/page_in_process" in the home folder),
    // written in place, so that a page costs no rewrite of the settings file. What it names on
    // disk now: the document and page being made, or nothing (also when the file is no marker).
    static std::optional<std::pair<std::string, int>> creationMarkerOnDisk();
    // At launch: a marker left by a process that ended while making a page moves into the
    // settings `pdf_path_in_process` and `pdf_page_in_process`, which crash recovery reads, and
    // the file is emptied. A file that is no marker (larger than one, no page number, no
    // document of the library, a link, anything that cannot be read) is kept aside as
    // "page_in_process.damaged.N" and the settings never take it; nor do they keep such a path
    // an older build put there.
    static void adoptCreationMarker();
    // Empties the marker file.
    static void clearCreationMarker();
    // The marker file of the current home folder. It is written in place; only a link or a pipe
    // found there is replaced whole, under a temporary name of writeFileAtomically's.
    static std::string creationMarkerPath();
    // Returns once no creation runs (one running now is waited for), so that a process about to
    // end leaves no crash marker behind.
    static void waitForRunningCreation();
    // At the end of the process: waits for a running creation, and creations after it (pages
    // and covers still loading in the background) no longer put the crash marker on disk, which
    // would be left behind and taken for a crash at the next launch. Resumed at launch.
    static void stopCreationMarkers();
    static void resumeCreationMarkers();
    // Returns once every background load started so far has finished (false after the given
    // time): a process about to end must not leave loads running into its static destruction.
    static bool waitForBackgroundLoads(double seconds);

    // The icon address of a web page: iconLink as found in the page (nothing: none found)
    // made absolute against the page's scheme and host, or "<scheme>://<host>/favicon.ico".
    static std::string getFaviconURL(const std::string& pageURL, const std::optional<std::string>& iconLink);

    // Called inside every creation right after the crash marker is on disk, with the document
    // and page; null removes it. For tests that stop a creation half way.
    static void setCreationHookForTesting(std::function<void(const std::string& path, int page)> hook);
    // Called inside a creation once the page is made, before its cache files are written (a
    // full page loaded in the background has gone to the main thread by then); null removes it.
    static void setCacheWritingHookForTesting(std::function<void(const std::string& path, int page)> hook);

    ImageLoaderDelegate* delegate() const { return delegate_; }
    void setDelegate(ImageLoaderDelegate* delegate) { delegate_ = delegate; }
    const std::string& path() const { return path_; }
    const std::string& url() const { return url_; }
    int page() const { return page_; }
    int size() const { return size_; }
    int tileIndexZoomLevel() const { return tileIndexZoomLevel_; }
    int tileIndexColumn() const { return tileIndexColumn_; }
    int tileIndexRow() const { return tileIndexRow_; }
    // After an archive page is made: the part of the decoded image used, in its pixels.
    gfx::Rect srcRect() const { return srcRect_; }
    gfx::Rect dstRect() const { return dstRect_; }
    bool isCancelled() const { return cancel_; }
    bool isLoading() const { return loading_; }
    bool isLoaded() const { return loaded_; }
    // Pages the source reported while making the image; 0 when it came from a cache file.
    int numberOfPages() const { return numberOfPages_; }
    bool favicon() const { return favicon_; }
    int phaseOfLoadingFavicon() const { return phaseOfLoadingFavicon_; }
    const std::string& faviconURL() const { return faviconURL_; }

private:
    ImageLoader() = default;

    // Hands the result to the delegate (unless cancelled) and lets the loader go; the caller's
    // thread is the main thread, or the loadSync caller's.
    void deliver(const gfx::ImagePtr& image);
    void loadURLInBackground();
    // The file checks of validCacheDate, without remembering the outcome.
    std::optional<fnd::Date> checkCacheFile() const;
    // Decodes a cache file (whole: it may be one we wrote), removing one that does not decode.
    // Shared through the resource cache, which keeps thumbnails and covers but not a page: the
    // views showing a page own it, and one the reader has let go is held by nothing.
    gfx::ImagePtr readCacheImage(const std::string& cachePath, bool whole) const;

    // URL loads, driven by the download's reports (on the download's thread).
    class DownloadObserver;
    void startDownload(const std::string& url, int cachePolicy);
    void downloadProgress(DownloadContent& content);
    void downloadDidDownload(DownloadContent& content);
    void downloadFailed();
    // Decoded result to the main thread, where it is delivered and the load lets go of the loader.
    void finishURLLoad(const gfx::ImagePtr& image);
    // createImage, and with `written` makeCacheFiles, which says there whether the page's file
    // was written (and may then return no image).
    gfx::ImagePtr make(bool skipValidCache, bool* written);
    // The page's bytes from its archive, and the archive's page count in numberOfPages_.
    std::optional<fnd::Data> readArchivePage(const std::string& mimeType, const OpenedBook* book);
    gfx::ImagePtr createArchivePage(const fnd::Data& bytes, int width, int height, gfx::InterpolationQuality quality);
    // The page's files made from its rows as they are decoded; false (nothing written) when the
    // page cannot be made so (not a JPEG the page size reduces, turned by its EXIF orientation,
    // smaller than its thumbnail, damaged).
    bool writeArchivePageAsDecoded(const fnd::Data& bytes, int width, int height);
    // How the bytes are to be decoded for a part (fractions) of an image made the target size
    // (points, within bound); *probed says whether the header gave the image's size.
    static gfx::DecodeOptions archiveDecodeOptions(const fnd::Data& bytes, gfx::Rect fractions, gfx::Size bound,
                                                   bool tile, double scale, gfx::Size* targetSize,
                                                   gfx::ImageFormat* format, bool* probed);
    static gfx::Size archiveTargetSize(gfx::Size source, gfx::Size bound, bool tile);
    static gfx::ImagePtr decodeArchivePage(const fnd::Data& bytes, gfx::Rect fractions, gfx::Size bound, bool tile,
                                           double scale, gfx::Rect* pixelRect, gfx::Size* targetSize);

    ImageLoaderDelegate* delegate_ = nullptr;
    std::string path_;
    std::string url_;
    int page_ = 0;
    int tileIndexZoomLevel_ = 0, tileIndexColumn_ = 0, tileIndexRow_ = 0;
    int size_ = kSizeFullPage;
    gfx::Rect srcRect_;
    gfx::Rect dstRect_;
    std::atomic<bool> cancel_{false}, loading_{false}, loaded_{false};
    // A background load's delivery of a full page as soon as it is made (its thread only).
    std::function<void(const gfx::ImagePtr&)> madeEarly_;
    int numberOfPages_ = 0;
    // The count of ended creations when this request last found no valid cache file.
    mutable std::optional<std::uint64_t> missingAsOf_;
    // An archive page's size as shown (points), when the image made is its source's smaller size.
    std::optional<gfx::Size> pageSize_;
    bool favicon_ = false;
    int phaseOfLoadingFavicon_ = 0;
    std::string faviconURL_;

    std::mutex urlMutex_;  // the URL load's state, shared with the download's thread
    std::shared_ptr<DownloadObserver> downloadObserver_;
    std::shared_ptr<DownloadContent> downloadContent_;
    std::shared_ptr<ImageLoader> urlLoadSelf_;  // keeps the loader alive while its URL load runs
};

}  // namespace korvane
