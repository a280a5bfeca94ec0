/*
 * Shows one entry of a folder list as a table row. The normal look is a cover with title, reading
 * progress, type and size. While a download or upload runs, a second panel shows the name, a
 * spinner, a bar and a speed text, with a cancel button in place of the info button. initCommon
 * builds both panels and both buttons once, and setCellType only hides, shows and reframes them.
 * refresh chooses the look from the entry and the managers' running transfers, then updateLabels
 * fills the texts. Transfer reports and button taps go to the delegate with the row's current
 * index path.
 */
#include "shelf/BookshelfFolderListFileCell.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/ContentInfo.h"
#include "core/GeometryUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtil.h"
#include "engine/AsyncImageView.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "online/DownloadContent.h"
#include "online/DownloadManager.h"
#include "online/RemoteContentInfo.h"
#include "online/UploadContent.h"
#include "online/UploadManager.h"
#include "shelf/ShelfPathUtils.h"
#include "shelf/TransferFollower.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ProgressView.h"
#include "ui/TableView.h"

namespace korvane {

namespace {

constexpr double kRowWidth = 320;
constexpr double kAccessoryWidth = 40;
// The box that asyncImageViewChangedImage fits and centres a loaded cover in.
const gfx::Rect kCoverBox(0, 0, 64, 74);

// The small lines' places are given by their middle: the label is made as high as its font's
// line around it, so no glyph is cut at the top or bottom.
std::shared_ptr<ui::Label> smallGreyLabel(const gfx::Rect& line) {
    const gfx::Font font = gfx::Font::systemFont(12);
    const double height = std::max(line.size.height, std::ceil(gfx::measureLine("Ag", font).height));
    // If "Ag" measures 13.2 high, the line (44,54,60,10) becomes (44,52,60,14), still centred on y
    // 59.
    const gfx::Rect frame(line.origin.x, std::round(line.midY() - height / 2), line.size.width, height);
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(font);
    label->setTextColor(gfx::Color::white(2.0 / 3.0));
    label->setBackgroundColor(gfx::Color::clear());
    return label;
}

std::shared_ptr<ui::Label> titleStyleLabel(const gfx::Rect& frame) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(gfx::Font::boldSystemFont(17));
    label->setTextColor(gfx::Color::black());
    label->setBackgroundColor(gfx::Color::clear());
    label->setNumberOfLines(2);
    label->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    label->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    return label;
}

std::shared_ptr<ui::Button> accessoryButton(const char* imageName) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    auto image = loadImageNamed(imageName);
    button->setImage(image, ui::kControlStateNormal);
    button->setImage(image, ui::kControlStateHighlighted);
    button->setFrame(gfx::Rect(0, 0, kAccessoryWidth, BookshelfFolderListFileCell::kRowHeight));
    return button;
}

}  // namespace

// ---- texts ----

BookshelfFolderListFileCell::PagesDisplay BookshelfFolderListFileCell::pagesDisplay(int lastPage, int pages) {
    // No page count gives an empty bar and "- / -". lastPage is zero-based: page 4 of 10 gives 0.5
    // and "5 / 10".
    if (pages < 1) return {0, "- / -"};
    return {double(lastPage + 1) / double(pages), fnd::format("%d / %d", lastPage + 1, pages)};
}

BookshelfFolderListFileCell::TransferDisplay BookshelfFolderListFileCell::transferDisplay(std::int64_t expected,
                                                                                          std::int64_t received,
                                                                                          double speed) {
    TransferDisplay shown;
    const double e = double(expected), r = double(received);
    std::optional<double> remaining;
    std::string sizes;
    // The unit is chosen by comparing against 10^9 and 10^6 bytes, and the figures are given in
    // units of 1024. For example, 2,500,000 of 5,000,000 bytes takes the MB branch as "2.4 / 4.8
    // MB".
    if (expected > 0) {
        // No time is given at zero speed or without an expected size. A received count above the
        // expected one makes the time negative, which also shows no time.
        if (speed > 0) remaining = (e - r) / speed;
        shown.progress = r / e;
        if (expected > 1000000000)
            sizes = fnd::format("%.1f / %.1f GB", r / 1024 / 1024 / 1024, e / 1024 / 1024 / 1024);
        else if (expected > 1000000)
            sizes = fnd::format("%.1f / %.1f MB", r / 1024 / 1024, e / 1024 / 1024);
        else
            sizes = fnd::format("%.1f / %.1f KB", r / 1024, e / 1024);
    } else {
        if (received > 1000000000)
            sizes = fnd::format("%.1f GB", r / 1024 / 1024 / 1024);
        else if (received > 1000000)
            sizes = fnd::format("%.1f MB", r / 1024 / 1024);
        else
            sizes = fnd::format("%.1f KB", r / 1024);
    }
    // Above 1,000,000 bytes a second the speed is given in MB/s, otherwise in KB/s; 100,000 gives
    // "97.7 KB/s".
    const std::string speedText =
        speed > 1000000 ? fnd::format("%.1f MB/s", speed / 1024 / 1024) : fnd::format("%.1f KB/s", speed / 1024);
    std::string time;
    if (remaining) {
        if (*remaining >= 3600)
            time = fnd::format(fnd::LF("%.0f hours remaining.").c_str(), *remaining / 3600);
        else if (*remaining >= 60)
            time = fnd::format(fnd::LF("%.0f min. remaining.").c_str(), *remaining / 60);
        else if (*remaining >= 0)
            time = fnd::format(fnd::LF("%.0f sec. remaining.").c_str(), *remaining);
    }
    // At 100,000 bytes a second the example has 25 s left, giving "25 sec. remaining. 2.4 / 4.8 MB
    // (97.7 KB/s)". With no time, the text starts with a space.
    shown.text = time + " " + sizes + " (" + speedText + ")";
    return shown;
}

// Maps an entry's sync state to the code setSyncStat takes: 2 is the upload badge, 1 the modified
// badge and 0 none. An unlisted state gives nothing, and setCellType then leaves the current badge
// as it is.
std::optional<int> BookshelfFolderListFileCell::badgeCodeForSyncStat(int syncStat) {
    switch (syncStat) {
        case 0:
        case 3: return 2;
        case 4:
        case 5: return 1;
        case 1:
        case 2: return 0;
        default: return std::nullopt;
    }
}

// ---- the cell ----

BookshelfFolderListFileCell::BookshelfFolderListFileCell(const std::string& reuseIdentifier, ui::TableView* tableView,
                                                         BookshelfFolderListFileCellDelegate* delegate)
    : SelectableTableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier),
      tableView_(tableView),
      delegate_(delegate) {
    // The table view and delegate are raw pointers the cell does not own; indexPath and the report
    // methods check them for null.
    initCommon();
}

BookshelfFolderListFileCell::~BookshelfFolderListFileCell() {
    // Following stops first so no transfer report reaches a cell being destroyed. The image view's
    // delegate is cleared so no late load calls back.
    transfers_.clear();
    coverImage_->setDelegate({});
    coverImage_->releaseImage();
    if (contentInfo_) contentInfo_->releaseSelfFromDownloadUploadDelegate();
}

std::weak_ptr<TransferFollower::Receiver> BookshelfFolderListFileCell::transferReceiver() {
    TransferFollower::Receiver* receiver = this;
    // Aliasing shared_ptr: it shares the cell's ownership but points at its Receiver base. As a
    // weak_ptr it expires with the cell rather than keeping it alive.
    return std::shared_ptr<TransferFollower::Receiver>(sharedFromThis(), receiver);
}

void BookshelfFolderListFileCell::initCommon() {
    setFrame(gfx::Rect(0, 0, kRowWidth, kRowHeight));
    contentView().setFrame(gfx::Rect(0, 0, kRowWidth, kRowHeight));

    coverImage_ = std::make_shared<AsyncImageView>(gfx::Rect(4, 0, 64, 74));
    coverImage_->setShowIndicator(true);
    coverImage_->setEnableNoteView(true);
    contentView().addSubview(coverImage_);

    // The text panel sits right of the cover (76 = 4 + 64 + 8) and holds the title, page bar, page
    // count and type line.
    textBaseView_ = std::make_shared<ui::View>(gfx::Rect(76, 0, 240, 74));
    textBaseView_->setBackgroundColor(gfx::Color::clear());
    textBaseView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    contentView().addSubview(textBaseView_);
    titleLabel_ = titleStyleLabel(gfx::Rect(0, 0, 240, 54));
    textBaseView_->addSubview(titleLabel_);
    pagesProgress_ = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Bar);
    pagesProgress_->setFrame(gfx::Rect(0, 54, 40, 10));
    textBaseView_->addSubview(pagesProgress_);
    pagesLabel_ = smallGreyLabel(gfx::Rect(44, 54, 60, 10));
    textBaseView_->addSubview(pagesLabel_);
    typeLabel_ = smallGreyLabel(gfx::Rect(110, 54, 116, 10));
    textBaseView_->addSubview(typeLabel_);

    // The transfer panel spans the row and starts hidden; the transfer look shows it and hides the
    // cover and the text panel's views.
    downloadBaseView_ = std::make_shared<ui::View>(gfx::Rect(4, 0, 312, 74));
    downloadBaseView_->setBackgroundColor(gfx::Color::clear());
    downloadBaseView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    downloadBaseView_->setHidden(true);
    contentView().addSubview(downloadBaseView_);
    labelDownloadTitle_ = titleStyleLabel(gfx::Rect(28, 0, 288, 40));
    downloadBaseView_->addSubview(labelDownloadTitle_);
    indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    indicator_->setCenter(gfx::Point(14, 20));
    downloadBaseView_->addSubview(indicator_);
    progressDownload_ = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
    progressDownload_->setFrame(gfx::Rect(4, 42, 312, 10));
    progressDownload_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    downloadBaseView_->addSubview(progressDownload_);
    labelDownloadProgress_ = smallGreyLabel(gfx::Rect(4, 54, 312, 12));
    labelDownloadProgress_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    downloadBaseView_->addSubview(labelDownloadProgress_);

    // Both buttons are made once. setCellType swaps the accessory: info for normal, cancel for a
    // transfer, none for online-only.
    buttonInfo_ = accessoryButton("btn_info.png");
    buttonInfo_->addTarget(this, &BookshelfFolderListFileCell::onInfoControl, ui::kControlEventTouchUpInside);
    buttonCancel_ = accessoryButton("btn_cancel.png");
    buttonCancel_->addTarget(this, &BookshelfFolderListFileCell::onCancelControl, ui::kControlEventTouchUpInside);
    setAccessoryView(buttonInfo_);
    setAccessoryType(ui::TableViewCellAccessoryType::None);
    clear();
}

void BookshelfFolderListFileCell::onInfoControl(ui::Control&) { onInfo(); }
void BookshelfFolderListFileCell::onCancelControl(ui::Control&) { onCancel(); }

void BookshelfFolderListFileCell::prepareForReuse() {
    SelectableTableViewCell::prepareForReuse();
    // Dropping the followed transfer stops reports about the previous entry from reaching the row
    // before a new entry is set.
    clear();
}

void BookshelfFolderListFileCell::clear() {
    transfers_.clear();
    if (contentInfo_) contentInfo_->releaseSelfFromDownloadUploadDelegate();
}

void BookshelfFolderListFileCell::setContentInfo(std::shared_ptr<ContentInfo> contentInfo) {
    contentInfo_ = std::move(contentInfo);
    refresh();
}

std::optional<ui::IndexPath> BookshelfFolderListFileCell::indexPath() const {
    // Empty when there is no table view or the table returns none; the delegate receives that
    // empty value as is.
    return tableView_ ? tableView_->indexPathForCell(*this) : std::nullopt;
}

// ---- state ----

void BookshelfFolderListFileCell::refresh() {
    // An unknown file is normal. An entry with an online item follows its running download, else
    // its running upload; otherwise it is online-only when the local file is missing. A local
    // partial file is a transfer only while a download writes to it. Labels are filled after the
    // look is set.
    int type = kCellTypeNormal;
    if (contentInfo_) {
        const std::string entryType = contentInfo_->type();
        const std::string path = contentInfo_->path();
        if (entryType == ContentInfo::kTypeUnknown) {
            type = kCellTypeNormal;
        } else if (contentInfo_->remoteContentInfo()) {
            auto download = DownloadManager::defaultManager()->getDownloadContentByPath(path);
            auto upload = UploadManager::defaultManager()->getUploadContentByPath(path);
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
            auto download = DownloadManager::defaultManager()->getDownloadContentByTemporaryPath(path);
            if (download && download->stat() == DownloadContent::kStateRunning) {
                transfers_.follow(download, transferReceiver());
                type = kCellTypeTransfer;
            }
        }
    }
    setCellType(type);
    updateLabels();
}

void BookshelfFolderListFileCell::setCellType(int type) {
    cellType_ = type;
    if (type < kCellTypeNormal || type > kCellTypeTransfer) return;
    const std::shared_ptr<RemoteContentInfo> remote = contentInfo_ ? contentInfo_->remoteContentInfo() : nullptr;
    if (type == kCellTypeTransfer) {
        // The transfer look only hides views and returns early, keeping the cover image. The
        // progress is shown at once for whichever transfer is followed.
        indicator_->startAnimating();
        coverImage_->setHidden(true);
        titleLabel_->setHidden(true);
        pagesProgress_->setHidden(true);
        pagesLabel_->setHidden(true);
        typeLabel_->setHidden(true);
        setAccessoryView(buttonCancel_);
        downloadBaseView_->setHidden(false);
        updateDownloadProgress();
        setNeedsLayout();
        return;
    }
    indicator_->stopAnimating();
    coverImage_->setHidden(false);
    // Reset because the online-only look and asyncImageViewChangedImage both change this frame.
    coverImage_->setFrame(gfx::Rect(4, 0, 64, 74));
    coverImage_->releaseImage();
    titleLabel_->setHidden(false);
    // The title takes the text panel's current width, which may have grown through autoresizing.
    titleLabel_->setFrame(gfx::Rect(0, 0, textBaseView_->bounds().size.width, 54));
    typeLabel_->setHidden(false);
    downloadBaseView_->setHidden(true);
    if (type == kCellTypeNormal) {
        // Only the normal look listens to the image view, so only real covers are refitted. The
        // online-only look clears the delegate so its 44x44 icon keeps its frame.
        coverImage_->setDelegate(
            std::shared_ptr<AsyncImageViewDelegate>(sharedFromThis(), static_cast<AsyncImageViewDelegate*>(this)));
        if (contentInfo_ && contentInfo_->type() == ContentInfo::kTypeUnknown) {
            coverImage_->setImage(loadImageNamed("unknown.png"));
        } else if (contentInfo_) {
            coverImage_->loadImageWithPath(contentInfo_->path(), 0, true);
        }
        pagesProgress_->setHidden(false);
        pagesLabel_->setHidden(false);
        textBaseView_->setAlpha(1.0);
        setAccessoryView(buttonInfo_);
        // A local-only entry always clears the badge; for an online one, an unmapped state leaves
        // the badge unchanged.
        if (!remote) {
            setSyncStat(0);
        } else if (auto code = badgeCodeForSyncStat(contentInfo_->syncStat())) {
            setSyncStat(*code);
        }
    } else {
        coverImage_->setDelegate({});
        coverImage_->setImage(remote ? ContentInfo::getFileIcon(remote->fileType()) : nullptr);
        coverImage_->setFrame(gfx::Rect(14, 15, 44, 44));
        pagesProgress_->setHidden(true);
        pagesLabel_->setHidden(true);
        textBaseView_->setAlpha(kDimmedAlpha);
        setAccessoryView(nullptr);
        setSyncStat(0);
    }
    setNeedsLayout();
}

void BookshelfFolderListFileCell::setSyncStat(int code) {
    syncStat_ = code;
    gfx::ImagePtr image;
    // Code 1 is the modified badge and 2 the upload badge. Any other code gives a null image,
    // which empties an existing badge.
    if (code == 1) image = loadImageNamed("icon_sync_modified.png");
    if (code == 2) image = loadImageNamed("icon_sync_upload.png");
    // The badge view is made only once there is something to show, sized to that image and placed
    // at (0,4) on the cover. It is never removed, only given a new image.
    if (!iconSyncStat_) {
        if (!image) return;
        iconSyncStat_ = std::make_shared<ui::ImageView>(image);
        iconSyncStat_->setFrame(gfx::Rect(0, 4, image->size().width, image->size().height));
        coverImage_->addSubview(iconSyncStat_);
        return;
    }
    iconSyncStat_->setImage(image);
}

// ---- texts ----

void BookshelfFolderListFileCell::updateLabels() {
    std::string transferTitle;
    if (!contentInfo_) {
        title_.clear();
        type_.clear();
        size_ = 0;
        lastPage_ = pages_ = 0;
        date_.reset();
    } else if (const auto remote = contentInfo_->remoteContentInfo(); !remote || contentInfo_->downloaded()) {
        title_ = contentInfo_->name();
        type_ = contentInfo_->type();
        date_ = contentInfo_->lastDate();
        size_ = contentInfo_->size();
        lastPage_ = contentInfo_->lastPage();
        pages_ = contentInfo_->numberOfPages();
        transferTitle = fnd::lastPathComponent(contentInfo_->path());
    } else {
        title_ = getTitleFromPath(remote->path());
        type_ = remote->fileType();
        date_ = remote->date();
        size_ = remote->size();
        lastPage_ = pages_ = 0;
        transferTitle = fnd::lastPathComponent(remote->path());
    }
    titleLabel_->setText(title_);
    typeLabel_->setText(type_ + "  " + StringUtil::getDisplayStringForByteSize(static_cast<std::int64_t>(size_)));
    labelDownloadTitle_->setText(transferTitle);
    updatePages();
}

void BookshelfFolderListFileCell::updatePages() {
    const PagesDisplay shown = pagesDisplay(lastPage_, pages_);
    pagesProgress_->setProgress(shown.progress);
    pagesLabel_->setText(shown.text);
}

void BookshelfFolderListFileCell::showTransfer(std::int64_t expected, std::int64_t received, double speed) {
    const TransferDisplay shown = transferDisplay(expected, received, speed);
    progressDownload_->setProgress(shown.progress);
    labelDownloadProgress_->setText(shown.text);
}

void BookshelfFolderListFileCell::updateDownloadProgress() {
    // The transfer look calls this for both kinds, so it falls back to the upload. With neither
    // followed, the bar and text keep their previous values.
    if (const auto& download = transfers_.download())
        showTransfer(download->expectedSize(), download->recievedSize(), download->downloadSpeed());
    else if (const auto& upload = transfers_.upload())
        showTransfer(upload->expectedSize(), upload->recievedSize(), upload->uploadSpeed());
}

void BookshelfFolderListFileCell::updateUploadProgress() {
    if (const auto& upload = transfers_.upload())
        showTransfer(upload->expectedSize(), upload->recievedSize(), upload->uploadSpeed());
}

// ---- transfers ----

void BookshelfFolderListFileCell::startDownloading() {
    if (contentInfo_) contentInfo_->startDownloading();
    refresh();
}

void BookshelfFolderListFileCell::startUploading() {
    if (contentInfo_) contentInfo_->startUploading();
    refresh();
}

void BookshelfFolderListFileCell::didFinishDownloading(DownloadContent& download) {
    if (contentInfo_) {
        // Both path and name are taken from the finished download before reload rereads the entry,
        // so the row's title follows the stored file.
        if (auto path = download.path()) {
            contentInfo_->setPath(*path);
            contentInfo_->setName(getTitleFromPath(*path));
        }
        contentInfo_->reload();
    }
    refresh();
}

void BookshelfFolderListFileCell::didCancelDownloading() {
    // Refreshed before the delegate is told, so the delegate works with an already redrawn row.
    refresh();
    if (delegate_) delegate_->bookshelfFolderListFileCellCanceledDownloading(*this, indexPath());
}

void BookshelfFolderListFileCell::didFinishUploading() { refresh(); }

void BookshelfFolderListFileCell::didCancelUploading() {
    refresh();
    if (delegate_) delegate_->bookshelfFolderListFileCellCanceledUploading(*this, indexPath());
}

// Reports are not checked against the followed transfer: any report that reaches this receiver
// updates the row.
void BookshelfFolderListFileCell::downloadContentProgress(DownloadContent&) { updateDownloadProgress(); }
void BookshelfFolderListFileCell::downloadContentDidDownload(DownloadContent& download) { didFinishDownloading(download); }
void BookshelfFolderListFileCell::downloadContentDidCancel(DownloadContent&) { didCancelDownloading(); }

// The error itself is not passed on; the delegate gets only the cell and its index path.
void BookshelfFolderListFileCell::downloadContentError(DownloadContent&, const fnd::Error&) {
    refresh();
    if (delegate_) delegate_->bookshelfFolderListFileCellFailedToDownload(*this, indexPath());
}

void BookshelfFolderListFileCell::uploadContentProgress(UploadContent&) { updateUploadProgress(); }
void BookshelfFolderListFileCell::uploadContentDidUpload(UploadContent&) { didFinishUploading(); }
void BookshelfFolderListFileCell::uploadContentDidCancel(UploadContent&) { didCancelUploading(); }

void BookshelfFolderListFileCell::uploadContentError(UploadContent&) {
    refresh();
    if (delegate_) delegate_->bookshelfFolderListFileCellFailedToUpload(*this, indexPath());
}

void BookshelfFolderListFileCell::onInfo() {
    if (delegate_) delegate_->bookshelfFolderListFileCellInfoButtonTapped(*this, indexPath());
}

void BookshelfFolderListFileCell::onCancel() {
    if (delegate_) delegate_->bookshelfFolderListFileCellCancelButtonTapped(*this, indexPath());
}

void BookshelfFolderListFileCell::asyncImageViewChangedImage(AsyncImageView& view, const gfx::ImagePtr& image) {
    // A null image gives a zero-size frame at the box centre (32,37). A fitted size of 37x74 gives
    // (13.5,0,37,74) before integral().
    const gfx::Size size = image ? fitSizeInSize(image->size(), kCoverBox.size) : gfx::Size(0, 0);
    const gfx::Rect frame((kCoverBox.size.width - size.width) / 2, (kCoverBox.size.height - size.height) / 2, size.width,
                          size.height);
    view.setFrame(frame.integral());
}

}  // namespace korvane
