/*
 * Runs one ImageLoader at a time for the view. The page, tile and URL requests record what was
 * asked, cancel the running loader and pass a new one to startLoader, which makes this view its
 * delegate, holds the view in loadHold_ and starts the load. A delivered image goes through
 * finishLoad, which shows it, lays a note view over it and tells the delegate. A cancel only stops
 * the indicator and clears loading_. shown_ says how the visible image relates to the latest
 * request, and needsReload weighs it with loading_ to decide whether reloadIfNeeded repeats that
 * request.
 */
#include "engine/AsyncImageView.h"

#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "engine/PagePlaceholder.h"
#include "reader/NoteData.h"
#include "reader/NoteView.h"
#include "ui/ActivityIndicatorView.h"

namespace korvane {

AsyncImageView::AsyncImageView(const gfx::Rect& frame) : ui::ImageView(frame) {
    setContentMode(ui::ContentMode::ScaleAspectFit);
    indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    const gfx::Size size = indicator_->bounds().size;
    const gfx::Rect b = bounds();
    // Centred in the bounds: a 20 x 20 indicator in a 100 x 100 view at the origin sits at (40,
    // 40).
    indicator_->setFrame(gfx::Rect(b.origin.x + (b.size.width - size.width) / 2,
                                   b.origin.y + (b.size.height - size.height) / 2, size.width, size.height));
    // Stays centred as the view is resized.
    indicator_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                    ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    indicator_->setContentMode(ui::ContentMode::Center);
    addSubview(indicator_);
}

AsyncImageView::~AsyncImageView() {
    path_.clear();
    url_.clear();
    delegate_.reset();
    // The delegate is cleared before the cancel so the loader's cancel callback cannot reach a
    // view being destroyed.
    if (loader_) {
        loader_->setDelegate(nullptr);
        loader_->cancel();
        loader_.reset();
    }
    indicator_.reset();
}

// ---- requests ----

void AsyncImageView::loadImageWithPath(const std::string& path, int page, bool sync, int imageSize) {
    requestPage(path, page, imageSize, sync ? Start::Sync : Start::Background);
}

void AsyncImageView::loadPageWithPreview(const std::string& path, int page) {
    requestPage(path, page, ImageLoader::kSizeFullPage, Start::Preview);
}

void AsyncImageView::requestPage(const std::string& path, int page, int imageSize, Start start) {
    // Taken before the request fields are overwritten below, since it compares the old request
    // with the new one.
    const bool samePage = method_ == kMethodPage && !path_.empty() && isEqualToPath(path_, path) && page_ == page;
    method_ = kMethodPage;
    // The same page already on its way (a thumbnail on its way is not the full page); with
    // nothing shown meanwhile, its preview is.
    if (loading_ && loader_ && isEqualToPath(loader_->path(), path) && page_ == page && loader_->size() == imageSize) {
        // No restart: with nothing shown, a preview request only asks the running loader for its
        // preview.
        if (start == Start::Preview && !image()) loader_->loadPreview();
        return;
    }
    // What is shown stays what it was while it is of the page asked for: the same request made
    // again (its load cancelled before the page came) still shows the page, or its preview, and
    // the page's thumbnail shown stands in for the full page now asked for.
    const bool thumbnailOfPage = samePage && shown_ == Shown::Asked && imageSize_ == ImageLoader::kSizeThumbnail &&
                                 imageSize == ImageLoader::kSizeFullPage;
    // With an image shown, the page's thumbnail becomes a preview of its full page, and another
    // page or size marks it Other. The same request leaves shown_ as it was, so an Asked image
    // stays Asked.
    if (!image()) shown_ = Shown::Nothing;
    else if (thumbnailOfPage) shown_ = Shown::Preview;
    else if (!samePage || imageSize != imageSize_) shown_ = Shown::Other;
    path_ = path;
    page_ = page;
    column_ = 0;
    row_ = 0;
    imageSize_ = imageSize;
    // A missing document ends here with error.png marked Asked, after releaseImage has cancelled
    // any loader.
    if (!fileExistsAtPath(path)) {
        releaseImage();
        setImage(loadImageNamed("error.png"));
        return;
    }
    if (loader_) {
        loader_->cancel();
        loader_.reset();
    }
    auto loader = ImageLoader::initWithPath(path, page, imageSize);
    if (!loader) return;
    startLoader(std::move(loader), start);
}

void AsyncImageView::loadImageWithPath(const std::string& path, int page, int zoomLevel, int column, int row,
                                       const gfx::Rect& srcRect, const gfx::Rect& dstRect) {
    // Paths are compared exactly here, and a repeat of the running tile is not skipped but
    // cancelled and started again.
    const bool sameTile = method_ == kMethodTile && path_ == path && page_ == page && zoomLevel_ == zoomLevel &&
                          column_ == column && row_ == row && srcRect_ == srcRect && dstRect_ == dstRect;
    if (!image()) shown_ = Shown::Nothing;
    else if (!sameTile) shown_ = Shown::Other;
    method_ = kMethodTile;
    path_ = path;
    page_ = page;
    zoomLevel_ = zoomLevel;
    column_ = column;
    row_ = row;
    srcRect_ = srcRect;
    dstRect_ = dstRect;
    if (loader_) {
        loader_->cancel();
        loader_.reset();
    }
    auto loader = ImageLoader::initWithPath(path, page, zoomLevel, column, row, srcRect, dstRect);
    if (!loader) return;
    startLoader(std::move(loader), Start::Background);
}

void AsyncImageView::loadImageWithPath(const std::string& path, int page, const gfx::Rect& srcRect,
                                       const gfx::Rect& dstRect) {
    loadImageWithPath(path, page, 0, 0, 0, srcRect, dstRect);
}

void AsyncImageView::loadImageWithURL(const std::string& url, bool favicon) {
    // Set before the empty check so showFailure picks error.png.
    method_ = kMethodURL;
    if (url.empty()) {
        showFailure();
        return;
    }
    url_ = url;
    favicon_ = favicon;
    // Unlike page and tile requests, the old image goes before the load starts.
    releaseImage();
    auto loader = favicon ? ImageLoader::initWithFavicon(url) : ImageLoader::initWithURL(url);
    if (!loader) return;
    startLoader(std::move(loader), Start::Background);
}

void AsyncImageView::startLoader(std::shared_ptr<ImageLoader> loader, Start start) {
    loader_ = std::move(loader);
    loader_->setDelegate(this);
    // When sharedFromThis yields a pointer, the hold lasts until a load or cancel callback, or
    // setLoadedImage, moves it out.
    if (auto self = std::static_pointer_cast<AsyncImageView>(sharedFromThis())) loadHold_ = std::move(self);
    // Set before starting, since a sync load can finish inside the call and clear it.
    loading_ = true;
    // Held here too: a cached page is delivered inside loadSync, which lets go of the loader.
    std::shared_ptr<ImageLoader> running = loader_;
    switch (start) {
        case Start::Sync: running->loadSync(); break;
        case Start::Preview: running->loadWithPreview(); break;
        case Start::Background: running->loadInBackground(); break;
    }
}

void AsyncImageView::cancel() {
    if (loader_) loader_->cancel();  // hears imageLoaderDidCancelLoadingImage while loading
    loading_ = false;
}

void AsyncImageView::releaseImage() {
    // Uses the base setter, so the delegate hears nothing of the cleared image.
    ui::ImageView::setImage(gfx::ImagePtr());
    shown_ = Shown::Nothing;
    if (loader_) {
        loader_->cancel();
        loader_.reset();
    }
    loading_ = false;
    releaseNoteView();
}

void AsyncImageView::releaseNoteView() {
    noteData_.reset();
    if (!noteView_) return;
    noteView_->setDataSource(nullptr);
    noteView_->removeFromSuperview();
    noteView_.reset();
}

// A preview left by a cancelled load needs a reload; the same preview with its page still loading
// does not.
bool AsyncImageView::needsReload() const { return !image() || (shown_ != Shown::Asked && !loading_); }

void AsyncImageView::reloadIfNeeded() {
    if (!needsReload()) return;
    switch (method_) {
        case kMethodPage:
            // Always in the background, with the size last asked for, so a page first asked with a
            // preview comes back without one.
            if (!path_.empty()) loadImageWithPath(path_, page_, false, imageSize_);
            break;
        case kMethodTile:
            if (!path_.empty()) loadImageWithPath(path_, page_, zoomLevel_, column_, row_, srcRect_, dstRect_);
            break;
        case kMethodURL:
            if (!url_.empty()) loadImageWithURL(url_, favicon_);
            break;
        default: break;
    }
}

// A non-null image counts as what was asked, so needsReload turns false after it.
void AsyncImageView::setImage(const gfx::ImagePtr& image) { show(image, image ? Shown::Asked : Shown::Nothing); }

void AsyncImageView::show(const gfx::ImagePtr& image, Shown shown) {
    ui::ImageView::setImage(image);
    shown_ = image ? shown : Shown::Nothing;
    if (!image) return;
    if (auto d = delegate_.lock()) d->asyncImageViewChangedImage(*this, image);
}

void AsyncImageView::showFailure() {
    switch (method_) {
        case kMethodPage: setImage(pagePlaceholderImage(page_)); break;
        case kMethodTile: break;  // the page beneath shows through
        default: setImage(loadImageNamed("error.png")); break;
    }
}

// ---- loader callbacks ----

void AsyncImageView::imageLoaderWillStartLoadingImage() {
    // Over a preview the page is already there to see.
    if (showIndicator_ && indicator_ && !showsPreview()) indicator_->startAnimating();
    if (auto d = delegate_.lock()) d->asyncImageViewWillStartLoading(*this);
}

void AsyncImageView::imageLoaderDidLoadImage(const gfx::ImagePtr& image) {
    // Moved to a local so the view outlives finishLoad and the delegate's calls even when this was
    // its last owner.
    std::shared_ptr<AsyncImageView> keep = std::move(loadHold_);
    std::shared_ptr<ImageLoader> loader = loader_;
    finishLoad(image, loader ? loader->path() : std::string(), loader ? loader->page() : 0);
    // Detached once done, so later calls from that loader no longer reach this view; loader_
    // itself stays set.
    if (loader) loader->setDelegate(nullptr);
}

void AsyncImageView::imageLoaderDidLoadPreview(const gfx::ImagePtr& preview) {
    // The page itself, shown already, is never covered by its thumbnail.
    if (preview && shown_ != Shown::Asked) show(preview, Shown::Preview);
}

void AsyncImageView::setLoadedImage(const std::string& path, int page, int imageSize, const gfx::ImagePtr& image) {
    if (loader_) {
        loader_->setDelegate(nullptr);
        loader_->cancel();
        loader_.reset();
    }
    std::shared_ptr<AsyncImageView> keep = std::move(loadHold_);
    method_ = kMethodPage;
    path_ = path;
    page_ = page;
    column_ = 0;
    row_ = 0;
    imageSize_ = imageSize;
    finishLoad(image, path, page);
}

void AsyncImageView::finishLoad(const gfx::ImagePtr& image, const std::string& path, int page) {
    // A null image goes through too: show marks it Nothing, and the placeholder comes at the end.
    loading_ = false;
    show(image, Shown::Asked);
    if (indicator_) indicator_->stopAnimating();
    releaseNoteView();
    if (this->image() && enableNoteView_) {
        noteView_ = std::make_shared<NoteView>(bounds());
        noteView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
        if (!path.empty())
            if (auto file = getNoteFilePath(path, page)) noteData_ = NoteData::load(*file);
        noteView_->setDataSource(noteData_);
        // Uses the note's whole canvas, or a zero rect when there is no note data.
        noteView_->setSrcRect(noteData_ ? gfx::Rect(gfx::Point(), noteData_->canvasSize()) : gfx::Rect::zero());
        addSubview(noteView_);
    }
    if (auto d = delegate_.lock()) d->asyncImageViewDidLoad(*this, image);
    // The delegate hears of the null image before the placeholder is set.
    if (!this->image()) showFailure();
}

void AsyncImageView::imageLoaderDidCancelLoadingImage() {
    // The image and shown_ stay as they were, so a preview or Other image left here makes
    // needsReload true.
    std::shared_ptr<AsyncImageView> keep = std::move(loadHold_);
    loading_ = false;
    if (indicator_) indicator_->stopAnimating();
    if (auto d = delegate_.lock()) d->asyncImageViewDidCancelLoading(*this);
}

}  // namespace korvane
