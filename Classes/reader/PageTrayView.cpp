/*
 * Runs one page slot: a content image view, stacked above it a zoom-tile container, a
 * search-marker canvas, a link canvas and the note view, all kept on the content's frame. Setting
 * a new path or content view drops the page's notes, links and search and clears loadedLink_.
 * loadLinks then fetches the page's PDF links on a shared serial queue, places their areas on the
 * main thread, optionally starts web-address detection through a DetectionRelay, and loads the
 * page's note. Late results are dropped by two checks: a LinkLoad token that must still be the
 * current one, and the detection_ counter, which each cancel or new detection raises.
 */
#include "reader/PageTrayView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/StringUtils.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageLoader.h"
#include "engine/PDFPage.h"
#include "engine/PDFSearch.h"
#include "engine/PDFSearchDelegate.h"
#include "fnd/OperationQueue.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "fnd/Thread.h"
#include "reader/CanvasView.h"
#include "reader/LinkURL.h"
#include "reader/NoteData.h"
#include "reader/NoteView.h"
#include "reader/PageTrayViewDelegate.h"

namespace korvane {

// Hears the web-address detection on the search's thread and hands the results to the tray on
// the main thread, if the tray is still there. It holds the tray weakly, so a search never keeps
// a view alive (nor ends one off the main thread).
class PageTrayView::DetectionRelay : public PDFSearchDelegate {
public:
    // detection is the tray's counter value when this relay was made; onMain compares it against
    // the tray's value at delivery.
    DetectionRelay(std::weak_ptr<ui::View> tray, std::uint64_t detection) : tray_(std::move(tray)), detection_(detection) {}

    void pdfSearchBegin(PDFSearch&, int) override {}
    void pdfSearchResult(PDFSearch&, const std::vector<PDFSearchResult>&) override {}
    // The links are copied into the closure, since the reference is only valid during this call.
    void pdfSearchLinks(PDFSearch&, const std::vector<PDFLink>& links) override {
        onMain([links](PageTrayView& tray) { tray.detectedLinks(links); });
    }
    // End and cancellation both clear the tray's search, but only if this detection is still
    // current, so a newer search is kept.
    void pdfSearchEnd(PDFSearch&) override { onMain([](PageTrayView& tray) { tray.pdfSearch_.reset(); }); }
    void pdfSearchCancelled(PDFSearch&) override { onMain([](PageTrayView& tray) { tray.pdfSearch_.reset(); }); }

private:
    // Runs on the main thread while the tray is there and this detection is still its own: a page
    // changed meanwhile drops what comes late.
    void onMain(std::function<void(PageTrayView&)> work) {
        // The closure takes copies rather than this relay, so it still works if the relay is gone
        // by the time the main thread runs it.
        std::weak_ptr<ui::View> tray = tray_;
        const std::uint64_t detection = detection_;
        fnd::performOnMainThread([tray, detection, work = std::move(work)] {
            // The cast relies on the weak pointer having come from a PageTrayView's
            // sharedFromThis.
            auto view = std::static_pointer_cast<PageTrayView>(tray.lock());
            if (view && view->detection_ == detection) work(*view);
        }, false);
    }

    std::weak_ptr<ui::View> tray_;
    std::uint64_t detection_;
};

// One page's links asked for; a slot that moves on lets it go, and what it brings is dropped.
struct PageTrayView::LinkLoad {
    // Written on the main thread and read on the queue's thread, hence atomic; cancelLinkLoad is
    // what clears it.
    std::atomic<bool> wanted{true};
};

namespace {

// Layers given this mask stretch in width and height along with the tray.
constexpr unsigned kEveryMargin = ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight;

// Pages' links are made one at a time, in the order asked for, off the main thread: a page's
// first links cost a build of its annotation cache from the document.
class LinkLoads {
public:
    static LinkLoads& shared() {
        static auto* loads = new LinkLoads;  // lives until exit: a load may outlive every slot
        return *loads;
    }
    // pending_ is raised before the work is queued, so waitAllDone never sees zero while a load
    // waits in the queue.
    void add(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        queue_.addOperation([this, work = std::move(work)] {
            work();
            {
                std::lock_guard lock(mutex_);
                --pending_;
            }
            // Notified after the lock is released; a waiter rechecks pending_ through its
            // predicate, so spurious wakeups are harmless.
            done_.notify_all();
        });
    }
    // True once every queued load has finished within the given seconds; false on timeout.
    bool waitAllDone(double seconds) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return pending_ == 0; });
    }

private:
    // A single concurrent operation makes the queue serial, so loads run one at a time in the
    // order added.
    LinkLoads() { queue_.setMaxConcurrentOperationCount(1); }

    fnd::OperationQueue queue_;
    std::mutex mutex_;
    std::condition_variable done_;
    int pending_ = 0;
};

}  // namespace

// Every layer starts at the tray's bounds. The tile container stays hidden until layoutTiles. The
// search and link canvases join the hierarchy only when a content view is installed.
PageTrayView::PageTrayView(const gfx::Rect& frame) : ui::View(frame) {
    const gfx::Rect b = bounds();
    tileContainerView_ = std::make_shared<ui::View>(b);
    tileContainerView_->setBackgroundColor(std::nullopt);
    tileContainerView_->setOpaque(false);
    tileContainerView_->setClipsToBounds(true);
    tileContainerView_->setUserInteractionEnabled(false);
    tileContainerView_->setHidden(true);
    tileContainerView_->setAutoresizingMask(kEveryMargin);

    searchLayer_ = std::make_shared<CanvasView>(b);
    searchLayer_->setClipsToBounds(true);
    searchLayer_->setUserInteractionEnabled(false);
    searchLayer_->setAutoresizingMask(kEveryMargin);

    linkLayer_ = std::make_shared<CanvasView>(b);
    linkLayer_->setClipsToBounds(true);
    // The link canvas is the only layer that takes touches; tiles and search markers let them
    // through.
    linkLayer_->setUserInteractionEnabled(true);
    linkLayer_->setAutoresizingMask(kEveryMargin);

    noteView_ = std::make_shared<NoteView>(b);
    noteView_->setHidden(true);
    noteView_->setAutoresizingMask(kEveryMargin);

    addSubview(tileContainerView_);
    addSubview(noteView_);
}

// Notes are released while the note view is still attached, so the delegate hears
// pageTrayViewWillReleaseNote. Search and link loads are cancelled so anything arriving later
// fails its checks, and both content views are cancelled so their loads stop.
PageTrayView::~PageTrayView() {
    releaseTiles();
    releaseNoteData();
    noteView_->removeFromSuperview();
    cancelSearch();
    cancelLinkLoad();
    linkLayer_->removeFromSuperview();
    searchLayer_->removeFromSuperview();
    tileContainerView_->removeFromSuperview();
    if (contentView_) contentView_->cancel();
    contentView_.reset();
    if (instantContentView_) instantContentView_->cancel();
    instantContentView_.reset();
}

// Aliasing constructor: it shares the tray's ownership but points at its AsyncImageViewDelegate
// base. Empty when sharedFromThis yields nothing.
std::weak_ptr<AsyncImageViewDelegate> PageTrayView::selfAsDelegate() {
    std::shared_ptr<ui::View> self = sharedFromThis();
    if (!self) return {};
    return std::shared_ptr<AsyncImageViewDelegate>(self, static_cast<AsyncImageViewDelegate*>(this));
}

// ---- the page ----

void PageTrayView::setContentView(const std::shared_ptr<AsyncImageView>& view) {
    // Per-page state is cleared before the new view goes in. loadedLink_ is reset last, so the
    // next loadLinks fetches links for this page.
    releaseInstantContentView();
    releaseNoteData();
    linkLayer_->clearShapes();
    cancelSearch();
    cancelLinkLoad();
    installContentView(view);
    loadedLink_ = false;
}

// The canvases are detached first and re-added after the content, giving the order content, tiles,
// search, links, note. The old view is cancelled only when it is replaced, and is removed only if
// this tray still holds it. With a null view the canvases stay detached.
void PageTrayView::installContentView(const std::shared_ptr<AsyncImageView>& view) {
    linkLayer_->removeFromSuperview();
    searchLayer_->removeFromSuperview();
    if (contentView_ && contentView_ != view) {
        contentView_->cancel();
        if (contentView_->superview() == this) contentView_->removeFromSuperview();
    }
    contentView_ = view;
    if (contentView_) {
        contentView_->setContentMode(ui::ContentMode::ScaleToFill);
        contentView_->setHidden(false);
        addSubview(contentView_);
        searchLayer_->setFrame(contentView_->frame());
        linkLayer_->setFrame(contentView_->frame());
        addSubview(searchLayer_);
        addSubview(linkLayer_);
    }
    bringSubviewToFront(tileContainerView_.get());
    bringSubviewToFront(searchLayer_.get());
    bringSubviewToFront(linkLayer_.get());
    placeLayersOverContent();
    addSubview(noteView_);
    bringSubviewToFront(noteView_.get());
}

// The note view covers the whole content, scaled in points per image pixel. Example: 500x700
// content over a 1000x1400 image gives scale 0.5 by 0.5, with the full image as source. Without an
// image the scale and source are left as they were.
void PageTrayView::placeLayersOverContent() {
    if (!contentView_) return;
    const gfx::Rect content = contentView_->frame();
    noteView_->setFrame(content);
    if (const gfx::ImagePtr& image = contentView_->image()) {
        const gfx::Size size = image->size();
        noteView_->setScale(gfx::Size(content.size.width / size.width, content.size.height / size.height));
        noteView_->setSrcRect(gfx::Rect(0, 0, size.width, size.height));
    }
}

std::string PageTrayView::path() const { return contentView_ ? contentView_->path() : std::string(); }

int PageTrayView::page() const { return contentView_ ? contentView_->page() : 0; }

// With a path, a content view that has been taken out of this tray is first put back, then loaded.
// Without one, the view is blanked in place. Either way the page's notes, links and search are
// reset, as in setContentView.
void PageTrayView::setContentPath(const std::optional<std::string>& path, int page, bool sync) {
    if (path) {
        if (contentView_ && contentView_->superview() != this) installContentView(contentView_);
        if (contentView_) contentView_->loadImageWithPath(*path, page, sync, ImageLoader::kSizeFullPage);
    } else if (contentView_) {
        contentView_->cancel();
        contentView_->setImage(nullptr);
        contentView_->setPath(std::string());
        contentView_->setPage(0);
    }
    if (contentView_) contentView_->setHidden(false);
    releaseInstantContentView();
    releaseNoteData();
    linkLayer_->clearShapes();
    cancelSearch();
    cancelLinkLoad();
    loadedLink_ = false;
}

// Qualified so the call reaches the namespace function; the member of the same name would
// otherwise hide it.
bool PageTrayView::isEqualToPath(const std::string& path, int page) const {
    return contentView_ && contentView_->page() == page && korvane::isEqualToPath(contentView_->path(), path);
}

bool PageTrayView::loadedImage() const { return contentView_ && contentView_->image(); }

// ---- layout ----

void PageTrayView::setContentPosition(int position, bool) {
    // The second argument is not used.
    contentPosition_ = position;
    if (contentView_) layoutContentView();
}

void PageTrayView::layoutContentView() {
    if (!contentView_) return;
    layoutContentView(*contentView_);
    const gfx::Rect content = contentView_->frame();
    searchLayer_->setFrame(content);
    linkLayer_->setFrame(content);
    tileContainerView_->setFrame(content);
    placeLayersOverContent();
    if (instantContentView_) instantContentView_->setFrame(content);
}

// Only an ImageView that holds an image supplies a size; anything else fills the frame. The origin
// is then rounded in window coordinates (convert to null), so the page lands on whole window
// points. Example: a window x of 10.4 becomes 10.
void PageTrayView::layoutContentView(ui::View& view, int contentPosition, gfx::Size frameSize) {
    std::optional<gfx::Size> imageSize;
    if (auto* imageView = dynamic_cast<ui::ImageView*>(&view); imageView && imageView->image())
        imageSize = imageView->image()->size();
    view.setFrame(fitPageContent(imageSize, contentPosition, frameSize));
    if (ui::View* superview = view.superview()) {
        gfx::Rect onScreen = superview->convertRectTo(view.frame(), nullptr);
        onScreen.origin = gfx::Point(std::round(onScreen.origin.x), std::round(onScreen.origin.y));
        view.setFrame(superview->convertRectFrom(onScreen, nullptr));
    }
}

// ---- the sharper whole page ----

void PageTrayView::asyncLoadFinalContent() {
    // Loads the page a second time into a view laid over the content: level 0, tile 0,0, with the
    // whole page (source 0,0,1,1) drawn at the content's bounds size. Once it arrives,
    // asyncImageViewDidLoad hides the content underneath.
    releaseInstantContentView();
    if (!contentView_) return;
    auto view = std::make_shared<AsyncImageView>(contentView_->frame());
    view->setShowIndicator(false);
    view->setDelegate(selfAsDelegate());
    instantContentView_ = view;
    insertSubviewAbove(view, contentView_.get());
    const gfx::Rect b = contentView_->bounds();
    view->loadImageWithPath(path(), page(), 0, 0, 0, gfx::Rect(0, 0, 1, 1), gfx::Rect(0, 0, b.size.width, b.size.height));
}

void PageTrayView::releaseInstantContentView() {
    if (!instantContentView_) return;
    // The member is emptied first, so asyncImageViewDidLoad no longer matches this view.
    std::shared_ptr<AsyncImageView> view = std::move(instantContentView_);
    view->removeFromSuperview();
    view->releaseImage();
}

void PageTrayView::asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) {
    // Only the overlay's non-null image counts. setContentPath shows the content view again.
    if (&view != instantContentView_.get() || !image) return;
    if (contentView_) contentView_->setHidden(true);
}

// ---- zoom tiles ----

void PageTrayView::layoutTiles(ui::View& view, const gfx::Rect& visible, int zoomLevel, double zoomScale) {
    // The grid needs the image size, so nothing happens before the page image exists.
    if (!contentView_ || !contentView_->image()) return;
    tileContainerView_->setHidden(false);
    visibleBounds_ = visible;
    zoomLevel_ = zoomLevel;
    zoomScale_ = zoomScale;

    const gfx::Rect content = contentView_->frame();
    const TileGrid grid(content.size, contentView_->image()->size(), zoomLevel,
                        gfx::Size(Preferences::getPageTileWidth(), Preferences::getPageTileHeight()));

    // Tiles outside the cells now needed go; needed cells without a tile get one. (Judged by cell
    // rather than by frame, so a tile whose edge only touches the visible part is neither dropped
    // and left missing nor made again on every pass.)
    const gfx::Rect inContainer = tileContainerView_->convertRectFrom(visible, &view);
    const TileRange range = grid.rangeFor(inContainer, tileContainerView_->bounds().size);
    std::vector<std::pair<int, int>> present;
    // A copy of the subviews is iterated, because removeTile changes the container's list.
    // Subviews that are not AsyncImageViews are removed too.
    for (const auto& tile : std::vector<std::shared_ptr<ui::View>>(tileContainerView_->subviews())) {
        auto* image = dynamic_cast<AsyncImageView*>(tile.get());
        if (!image || !range.contains(image->column(), image->row()))
            removeTile(tile);
        else
            present.emplace_back(image->column(), image->row());
    }
    // Cells are filled row by row. A tile is kept by its column and row alone, not by zoom level;
    // reloadTiles is what makes every tile new.
    for (int row = range.firstRow; row <= range.lastRow; ++row)
        for (int column = range.firstColumn; column <= range.lastColumn; ++column) {
            if (std::find(present.begin(), present.end(), std::make_pair(column, row)) != present.end()) continue;
            // Each tile draws its page fraction from tileSource into tileDestination pixels, at
            // the frame its cell has in the container.
            auto tile = std::make_shared<AsyncImageView>(grid.tileFrame(column, row));
            tile->setBackgroundColor(std::nullopt);
            tile->setOpaque(false);
            tile->setContentMode(ui::ContentMode::ScaleAspectFit);
            tile->setShowIndicator(false);
            tileContainerView_->addSubview(tile);
            tile->loadImageWithPath(path(), page(), zoomLevel, column, row, grid.tileSource(column, row),
                                    grid.tileDestination());
        }
    visibleTiles_ = range;
    // The note view follows the newly visible part.
    updateNoteViewFrame(view);
}

void PageTrayView::reloadTiles(ui::View& view, const gfx::Rect& visible, int zoomLevel, double zoomScale) {
    if (!contentView_ || !contentView_->image()) return;
    // Everything is dropped first, so layoutTiles rebuilds every cell at the given level.
    removeAllTiles();
    visibleTiles_ = TileRange();
    layoutTiles(view, visible, zoomLevel, zoomScale);
}

void PageTrayView::releaseTiles() {
    removeAllTiles();
    visibleTiles_ = TileRange();
    tileContainerView_->setHidden(true);
}

void PageTrayView::removeTile(const std::shared_ptr<ui::View>& tile) {
    // The image is released before the tile leaves the container.
    if (auto* image = dynamic_cast<AsyncImageView*>(tile.get())) image->releaseImage();
    tile->removeFromSuperview();
}

void PageTrayView::removeAllTiles() {
    for (const auto& tile : std::vector<std::shared_ptr<ui::View>>(tileContainerView_->subviews())) removeTile(tile);
}

// ---- note view ----

void PageTrayView::updateNoteViewFrame(ui::View& view) {
    if (!contentView_) return;
    // The content frame is clipped to view's bounds. A null or empty overlap gives a zero visible
    // part, which noteViewPlacement turns into zero frame and source.
    const gfx::Rect inView = convertRectTo(contentView_->frame(), &view).intersection(view.bounds());
    gfx::Rect visible = gfx::Rect::zero();
    if (!inView.isNull() && inView.size.width > 0 && inView.size.height > 0) visible = convertRectFrom(inView, &view);
    const gfx::ImagePtr& image = contentView_->image();
    const NoteViewPlacement placement =
        image ? noteViewPlacement(visible, contentView_->frame(), image->size()) : NoteViewPlacement{};
    noteView_->setFrame(placement.frame);
    noteView_->setSrcRect(placement.srcRect);
}

std::optional<std::string> PageTrayView::noteDataFileName() const {
    const std::string p = path();
    // No note file without a path or for a negative page.
    if (p.empty() || page() < 0) return std::nullopt;
    return getNoteFilePath(p, page());
}

void PageTrayView::loadNote() {
    const std::optional<std::string> file = noteDataFileName();
    if (!file) return;
    // A note is loaded once per page until releaseNoteData. If none can be loaded from the file, a
    // new one sized to the page image is made, or at zero size when no image exists yet. The
    // delegate hears of it only after the note view shows it.
    if (!loadedNote_) {
        releaseNoteData();
        std::shared_ptr<NoteData> note = NoteData::load(*file);
        if (!note) note = std::make_shared<NoteData>(imageSize().value_or(gfx::Size()));
        note->setBook(path());
        noteData_ = note;
        noteFile_ = *file;
        noteView_->setDataSource(note);
        noteView_->refresh();
        noteView_->setHidden(false);
        if (auto d = delegate_.lock()) d->pageTrayViewDidLoadNote(*this, note);
    }
    loadedNote_ = true;
}

std::string PageTrayView::noteTarget() {
    // The note goes back to the file it came from. Its canvas is the page image it was drawn
    // over, as long as the slot still shows that page.
    const std::string file = noteFile_.empty() ? noteDataFileName().value_or(std::string()) : noteFile_;
    if (file.empty()) return file;
    if (const std::optional<gfx::Size> size = imageSize(); size && noteDataFileName() == file)
        noteData_->setCanvasSize(*size);
    return file;
}

void PageTrayView::saveNote() {
    // Only a note with changes is saved.
    if (!noteData_ || !noteData_->dirty()) return;
    if (const std::string file = noteTarget(); !file.empty()) noteData_->save(file, true);
}

bool PageTrayView::hasUnwrittenNote() const { return noteData_ && noteData_->unwritten(); }

void PageTrayView::writeNote() {
    // Only a note that reports unwritten data is written, in the background.
    if (!hasUnwrittenNote()) return;
    if (const std::string file = noteTarget(); !file.empty()) noteData_->writeInBackground(file);
}

void PageTrayView::releaseNoteData() {
    if (noteData_) {
        // The local copy keeps the note alive while the delegate is told, before the slot lets it
        // go.
        std::shared_ptr<NoteData> note = noteData_;
        if (auto d = delegate_.lock()) d->pageTrayViewWillReleaseNote(*this, note);
    }
    noteView_->setDataSource(nullptr);
    noteView_->refresh();  // a stroke still open belongs to the note that goes
    noteData_.reset();
    noteFile_.clear();
    noteView_->setHidden(true);
    // Cleared so the next loadNote reads the file again.
    loadedNote_ = false;
}

void PageTrayView::clearNote() {
    if (!noteData_) return;
    noteData_->clearNote();
    noteView_->refresh();
}

void PageTrayView::undoNote() {
    if (!noteData_) return;
    noteData_->undoNote();
    noteView_->refresh();
}

void PageTrayView::redoNote() {
    if (!noteData_) return;
    noteData_->redoNote();
    noteView_->refresh();
}

std::optional<gfx::Size> PageTrayView::imageSize() const {
    if (!contentView_ || !contentView_->image()) return std::nullopt;
    return contentView_->image()->size();
}

// ---- links ----

void PageTrayView::loadLinks() {
    const std::string p = path();
    // Only paths whose extension is pdf in any case load links, once per page. loadedLink_ is
    // still set for other files so they are not checked again, and loadNote runs every time.
    if (!loadedLink_ && !p.empty() && fnd::toLower(fnd::pathExtension(p)) == "pdf") {
        cancelLinkLoad();
        auto load = std::make_shared<LinkLoad>();
        linkLoad_ = load;
        std::weak_ptr<ui::View> tray = sharedFromThis();
        // Path and page are taken at request time. wanted is checked before and after the
        // expensive getLinks, so a cancelled load neither starts nor posts its result.
        LinkLoads::shared().add([load, tray, p, page = page()] {
            if (!load->wanted) return;
            std::vector<PDFLink> links = PDFPage::getLinks(p, page);
            if (!load->wanted) return;
            fnd::performOnMainThread(
                [load, tray, links = std::move(links)] {
                    auto view = std::static_pointer_cast<PageTrayView>(tray.lock());
                    // Only the load this tray still holds applies its links.
                    if (view && view->linkLoad_ == load) view->linksArrived(links);
                },
                false);
        });
    }
    loadedLink_ = true;
    loadNote();
}

void PageTrayView::linksArrived(const std::vector<PDFLink>& links) {
    linkLoad_.reset();
    // PDF links come first and replace anything already at their area.
    addLinkMarkers(links, true);
    // Addresses in the text go only where no link lies: after the links.
    if (Preferences::getBool("url_detection2")) {
        cancelSearch();
        std::shared_ptr<ui::View> self = sharedFromThis();
        // Raising detection_ makes this relay's id the current one; the cancelSearch just before
        // it has already invalidated any older relay.
        relay_ = std::make_shared<DetectionRelay>(self, ++detection_);
        pdfSearch_ = PDFSearch::create(path(), relay_);
        std::shared_ptr<PDFSearch> search = pdfSearch_;  // a detection of cached text reports at once
        search->detectStrings(PDFSearch::kDetectURL, page());
    }
}

// Blocks the caller for at most the given seconds.
bool PageTrayView::waitForLinkLoads(double seconds) { return LinkLoads::shared().waitAllDone(seconds); }

void PageTrayView::cancelLinkLoad() {
    if (!linkLoad_) return;
    // The flag stops the queued work; dropping the token makes a result that was already posted
    // fail its check in loadLinks.
    linkLoad_->wanted = false;
    linkLoad_.reset();
}

void PageTrayView::addLinkMarkers(const std::vector<PDFLink>& links, bool overwrite) {
    // One area per merged box of each link.
    for (const PDFLink& link : links)
        for (const gfx::Rect& box : mergeLinkBoxes(link.rects))
            addLinkMarker(*this, box, link.cropBox, link.URL, link.targetPage, overwrite);
}

void PageTrayView::addLinkMarker(PageTrayView& tray, const gfx::Rect& rect, const gfx::Rect& cropRect,
                                 const std::optional<std::string>& url, int targetPage, bool overwrite) {
    // An address that may not be opened makes no area at all (its page number means nothing).
    if (url && !isFollowableLinkURL(*url)) return;
    // A link with neither an address nor a target page makes no area.
    if (!url && targetPage == -1) return;
    if (!tray.contentView_) return;
    const gfx::Rect area = linkAreaRect(rect, cropRect, tray.contentView_->bounds().size);
    // Detected addresses, which pass false, never cover an area that a link already holds.
    if (!overwrite && tray.linkLayer_->existsLink(area)) return;
    tray.linkLayer_->addLink(area, url, targetPage);
}

void PageTrayView::detectedLinks(const std::vector<PDFLink>& links) { addLinkMarkers(links, false); }

void PageTrayView::clearSearchMarker() { searchLayer_->clearShapes(); }

void PageTrayView::cancelSearch() {
    ++detection_;  // whatever the running detection still reports is dropped
    if (!pdfSearch_) return;
    // The member is emptied before cancel runs, so a later call finds no search to cancel.
    std::shared_ptr<PDFSearch> search = std::move(pdfSearch_);
    search->cancel();
}

}  // namespace korvane
