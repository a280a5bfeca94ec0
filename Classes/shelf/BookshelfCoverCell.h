#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/AsyncImageViewDelegate.h"
#include "fnd/Error.h"
#include "gfx/Geometry.h"
#include "shelf/BookshelfCoverCellDelegate.h"
#include "shelf/ContentLayoutViewCell.h"
#include "shelf/CoverPreparer.h"
#include "shelf/TransferFollower.h"

namespace ui {
class ActivityIndicatorView;
class ImageView;
class Label;
class ProgressView;
}  // namespace ui

namespace korvane {

class ContentInfo;
class CoverImageView;
class DownloadContent;
class UploadContent;

// A book on the cover shelf: the cover of its first page, and for an entry of an online folder
// its sync badge, a dimmed file-type icon with the name for a file that exists only online, and
// a dimmed cover with name, spinner, progress bar and remaining time while its download or
// upload runs. The cell follows the running transfer as one of its observers; the reports reach
// the cell on the main thread and are dropped once the cell is gone. Cancellations and download
// failures go to the delegate. Main thread only.
class BookshelfCoverCell : public ContentLayoutViewCell,
                           public AsyncImageViewDelegate,
                           public TransferFollower::Receiver {
public:
    enum CellType : int { kCellTypeNormal = 0, kCellTypeOnlineOnly = 1, kCellTypeTransfer = 2 };
    static constexpr double kDimmedAlpha = 0.4;

    // ---- arithmetic ----
    // Where the transfer views go in a cell of that size (a type 1 cell has the name label only;
    // other types than 1 and 2 have none). Results are truncated toward zero.
    struct TransferLayout {
        std::optional<gfx::Rect> nameLabel;
        std::optional<gfx::Point> spinnerCenter;
        std::optional<gfx::Rect> progressLabel;
        std::optional<gfx::Rect> progressBar;
    };
    static TransferLayout transferLayout(int cellType, gfx::Size cell, double barHeight);
    // What the bar and its label show for a transfer: with an expected size, the share done and
    // the time left at the speed (nothing at no speed); without one, the bytes so far.
    struct ProgressDisplay {
        bool barHidden = false;
        double progress = 0;
        std::string text;
    };
    static ProgressDisplay progressDisplay(std::int64_t expectedSize, std::int64_t receivedSize, double speed);
    // The badge of a sync state for an entry with an online item; nothing for states 1 and 2.
    static std::optional<std::string> syncBadgeImageName(int syncStat);
    // The document whose first page is the entry's cover; nothing for a file of no known type
    // or one that is only online.
    static std::optional<std::string> coverPathOf(ContentInfo& entry);
    // How a cell of that size draws a book's cover, on a screen of that scale.
    static CoverLook coverLook(gfx::Size cell, double scale);

    explicit BookshelfCoverCell(const gfx::Rect& frame = gfx::Rect());
    ~BookshelfCoverCell() override;

    void setFrame(const gfx::Rect& frame) override;
    void setNeedsDisplay();

    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }
    void setContentInfo(std::shared_ptr<ContentInfo> contentInfo);

    // ---- transfers ----
    void startDownloading();
    void startUploading();
    void didFinishDownloading(DownloadContent& content);
    void didCancelDownloading();
    void didFinishUploading(UploadContent& content);
    void didCancelUploading();

    // ---- look ----
    // Decides the type from the entry and its running transfers and shows it.
    void refresh() override;
    void setCellType(int type);
    int cellType() const { return cellType_; }
    void setSyncStat(int syncStat);
    int syncStat() const { return syncStat_; }
    void resetPositionOfDownloadIndicator();
    void updateDownloadProgress();
    void updateUploadProgress();

    // ---- image ----
    bool loaded() const override;
    bool loading() const override;
    void loadImage() override;
    void releaseImage() override;
    void cancelLoadingImage() override;
    void asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) override;

    // ---- transfer reports, on the main thread ----
    void downloadContentProgress(DownloadContent& content) override;
    void downloadContentDidDownload(DownloadContent& content) override;
    void downloadContentDidCancel(DownloadContent& content) override;
    void downloadContentError(DownloadContent& content, const fnd::Error& error) override;
    void uploadContentProgress(UploadContent& content) override;
    void uploadContentDidUpload(UploadContent& content) override;
    void uploadContentDidCancel(UploadContent& content) override;
    void uploadContentError(UploadContent& content) override;

    BookshelfCoverCellDelegate* delegateBookshelfCoverCell() const { return delegateBookshelfCoverCell_; }
    void setDelegateBookshelfCoverCell(BookshelfCoverCellDelegate* delegate) { delegateBookshelfCoverCell_ = delegate; }
    const std::shared_ptr<CoverImageView>& coverImageView() const { return coverImageView_; }
    const std::shared_ptr<ui::ImageView>& iconSyncStat() const { return iconSyncStat_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::ProgressView>& progressDownload() const { return progressDownload_; }
    const std::shared_ptr<ui::Label>& progressLabel() const { return progressLabel_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicatorDownload() const { return indicatorDownload_; }
    const std::shared_ptr<DownloadContent>& downloadContent() const { return transfers_.download(); }
    const std::shared_ptr<UploadContent>& uploadContent() const { return transfers_.upload(); }

private:
    std::weak_ptr<TransferFollower::Receiver> transferReceiver();
    // The running download or upload of the entry, found by its path exactly.
    static std::shared_ptr<DownloadContent> runningDownloadTo(const std::string& path);
    static std::shared_ptr<DownloadContent> runningDownloadWritingTo(const std::string& temporaryPath);
    static std::shared_ptr<UploadContent> runningUploadOf(const std::string& path);
    void removeTransferViews();
    std::shared_ptr<ui::Label> makeNameLabel(int lines) const;
    void loadCover();
    void showProgress(std::int64_t expected, std::int64_t received, double speed);

    std::shared_ptr<CoverImageView> coverImageView_;
    std::shared_ptr<ui::ImageView> iconSyncStat_;
    std::shared_ptr<ContentInfo> contentInfo_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::ProgressView> progressDownload_;
    std::shared_ptr<ui::Label> progressLabel_;
    int cellType_ = kCellTypeNormal;
    int syncStat_ = 0;
    BookshelfCoverCellDelegate* delegateBookshelfCoverCell_ = nullptr;
    std::shared_ptr<ui::ActivityIndicatorView> indicatorDownload_;
    TransferFollower transfers_;
};

}  // namespace korvane
