#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/AsyncImageViewDelegate.h"
#include "engine/PDFLink.h"
#include "reader/PageTrayLayout.h"
#include "ui/View.h"

namespace korvane {

class AsyncImageView;
class CanvasView;
class NoteData;
class NoteView;
class PDFSearch;
class PageTrayViewDelegate;

// One page slot of the reading screen. Over one page image (the content view) it stacks, bottom
// to top: a sharper image of the whole page made at its exact size on screen (the instant
// content view), the zoom tiles, the search-result markers, the link areas and the pen note.
// It decides nothing about which page is shown or when: the reading screen asks it to load a
// page (setContentPath), lay it out, load the sharper image, the tiles of a zoom level and the
// page's links, and it does so. Everything runs on the main thread except the making of the
// page's links and the reports of the web-address detection, which only hand their results over
// to it.
class PageTrayView : public ui::View, public AsyncImageViewDelegate {
public:
    explicit PageTrayView(const gfx::Rect& frame = gfx::Rect());
    ~PageTrayView() override;

    // ---- the page ----
    const std::shared_ptr<AsyncImageView>& contentView() const { return contentView_; }
    // Installs the view the page image is shown in, dropping what belonged to the previous page.
    void setContentView(const std::shared_ptr<AsyncImageView>& view);
    // The content view's path and page ("" and 0 without a content view).
    std::string path() const;
    int page() const;
    // Loads the full page image of the page (a valid cache file shown at once with sync), putting
    // the content view back when something took it away. Without a path: the slot empties.
    // Either way the previous page's sharper image, note, link areas and detection go.
    void setContentPath(const std::optional<std::string>& path, int page, bool sync);
    bool isEqualToPath(const std::string& path, int page) const;
    // The content view has its image.
    bool loadedImage() const;

    // ---- layout ----
    int contentPosition() const { return contentPosition_; }
    void setContentPosition(int position, bool animated = false);
    // Fits the content view into the tray and gives every layer its frame.
    void layoutContentView();
    // Fits a view by its image into frameSize, placed by the position code, its origin on whole
    // screen points when it is on screen.
    static void layoutContentView(ui::View& view, int contentPosition, gfx::Size frameSize);
    void layoutContentView(ui::View& view) { layoutContentView(view, contentPosition_, bounds().size); }

    // ---- the sharper whole page ----
    // Renders the page at exactly the content view's size; it replaces the content view on
    // screen when it arrives.
    void asyncLoadFinalContent();
    void releaseInstantContentView();
    const std::shared_ptr<AsyncImageView>& instantContentView() const { return instantContentView_; }

    // ---- zoom tiles (visibleBounds in the coordinates of `view`, the reading screen's scroll view) ----
    void layoutTiles(ui::View& view, const gfx::Rect& visibleBounds, int zoomLevel, double zoomScale);
    void reloadTiles(ui::View& view, const gfx::Rect& visibleBounds, int zoomLevel, double zoomScale);
    void releaseTiles();
    const std::shared_ptr<ui::View>& tileContainerView() const { return tileContainerView_; }
    const TileRange& visibleTiles() const { return visibleTiles_; }
    gfx::Rect visibleBounds() const { return visibleBounds_; }
    int zoomLevel() const { return zoomLevel_; }
    double zoomScale() const { return zoomScale_; }

    // ---- the page's pen note ----
    // Fits the note view to the part of the page visible in `view` (the reading screen's scroll
    // view), so the note shows over the page at every zoom and strokes land on page-image pixels.
    void updateNoteViewFrame(ui::View& view);
    // Shows the note; in note mode the reading screen passes one-finger touches to it.
    const std::shared_ptr<NoteView>& noteView() const { return noteView_; }
    // The page's note file; none without a path or for a page below 0.
    std::optional<std::string> noteDataFileName() const;
    // Whether the note has changes that are not on disk yet.
    bool hasUnwrittenNote() const;
    // Once per page (loadLinks calls it): the note from its file, or an empty one the size of the
    // page image, becomes the note view's strokes; the view shows; the delegate hears of it.
    void loadNote();
    // Writes a changed note (a note left empty removes its file). The reading screen calls it
    // before the page changes: changing or emptying the slot drops the note unsaved.
    void saveNote();
    // Puts a note changed since it was last written on disk as it shows now, in the background,
    // keeping its undo history (NoteData::writeInBackground): the reading screen's delayed save.
    void writeNote();
    // Tells the delegate, then lets the note go and hides the note view.
    void releaseNoteData();
    // The note's own operations, shown at once.
    void clearNote();
    void undoNote();
    void redoNote();
    const std::shared_ptr<NoteData>& noteData() const { return noteData_; }
    void setNoteData(const std::shared_ptr<NoteData>& note) { noteData_ = note; }
    bool loadedNote() const { return loadedNote_; }
    // Not owned.
    std::shared_ptr<PageTrayViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PageTrayViewDelegate>& delegate) { delegate_ = delegate; }

    // ---- links and search markers ----
    // Once per page of a PDF: the page's link annotations are made on a thread of their own and
    // become link areas on the main thread when they arrive, unless the slot shows another page
    // by then; with the setting url_detection2 on, web addresses found in its text are then added
    // where no area lies yet. Then, for every page, at once, the note (loadNote).
    void loadLinks();
    // The page's links were asked for and have not arrived yet.
    bool waitingForLinks() const { return linkLoad_ != nullptr; }
    // Until every page's links asked for so far have been made, at most the given time; false
    // when some are still being made. (What arrives lands on the main thread when it next runs.)
    static bool waitForLinkLoads(double seconds);
    void addLinkMarkers(const std::vector<PDFLink>& links, bool overwrite);
    // One box of a link as an area of the tray's link layer. Addresses other than http, https
    // and mailto count as none; a link with neither address nor page makes no area. Without
    // overwrite an area that meets an existing one is dropped.
    static void addLinkMarker(PageTrayView& tray, const gfx::Rect& rect, const gfx::Rect& cropRect,
                              const std::optional<std::string>& url, int targetPage, bool overwrite);
    void clearSearchMarker();
    const std::shared_ptr<CanvasView>& searchLayer() const { return searchLayer_; }
    const std::shared_ptr<CanvasView>& linkLayer() const { return linkLayer_; }
    const std::shared_ptr<PDFSearch>& pdfSearch() const { return pdfSearch_; }
    bool loadedLink() const { return loadedLink_; }

    // ---- AsyncImageViewDelegate ----
    void asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) override;

private:
    class DetectionRelay;
    struct LinkLoad;

    std::weak_ptr<AsyncImageViewDelegate> selfAsDelegate();
    // The file the note goes to (empty: none), its canvas set to the page shown.
    std::string noteTarget();
    // Adds or re-adds the content view and lays the layers over it.
    void installContentView(const std::shared_ptr<AsyncImageView>& view);
    void placeLayersOverContent();
    void cancelSearch();
    void cancelLinkLoad();
    void linksArrived(const std::vector<PDFLink>& links);
    std::optional<gfx::Size> imageSize() const;
    void removeTile(const std::shared_ptr<ui::View>& tile);
    void removeAllTiles();
    void detectedLinks(const std::vector<PDFLink>& links);

    std::shared_ptr<AsyncImageView> contentView_;
    std::shared_ptr<AsyncImageView> instantContentView_;
    std::shared_ptr<ui::View> tileContainerView_;
    std::shared_ptr<CanvasView> searchLayer_;
    std::shared_ptr<CanvasView> linkLayer_;
    std::shared_ptr<NoteView> noteView_;
    std::shared_ptr<NoteData> noteData_;
    std::string noteFile_;  // where noteData_ came from
    std::weak_ptr<PageTrayViewDelegate> delegate_;
    std::shared_ptr<PDFSearch> pdfSearch_;
    std::shared_ptr<DetectionRelay> relay_;
    std::uint64_t detection_ = 0;  // changes with each detection started or cancelled
    std::shared_ptr<LinkLoad> linkLoad_;  // the links asked for, until they arrive
    int contentPosition_ = 0;
    TileRange visibleTiles_;
    gfx::Rect visibleBounds_;
    int zoomLevel_ = 0;
    double zoomScale_ = 1;
    bool loadedLink_ = false;
    bool loadedNote_ = false;
};

}  // namespace korvane
