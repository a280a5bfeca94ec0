/*
 * Shows one shelf page. A top-left-anchored image view holds the background of the orientation's
 * first page template, and cells come from the parent cover view, placed at that template's slot
 * frames. setCellsLayout changes only the background. loadCells rebuilds the cell list, and
 * releaseCells empties it and detaches each cell's image delegate. The flags inLoadingCells_ and
 * loadedCells_ track the loading. The delegate is told after cells are placed and whenever every
 * cell has its image. saveThumbnail rebuilds a landscape page in portrait, renders it to PNG, then
 * rebuilds the original orientation.
 */
#include "shelf/ContentLayoutPageView.h"

#include <cmath>

#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "gfx/Context.h"
#include "shelf/BookshelfLayout.h"
#include "shelf/ContentLayoutView.h"
#include "shelf/ContentLayoutViewCell.h"
#include "ui/Compositor.h"
#include "ui/ImageView.h"
#include "ui/Screen.h"

namespace korvane {

std::shared_ptr<BookshelfLayoutPage> ContentLayoutPageView::firstTemplate(const BookshelfLayout* layout,
                                                                          bool portrait) {
    if (!layout) return nullptr;
    const auto& pages = portrait ? layout->pagesPortrait() : layout->pagesLandscape();
    // A null layout, a missing page list or an empty one all give null.
    if (!pages || pages->empty()) return nullptr;
    return pages->front();
}

gfx::Rect ContentLayoutPageView::cellFrame(const gfx::Rect& slot) {
    // The slot's origin is the cover's bottom centre. A slot at (100, 200) sized 60 by 80 gives
    // the frame (70, 120, 60, 80).
    return gfx::Rect(slot.origin.x - slot.size.width / 2, slot.origin.y - slot.size.height, slot.size.width,
                     slot.size.height);
}

std::vector<gfx::Rect> ContentLayoutPageView::cellFrames(const BookshelfLayout* layout, bool portrait) {
    std::vector<gfx::Rect> frames;
    const auto page = firstTemplate(layout, portrait);
    if (!page || !page->cells()) return frames;
    // A null slot keeps its place as an empty rectangle, so frame i still matches slot i.
    for (const auto& slot : *page->cells()) frames.push_back(slot ? cellFrame(slot->rect()) : gfx::Rect());
    return frames;
}

std::optional<gfx::Size> ContentLayoutPageView::thumbnailBitmapSize(gfx::Size screen) {
    const gfx::Size size(screen.width, screen.height - kThumbnailScreenInset);
    // The negated comparisons also turn a NaN side into nullopt. A 320 by 480 screen gives 320 by
    // 372.
    if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
    return size;
}

ContentLayoutPageView::ContentLayoutPageView(const gfx::Rect& frame, int pageIndex,
                                             std::shared_ptr<BookshelfLayout> layout, ContentLayoutView* parent,
                                             int orientation)
    : ui::View(frame), parent_(parent), layout_(std::move(layout)), pageIndex_(pageIndex) {
    // Anything outside 1 to 4 falls back to orientation 1.
    orientation_ = ContentLayoutView::isValidOrientation(orientation) ? orientation : 1;
    // The picture keeps its own size, so the slots of the layout line up with it.
    backgroundImageView_ = std::make_shared<ui::ImageView>(bounds());
    backgroundImageView_->setContentMode(ui::ContentMode::TopLeft);
    addSubview(backgroundImageView_);
    initCells();
    setCellsLayout(orientation_, false);
}

ContentLayoutPageView::~ContentLayoutPageView() {
    // Cancels delayed calls targeted at this page, including the cover view's delayed loadCells.
    fnd::RunLoop::main().cancelPerformRequests(this);
    releaseCells();
}

gfx::ImagePtr ContentLayoutPageView::backgroundImage() const { return backgroundImageView_->image(); }

void ContentLayoutPageView::setBackgroundImage(gfx::ImagePtr image) { backgroundImageView_->setImage(std::move(image)); }

void ContentLayoutPageView::initCells() {
    cellHolders_.clear();
    const auto portrait = firstTemplate(layout_.get(), true);
    const auto landscape = firstTemplate(layout_.get(), false);
    // The capacity is the larger slot count of the two orientations; clear() keeps it for later
    // loads.
    cellHolders_.reserve(std::max(portrait ? portrait->numberOfCells() : 0, landscape ? landscape->numberOfCells() : 0));
}

void ContentLayoutPageView::releaseCells() {
    // A copy, since removeFromSuperview changes the subview list during the loop.
    const auto views = subviews();
    for (const auto& view : views) {
        if (view == backgroundImageView_) continue;
        view->removeFromSuperview();
        if (auto* cell = dynamic_cast<ContentLayoutViewCell*>(view.get())) {
            cell->setImageDelegate(nullptr);
            cell->releaseImage();
        }
    }
    // Also clears held cells that are no longer among the subviews.
    for (const auto& cell : cellHolders_) {
        cell->removeFromSuperview();
        cell->setImageDelegate(nullptr);
        cell->releaseImage();
    }
    cellHolders_.clear();
    loadedCells_ = false;
}

void ContentLayoutPageView::setCellsLayout(int orientation, bool /*animated*/) {
    if (!ContentLayoutView::isValidOrientation(orientation)) return;
    orientation_ = orientation;
    const auto page = firstTemplate(layout_.get(), ContentLayoutView::isPortraitOrientation(orientation));
    setBackgroundImage(page ? page->backgroundImage() : nullptr);
}

void ContentLayoutPageView::loadCells() {
    // While set, didCompleteLoadingImages answers false.
    inLoadingCells_ = true;
    const auto frames = cellFrames(layout_.get(), ContentLayoutView::isPortraitOrientation(orientation_));
    cellHolders_.clear();
    const int n = static_cast<int>(frames.size());
    for (int i = 0; i < n; ++i) {
        // With 6 slots, slot 2 of page 3 asks for item 20. A null answer leaves that slot empty,
        // so cellHolders_ can be shorter than frames.
        auto cell = parent_ ? parent_->cellAtIndex(pageIndex_ * n + i, pageIndex_) : nullptr;
        if (!cell) continue;
        cell->removeFromSuperview();
        cellHolders_.push_back(cell);
        addSubview(cell);
        // frames is indexed by slot, so a skipped slot does not shift the later frames.
        cell->setFrame(frames[static_cast<std::size_t>(i)]);
    }
    inLoadingCells_ = false;
    loadedCells_ = true;
    // Sent whether or not the images are in yet.
    if (delegate_) delegate_->contentLayoutPageViewDidLoad(*this);
}

void ContentLayoutPageView::loadCellImagesWithDelay(double seconds) {
    std::weak_ptr<View> weak = weak_from_this();
    // Tagged with this page, so the destructor's cancelPerformRequests drops it. The weak pointer
    // skips a page that is already gone.
    fnd::RunLoop::main().performAfterDelay(this, "updateCellsIfNeeded", seconds, [weak] {
        if (auto self = std::static_pointer_cast<ContentLayoutPageView>(weak.lock())) self->updateCellsIfNeeded();
    });
}

void ContentLayoutPageView::updateCellsIfNeeded() {
    bool waited = false;
    // Loops over a copy, so a refresh that changes cellHolders_ does not disturb the iteration.
    const auto cells = cellHolders_;
    for (const auto& cell : cells) {
        // loaded() is read before refresh(), so a cell that was waiting counts as waiting even if
        // refresh fills it.
        if (!cell->loaded()) waited = true;
        cell->refresh();
    }
    if (!waited && delegate_) delegate_->contentLayoutPageViewDidLoad(*this);
}

void ContentLayoutPageView::cancelLoadingImages() {
    for (const auto& cell : cellHolders_)
        if (!cell->loaded()) cell->cancelLoadingImage();
}

bool ContentLayoutPageView::allCellsLoaded() const {
    for (const auto& cell : cellHolders_)
        if (!cell->loaded()) return false;
    // True for an empty list, so a page whose cells all came back null counts as complete.
    return true;
}

bool ContentLayoutPageView::didCompleteLoadingImages() const {
    // Answers false before the first loadCells and after releaseCells.
    if (inLoadingCells_ || !loadedCells_) return false;
    return allCellsLoaded();
}

void ContentLayoutPageView::contentLayoutViewCellDidLoadImage(ContentLayoutViewCell& /*cell*/) {
    // Checks every cell, not only the one reporting, so the delegate hears once all cells are
    // loaded, and again for any later report while they still are.
    if (allCellsLoaded() && delegate_) delegate_->contentLayoutPageViewDidLoad(*this);
}

bool ContentLayoutPageView::saveThumbnail(const std::string& path) {
    // The picture always shows the portrait arrangement.
    const int ownOrientation = orientation_;
    // Orientations 3 and 4 are rebuilt as 1 for the drawing. The original orientation is restored
    // at the end, whether or not the write succeeded.
    const bool turned = !ContentLayoutView::isPortraitOrientation(ownOrientation);
    if (turned) {
        releaseCells();
        setCellsLayout(1, false);
        loadCells();
    }
    bool written = false;
    const double scale = getScreenScale();
    if (auto size = thumbnailBitmapSize(ui::Screen::mainScreen().bounds().size)) {
        // The screen-sized picture stretched to the thumbnail, drawn straight at the thumbnail's
        // size: shrinking a full-size bitmap with the finest filter took a frame's time twice over.
        auto context = gfx::Context::createBitmap(int(std::lround(kThumbnailSize.width * scale)),
                                                  int(std::lround(kThumbnailSize.height * scale)), scale, true,
                                                  gfx::Origin::TopLeft);
        if (context) {
            // Maps the screen-sized area onto the thumbnail. On a 320 by 480 screen the area is
            // 320 by 372, so x scales by 86/320 and y by 100/372.
            context->scaleCTM(kThumbnailSize.width / size->width, kThumbnailSize.height / size->height);
            context->translateCTM(-frame().origin.x, -frame().origin.y);
            ui::Compositor::render(layer(), *context);
            auto picture = context->makeImage();
            if (picture) {
                // Only a scale of exactly 2 adds "@2x"; any other scale writes to the path as
                // given.
                const std::string target = scale == 2.0 ? stringByAppending2x(path) : path;
                createDirectoryIfMissing(fnd::deletingLastPathComponent(target));
                // A failed write is logged and leaves written false, which is what the method
                // returns.
                written = fnd::writeFileAtomically(target, picture->encodePNG());
                if (!written) fnd::logLine("Cannot write the shelf picture " + target);
            }
        }
    }
    if (turned) {
        releaseCells();
        setCellsLayout(ownOrientation, false);
        loadCells();
    }
    return written;
}

}  // namespace korvane
