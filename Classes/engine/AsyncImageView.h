#pragma once
#include <memory>
#include <string>

#include "engine/AsyncImageViewDelegate.h"
#include "engine/ImageLoader.h"
#include "gfx/Geometry.h"
#include "ui/ImageView.h"

namespace ui {
class ActivityIndicatorView;
}

namespace korvane {

class NoteData;
class NoteView;

// The image view every screen shows pages, thumbnails, covers, zoom tiles and web images in. It
// asks an ImageLoader for the image, spins a busy indicator while the image is made, shows the
// image when it arrives on the main thread and tells its delegate about each step. It remembers
// how it was last asked, so a view whose image was dropped for memory can load it again
// (reloadIfNeeded).
//
// One load at a time: a new request cancels the running one (except a repeat of the page on
// its way), so a view reused for another page never shows a late image of the old one. The
// image shown stays until the new one arrives. A document that is gone shows "error.png"; a page
// of a document that cannot be made shows a placeholder with the page number
// (pagePlaceholderImage); a web image that cannot be had shows "error.png";
// a tile that cannot be made shows nothing, leaving the page beneath it.
//
// While a load runs the view keeps itself alive (a view dropped by its owner lives until the
// load ends); the delegate is held weakly and never called once gone. Views are made with
// std::make_shared. Main thread only.
class AsyncImageView : public ui::ImageView, public ImageLoaderDelegate {
public:
    // How the view was last asked.
    enum Method : int { kMethodPage = 0, kMethodTile = 1, kMethodURL = 2 };

    explicit AsyncImageView(const gfx::Rect& frame = gfx::Rect());
    ~AsyncImageView() override;

    // ---- requests ----
    // A page or thumbnail (size code of ImageLoader). With sync, a valid cache file is shown
    // before the call returns; otherwise the image is made in the background. Asking again for
    // the page already on its way (path equal ignoring case, same size code) does nothing. A
    // missing document shows "error.png" at once.
    void loadImageWithPath(const std::string& path, int page, bool sync = true,
                           int imageSize = ImageLoader::kSizeThumbnail);
    // A full page that never blocks the caller: the page's thumbnail, when its cache file is
    // valid, shows before the call returns as a preview (showsPreview) and the page is decoded
    // in the background. Otherwise as the request above in the background.
    void loadPageWithPreview(const std::string& path, int page);
    // A zoom tile, in the background: srcRect in fractions of the page, dstRect its size.
    void loadImageWithPath(const std::string& path, int page, int zoomLevel, int column, int row,
                           const gfx::Rect& srcRect, const gfx::Rect& dstRect);
    void loadImageWithPath(const std::string& path, int page, const gfx::Rect& srcRect, const gfx::Rect& dstRect);
    // An image from the web, or (favicon) the icon of a web page, in the background. The old
    // image goes at once; an empty URL shows "error.png".
    void loadImageWithURL(const std::string& url, bool favicon = false);
    void loadImageWithFavicon(const std::string& url) { loadImageWithURL(url, true); }

    // Stops the running load; the image stays.
    void cancel();
    // Drops the image, the loader and the note view.
    void releaseImage();
    void releaseNoteView();
    // When the view does not show what it was last asked for and nothing is on its way (a load
    // cancelled before its image came, or no image at all): repeats the last request (a page in
    // the background).
    void reloadIfNeeded();
    // What reloadIfNeeded would ask again for.
    bool needsReload() const;
    // Shows the image; the delegate hears of one that is not null. Hides ImageView::setImage.
    void setImage(const gfx::ImagePtr& image);
    // Shows a page image made elsewhere as the end of a load of that request would: a running
    // load stops, the request is remembered for reloadIfNeeded, the note view is laid over it
    // and the delegate hears asyncImageViewDidLoad (null shows the placeholder).
    void setLoadedImage(const std::string& path, int page, int imageSize, const gfx::ImagePtr& image);

    // ---- state ----
    std::weak_ptr<AsyncImageViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<AsyncImageViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<ImageLoader>& loader() const { return loader_; }
    bool loading() const { return loading_; }
    // The image shown is the thumbnail of the page asked for, standing in until the page comes
    // (or until its load was cancelled). Asked again for the same page, it still is.
    bool showsPreview() const { return shown_ == Shown::Preview && image(); }
    int method() const { return method_; }
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    int page() const { return page_; }
    void setPage(int page) { page_ = page; }
    int imageSize() const { return imageSize_; }
    void setImageSize(int size) { imageSize_ = size; }
    int zoomLevel() const { return zoomLevel_; }
    int column() const { return column_; }
    int row() const { return row_; }
    gfx::Rect srcRect() const { return srcRect_; }
    gfx::Rect dstRect() const { return dstRect_; }
    const std::string& url() const { return url_; }
    bool favicon() const { return favicon_; }
    bool showIndicator() const { return showIndicator_; }
    void setShowIndicator(bool show) { showIndicator_ = show; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }
    // A page image gets a note view laid over it when it arrives, showing the page's pen note
    // (none when the page has no note file).
    bool enableNoteView() const { return enableNoteView_; }
    void setEnableNoteView(bool enable) { enableNoteView_ = enable; }
    const std::shared_ptr<NoteView>& noteView() const { return noteView_; }
    const std::shared_ptr<NoteData>& noteData() const { return noteData_; }

    // ---- ImageLoaderDelegate ----
    void imageLoaderWillStartLoadingImage() override;
    void imageLoaderDidLoadImage(const gfx::ImagePtr& image) override;
    void imageLoaderDidLoadPreview(const gfx::ImagePtr& preview) override;
    void imageLoaderDidCancelLoadingImage() override;

private:
    enum class Start { Background, Sync, Preview };
    // What the image shown is, beside the request: nothing; left from an earlier request of
    // something else; the thumbnail of the page asked for; or what was asked for (its image, its
    // failure's stand-in, or an image given by setImage).
    enum class Shown { Nothing, Other, Preview, Asked };
    // Shows the image as that, telling the delegate of one that is not null.
    void show(const gfx::ImagePtr& image, Shown shown);
    // The page request of both ways of asking for a page.
    void requestPage(const std::string& path, int page, int imageSize, Start start);
    // Makes the loader the running one and starts it.
    void startLoader(std::shared_ptr<ImageLoader> loader, Start start);
    void showFailure();
    // The end of a load of that page: the image, its note view and the delegate's report.
    void finishLoad(const gfx::ImagePtr& image, const std::string& path, int page);

    std::weak_ptr<AsyncImageViewDelegate> delegate_;
    std::shared_ptr<ImageLoader> loader_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
    bool showIndicator_ = true;
    bool loading_ = false;
    Shown shown_ = Shown::Nothing;
    int method_ = kMethodPage;
    std::string path_;
    int page_ = 0;
    int imageSize_ = ImageLoader::kSizeThumbnail;
    int zoomLevel_ = 0, column_ = 0, row_ = 0;
    gfx::Rect srcRect_, dstRect_;
    std::string url_;
    bool favicon_ = false;
    bool enableNoteView_ = false;
    std::shared_ptr<NoteView> noteView_;
    std::shared_ptr<NoteData> noteData_;  // the note view's data source
    std::shared_ptr<AsyncImageView> loadHold_;  // this view, while a load runs
};

}  // namespace korvane
