/*
 * Draws one shelf entry as a book cover in one of three looks: normal, online-only or transfer.
 * refresh picks the look from the entry's type, its online item and any running download or upload
 * found in the download and upload managers, and follows that transfer through transfers_.
 * setCellType then removes and rebuilds the transfer views and reloads the cover. Transfer reports
 * arrive through the Receiver methods, which act only when the reporting object is the one
 * followed, and update the bar or call refresh and the delegate. The static arithmetic helpers
 * hold no state and feed resetPositionOfDownloadIndicator and showProgress.
 */
#include "shelf/BookshelfCoverCell.h"

#include <cmath>

#include "core/ContentInfo.h"
#include "core/PathUtils.h"
#include "core/StringUtil.h"
#include "engine/AsyncImageView.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "online/DownloadContent.h"
#include "online/DownloadManager.h"
#include "online/RemoteContentInfo.h"
#include "online/UploadContent.h"
#include "online/UploadManager.h"
#include "shelf/CoverImageView.h"
#include "shelf/ShelfPathUtils.h"
#include "shelf/TransferFollower.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ProgressView.h"

namespace korvane {

// ---- arithmetic ----

BookshelfCoverCell::TransferLayout BookshelfCoverCell::transferLayout(int cellType, gfx::Size cell, double barHeight) {
    // For a 100x140 cell with a 9-point bar, type 1 gives a name label (12,0,75,140). Type 2 gives
    // name (12,0,75,40), spinner centre (50,52), progress label (20,120,60,20) and bar
    // (20,111,60,9), so the bar ends exactly where the label starts.
    const double w = cell.width, h = cell.height;
    TransferLayout layout;
    if (cellType == kCellTypeOnlineOnly) {
        layout.nameLabel = gfx::Rect(std::trunc((w - 0.75 * w) * 0.5), 0, std::trunc(0.75 * w), std::trunc(h));
    } else if (cellType == kCellTypeTransfer) {
        const gfx::Rect name(std::trunc((w - 0.75 * w) * 0.5), 0, std::trunc(0.75 * w), 40);
        layout.nameLabel = name;
        // The spinner's centre: the label's left inset plus its height.
        layout.spinnerCenter = gfx::Point(std::trunc(0.5 * w), name.origin.x + name.size.height);
        const double x = std::trunc((w - 0.6 * w) * 0.5), width = std::trunc(0.6 * w);
        layout.progressLabel = gfx::Rect(x, std::trunc(h - 20), width, 20);
        layout.progressBar = gfx::Rect(x, std::trunc(h - barHeight - 20), width, std::trunc(barHeight));
    }
    return layout;
}

BookshelfCoverCell::ProgressDisplay BookshelfCoverCell::progressDisplay(std::int64_t expectedSize,
                                                                        std::int64_t receivedSize, double speed) {
    ProgressDisplay shown;
    // The bar shows a share only when the size is known; a size of zero or below hides it instead,
    // which also avoids dividing by zero.
    if (expectedSize > 0) {
        shown.progress = double(receivedSize) / double(expectedSize);
        if (speed > 0) {
            // Seconds left at the given speed: 750 bytes left at 10 bytes a second is 75 s, shown
            // as "1 min." because %.0f rounds 1.25. If more bytes came than expected, t is
            // negative and no text is set.
            const double t = double(expectedSize - receivedSize) / speed;
            if (t >= 3600)
                shown.text = fnd::format(fnd::LF("%.0f hours").c_str(), t / 60 / 60);
            else if (t >= 60)
                shown.text = fnd::format(fnd::LF("%.0f min.").c_str(), t / 60);
            else if (t >= 0)
                shown.text = fnd::format(fnd::LF("%.0f sec.").c_str(), t);
        }
    } else {
        // With no expected size only the byte count is shown, and nothing at all until a byte has
        // arrived.
        shown.barHidden = true;
        if (receivedSize > 0) shown.text = StringUtil::getDisplayStringForByteSize(receivedSize);
    }
    return shown;
}

// States 0 and 3 get the upload badge, 4 and 5 the modified badge. Every other state gets none,
// which setSyncStat turns into an emptied badge.
std::optional<std::string> BookshelfCoverCell::syncBadgeImageName(int syncStat) {
    switch (syncStat) {
        case 0:
        case 3: return std::string("icon_sync_upload.png");
        case 4:
        case 5: return std::string("icon_sync_modified.png");
        default: return std::nullopt;
    }
}

std::optional<std::string> BookshelfCoverCell::coverPathOf(ContentInfo& entry) {
    // An unknown file has no cover to read, and an online entry counts only once downloaded, so
    // loadImage falls back to icons for both.
    if (entry.type() == ContentInfo::kTypeUnknown) return std::nullopt;
    if (entry.remoteContentInfo() && !entry.downloaded()) return std::nullopt;
    return entry.path();
}

// Only the size and scale vary; shadow size, alpha and offset are fixed, and the constructor
// applies them once at scale 1.
CoverLook BookshelfCoverCell::coverLook(gfx::Size cell, double scale) {
    CoverLook look;
    look.type = CoverImageView::kTypeBook;
    look.shadowSize = 5.0;
    look.shadowAlpha = 0.6;
    look.shadowOffset = gfx::Size(1.0, 2.0);
    look.cover = cell;
    look.scale = scale;
    return look;
}

// ---- the cell ----

BookshelfCoverCell::BookshelfCoverCell(const gfx::Rect& frame)
    : ContentLayoutViewCell(frame) {
    coverImageView_ = std::make_shared<CoverImageView>(bounds());
    coverImageView_->setAppearanceEffect(CoverImageView::kEffectNone);
    const CoverLook look = coverLook(frame.size, 1);
    coverImageView_->setShadowSize(look.shadowSize);
    coverImageView_->setShadowOffset(look.shadowOffset);
    coverImageView_->setShadowAlpha(look.shadowAlpha);
    addSubview(coverImageView_);
}

BookshelfCoverCell::~BookshelfCoverCell() {
    // Following stops first so no transfer report reaches a cell being destroyed. The image view's
    // delegate is then cleared so a late load cannot call back into it.
    transfers_.clear();
    coverImageView_->setDelegate({});
    coverImageView_->releaseImage();
    if (contentInfo_) contentInfo_->releaseSelfFromDownloadUploadDelegate();
}

std::weak_ptr<TransferFollower::Receiver> BookshelfCoverCell::transferReceiver() {
    TransferFollower::Receiver* receiver = this;
    // Aliasing shared_ptr: it shares the cell's ownership but points at its Receiver base. Handed
    // out as a weak_ptr, it never keeps the cell alive and expires with it.
    return std::shared_ptr<TransferFollower::Receiver>(sharedFromThis(), receiver);
}

// The transfer views are placed after the base frame changes because transferLayout reads
// bounds(), which holds the new size only from then on.
void BookshelfCoverCell::setFrame(const gfx::Rect& frame) {
    coverImageView_->setFrameOfCover(gfx::Rect(0, 0, frame.size.width, frame.size.height));
    ContentLayoutViewCell::setFrame(frame);
    resetPositionOfDownloadIndicator();
}

void BookshelfCoverCell::setNeedsDisplay() {
    coverImageView_->setNeedsDisplay();
    ContentLayoutViewCell::setNeedsDisplay();
}

void BookshelfCoverCell::setContentInfo(std::shared_ptr<ContentInfo> contentInfo) {
    contentInfo_ = std::move(contentInfo);
    refresh();
}

// ---- transfers ----

void BookshelfCoverCell::startDownloading() {
    // refresh runs after the entry starts the transfer, so it can find the new transfer in the
    // manager and switch looks.
    if (contentInfo_) contentInfo_->startDownloading();
    refresh();
}

void BookshelfCoverCell::startUploading() {
    if (contentInfo_) contentInfo_->startUploading();
    refresh();
}

void BookshelfCoverCell::didFinishDownloading(DownloadContent& content) {
    // The file may have been stored under another free name.
    if (contentInfo_) {
        // Only a reported path replaces the entry's; reload then rereads the entry so refresh
        // decides from its current state.
        if (auto path = content.path()) contentInfo_->setPath(*path);
        contentInfo_->reload();
    }
    refresh();
}

void BookshelfCoverCell::didCancelDownloading() { refresh(); }
void BookshelfCoverCell::didFinishUploading(UploadContent&) { refresh(); }
void BookshelfCoverCell::didCancelUploading() { refresh(); }

// Linear scan of every transfer the download manager holds. Null entries and downloads without a
// final path are skipped, and the first match wins.
std::shared_ptr<DownloadContent> BookshelfCoverCell::runningDownloadTo(const std::string& path) {
    for (const auto& d : DownloadManager::defaultManager()->contents())
        if (d && d->path() && isSamePath(*d->path(), path)) return d;
    return nullptr;
}

std::shared_ptr<DownloadContent> BookshelfCoverCell::runningDownloadWritingTo(const std::string& temporaryPath) {
    for (const auto& d : DownloadManager::defaultManager()->contents()) {
        if (!d) continue;
        auto temporary = d->temporaryFilePath();
        if (temporary && isSamePath(*temporary, temporaryPath)) return d;
    }
    return nullptr;
}

std::shared_ptr<UploadContent> BookshelfCoverCell::runningUploadOf(const std::string& path) {
    for (const auto& u : UploadManager::defaultManager()->contents())
        if (u && isSamePath(u->path(), path)) return u;
    return nullptr;
}

// ---- look ----

void BookshelfCoverCell::refresh() {
    // An unknown file is always normal. An entry with an online item is a transfer while its
    // download runs, else while its upload runs, so a download wins if both run. Otherwise it is
    // online-only when the local file is missing. A local partial file is always a transfer.
    int type = kCellTypeNormal;
    if (contentInfo_) {
        const std::string entryType = contentInfo_->type();
        const std::string path = contentInfo_->path();
        if (entryType == ContentInfo::kTypeUnknown) {
            type = kCellTypeNormal;
        } else if (contentInfo_->remoteContentInfo()) {
            auto download = runningDownloadTo(path);
            auto upload = runningUploadOf(path);
            if (download && download->stat() == DownloadContent::kStateRunning) {
                transfers_.follow(download, transferReceiver());
                type = kCellTypeTransfer;
            } else if (upload && upload->stat() == UploadContent::kStateRunning) {
                transfers_.follow(upload, transferReceiver());
                type = kCellTypeTransfer;
            } else {
                type = entryType == ContentInfo::kTypeNotFound ? kCellTypeOnlineOnly : kCellTypeNormal;
            }
        } else if (entryType == ContentInfo::kTypePart) {
            auto download = runningDownloadWritingTo(path);
            if (download && download->stat() == DownloadContent::kStateRunning)
                transfers_.follow(download, transferReceiver());
            // Set even when no running download writes to this file. Then nothing is followed, and
            // updateDownloadProgress hides the bar and empties the label.
            type = kCellTypeTransfer;
        }
    }
    setCellType(type);
}

void BookshelfCoverCell::removeTransferViews() {
    // setCellType calls this first every time, so transfer views are never stacked twice and
    // vanish when the cell leaves the transfer look.
    if (titleLabel_) titleLabel_->removeFromSuperview();
    if (indicatorDownload_) indicatorDownload_->removeFromSuperview();
    if (progressDownload_) progressDownload_->removeFromSuperview();
    if (progressLabel_) progressLabel_->removeFromSuperview();
    titleLabel_.reset();
    indicatorDownload_.reset();
    progressDownload_.reset();
    progressLabel_.reset();
}

std::shared_ptr<ui::Label> BookshelfCoverCell::makeNameLabel(int lines) const {
    auto label = std::make_shared<ui::Label>();
    label->setFont(gfx::Font::named("Helvetica-Bold", 12));
    label->setTextColor(gfx::Color::whiteColor());
    label->setShadowColor(gfx::Color::black());
    label->setShadowOffset(gfx::Size(0, 1));
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    label->setNumberOfLines(lines);
    label->setText(contentInfo_ ? contentInfo_->name() : std::string());
    return label;
}

void BookshelfCoverCell::loadCover() {
    // The delegate is set before the null check, so an entry-less cell still gets load callbacks;
    // like transferReceiver, it aliases the cell's ownership.
    coverImageView_->setDelegate(
        std::shared_ptr<AsyncImageViewDelegate>(sharedFromThis(), static_cast<AsyncImageViewDelegate*>(this)));
    if (!contentInfo_) return;
    coverImageView_->loadCoverWithPath(contentInfo_->path());
}

void BookshelfCoverCell::setCellType(int type) {
    // Stored before the views are built because resetPositionOfDownloadIndicator lays them out by
    // cellType_.
    cellType_ = type;
    removeTransferViews();
    const std::shared_ptr<RemoteContentInfo> remote = contentInfo_ ? contentInfo_->remoteContentInfo() : nullptr;
    const bool unknown = contentInfo_ && contentInfo_->type() == ContentInfo::kTypeUnknown;
    auto remoteIcon = [&] { return remote ? ContentInfo::getFileIcon(remote->fileType()) : nullptr; };
    if (type == kCellTypeTransfer) {
        coverImageView_->setAlpha(kDimmedAlpha);
        coverImageView_->setCoverImageType(CoverImageView::kTypePlain);
        coverImageView_->releaseImage();
        // An upload's file is local, so its own cover is shown. A running download has no local
        // file yet, so the online item's file-type icon stands in.
        if (transfers_.upload()) {
            if (unknown)
                coverImageView_->setImage(loadImageNamed("unknown.png"));
            else
                loadCover();
        } else if (transfers_.download()) {
            coverImageView_->setImage(remoteIcon());
        }
        titleLabel_ = makeNameLabel(3);
        addSubview(titleLabel_);
        indicatorDownload_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
        addSubview(indicatorDownload_);
        indicatorDownload_->startAnimating();
        progressDownload_ = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
        addSubview(progressDownload_);
        progressLabel_ = std::make_shared<ui::Label>();
        progressLabel_->setFont(gfx::Font::named("Helvetica-Bold", 12));
        progressLabel_->setTextColor(gfx::Color::whiteColor());
        progressLabel_->setShadowColor(gfx::Color::black());
        progressLabel_->setShadowOffset(gfx::Size(0, 1));
        progressLabel_->setBackgroundColor(gfx::Color::clear());
        progressLabel_->setTextAlignment(gfx::TextAlignment::Center);
        addSubview(progressLabel_);
        // The bar's first state comes from the followed download. For an upload it starts hidden
        // and empty until the first upload report calls updateUploadProgress.
        updateDownloadProgress();
        resetPositionOfDownloadIndicator();
    } else if (type == kCellTypeOnlineOnly) {
        coverImageView_->setAlpha(kDimmedAlpha);
        coverImageView_->setCoverImageType(CoverImageView::kTypePlain);
        coverImageView_->releaseImage();
        coverImageView_->setImage(remoteIcon());
        // This bounds frame is replaced at once by resetPositionOfDownloadIndicator with the
        // centred 75%-wide name rect.
        titleLabel_ = makeNameLabel(6);
        titleLabel_->setFrame(bounds());
        addSubview(titleLabel_);
        resetPositionOfDownloadIndicator();
    } else {
        coverImageView_->setAlpha(1.0);
        coverImageView_->setCoverImageType(CoverImageView::kTypeBook);
        coverImageView_->releaseImage();
        if (unknown)
            coverImageView_->setImage(loadImageNamed("unknown.png"));
        else
            loadCover();
    }
    setSyncStat(contentInfo_ ? contentInfo_->syncStat() : 0);
}

void BookshelfCoverCell::setSyncStat(int syncStat) {
    syncStat_ = syncStat;
    gfx::ImagePtr badge;
    if (contentInfo_ && contentInfo_->remoteContentInfo())
        if (auto name = syncBadgeImageName(syncStat)) badge = loadImageNamed(*name);
    // The badge view is made the first time there is a badge, sized to that image and placed at
    // (10,-4) on the cover. Later calls only swap its image, and a null image leaves it empty.
    if (!iconSyncStat_ && badge) {
        iconSyncStat_ = std::make_shared<ui::ImageView>(gfx::Rect(10, -4, badge->size().width, badge->size().height));
        iconSyncStat_->setImage(badge);
        coverImageView_->addSubview(iconSyncStat_);
    } else if (iconSyncStat_) {
        iconSyncStat_->setImage(badge);
    }
}

void BookshelfCoverCell::resetPositionOfDownloadIndicator() {
    const double barHeight = progressDownload_ ? progressDownload_->frame().size.height
                                               : ui::ProgressView::heightForStyle(ui::ProgressViewStyle::Default);
    const TransferLayout layout = transferLayout(cellType_, bounds().size, barHeight);
    if (titleLabel_ && layout.nameLabel) titleLabel_->setFrame(*layout.nameLabel);
    if (indicatorDownload_ && layout.spinnerCenter) indicatorDownload_->setCenter(*layout.spinnerCenter);
    if (progressLabel_ && layout.progressLabel) progressLabel_->setFrame(*layout.progressLabel);
    if (progressDownload_ && layout.progressBar) progressDownload_->setFrame(*layout.progressBar);
}

void BookshelfCoverCell::showProgress(std::int64_t expected, std::int64_t received, double speed) {
    const ProgressDisplay shown = progressDisplay(expected, received, speed);
    if (progressDownload_) {
        progressDownload_->setHidden(shown.barHidden);
        progressDownload_->setProgress(shown.progress);
    }
    if (progressLabel_) progressLabel_->setText(shown.text);
}

void BookshelfCoverCell::updateDownloadProgress() {
    // With no followed download this shows (0,0,0): the bar is hidden and the label emptied.
    if (const auto& download = transfers_.download())
        showProgress(download->expectedSize(), download->recievedSize(), download->downloadSpeed());
    else
        showProgress(0, 0, 0);
}

void BookshelfCoverCell::updateUploadProgress() {
    if (const auto& upload = transfers_.upload())
        showProgress(upload->expectedSize(), upload->recievedSize(), upload->uploadSpeed());
    else
        showProgress(0, 0, 0);
}

// ---- image ----

// Loaded once the cover shows: a made cover still waiting for its picture is not yet.
bool BookshelfCoverCell::loaded() const {
    return coverImageView_->image() != nullptr && !coverImageView_->waitingForPicture();
}
bool BookshelfCoverCell::loading() const { return coverImageView_->loading(); }

void BookshelfCoverCell::loadImage() {
    // The old image goes first, so a reused cell never shows the previous entry's cover while
    // loading.
    coverImageView_->releaseImage();
    if (!contentInfo_) return;
    // coverPathOf rules out unknown and online-only entries, so the two branches below handle
    // exactly those cases; an online-only entry shows its file-type icon.
    if (coverPathOf(*contentInfo_)) {
        loadCover();
    } else if (contentInfo_->type() == ContentInfo::kTypeUnknown) {
        coverImageView_->setImage(loadImageNamed("unknown.png"));
    } else if (auto remote = contentInfo_->remoteContentInfo()) {
        coverImageView_->setImage(ContentInfo::getFileIcon(remote->fileType()));
    }
}

void BookshelfCoverCell::releaseImage() { coverImageView_->releaseImage(); }
void BookshelfCoverCell::cancelLoadingImage() { coverImageView_->cancelLoadingImage(); }

void BookshelfCoverCell::asyncImageViewDidLoad(AsyncImageView&, const gfx::ImagePtr&) { handleDidLoad(); }

// ---- transfer reports ----

void BookshelfCoverCell::downloadContentProgress(DownloadContent& content) {
    // Each report is compared by address with the followed transfer, so reports from any other
    // transfer are ignored.
    if (&content == transfers_.download().get()) updateDownloadProgress();
}

void BookshelfCoverCell::downloadContentDidDownload(DownloadContent& content) {
    if (&content == transfers_.download().get()) didFinishDownloading(content);
}

void BookshelfCoverCell::downloadContentDidCancel(DownloadContent& content) {
    // The cell is refreshed before the delegate is told, so the delegate sees it already redrawn.
    if (&content != transfers_.download().get()) return;
    didCancelDownloading();
    if (delegateBookshelfCoverCell_) delegateBookshelfCoverCell_->bookshelfCoverCellCanceledDownloading(*this);
}

void BookshelfCoverCell::downloadContentError(DownloadContent& content, const fnd::Error& error) {
    if (&content != transfers_.download().get()) return;
    refresh();
    if (delegateBookshelfCoverCell_) delegateBookshelfCoverCell_->bookshelfCoverCellFailedToDownload(*this, error);
}

void BookshelfCoverCell::uploadContentProgress(UploadContent& content) {
    if (&content == transfers_.upload().get()) updateUploadProgress();
}

void BookshelfCoverCell::uploadContentDidUpload(UploadContent& content) {
    if (&content == transfers_.upload().get()) didFinishUploading(content);
}

void BookshelfCoverCell::uploadContentDidCancel(UploadContent& content) {
    if (&content != transfers_.upload().get()) return;
    didCancelUploading();
    if (delegateBookshelfCoverCell_) delegateBookshelfCoverCell_->bookshelfCoverCellCanceledUploading(*this);
}

void BookshelfCoverCell::uploadContentError(UploadContent& content) {
    // Unlike the download path, no error arrives here, so the cell can only refresh.
    if (&content == transfers_.upload().get()) refresh();
}

}  // namespace korvane
