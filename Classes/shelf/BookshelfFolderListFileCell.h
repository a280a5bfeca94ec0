#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/AsyncImageViewDelegate.h"
#include "fnd/Date.h"
#include "fnd/Error.h"
#include "shelf/BookshelfFolderListFileCellDelegate.h"
#include "shelf/SelectableTableViewCell.h"
#include "shelf/TransferFollower.h"

namespace ui {
class ActivityIndicatorView;
class Button;
class Control;
class ImageView;
class Label;
class ProgressView;
}  // namespace ui

namespace korvane {

class AsyncImageView;
class ContentInfo;
class DownloadContent;
class UploadContent;

// One book of the folder list: its first-page thumbnail, title, type and size, reading progress
// and, in an online folder, its sync badge; while its download or upload runs, a transfer view
// (name, spinner, bar, remaining time, sizes and speed) with a cancel button in place of the
// info button. The cell follows that transfer as an observer; reports made on a download's own
// thread are carried to the main thread and dropped once the cell is gone. Main thread only;
// the delegate (the list) is not owned.
class BookshelfFolderListFileCell : public SelectableTableViewCell,
                                    public AsyncImageViewDelegate,
                                    public TransferFollower::Receiver {
public:
    static constexpr const char* kReuseIdentifier = "BookshelfFolderListFileCell";
    enum CellType : int { kCellTypeNormal = 0, kCellTypeOnlineOnly = 1, kCellTypeTransfer = 2 };
    static constexpr double kRowHeight = 74;
    static constexpr double kDimmedAlpha = 0.4;

    // ---- texts ----
    // The reading progress: "- / -" and 0 with fewer than one page, else "n / pages" with the
    // 0-based last page plus one, and that share.
    struct PagesDisplay {
        double progress = 0;
        std::string text;
    };
    static PagesDisplay pagesDisplay(int lastPage, int pages);
    // The transfer line "time sizes (speed)" and the bar's share, from the byte counts and the
    // speed in bytes per second. Sizes and speed switch units at decimal limits but divide by
    // 1024; an unknown size (0 or less) shows only the bytes so far and an empty bar.
    struct TransferDisplay {
        double progress = 0;
        std::string text;
    };
    static TransferDisplay transferDisplay(std::int64_t expectedSize, std::int64_t receivedSize, double speed);
    // The badge code of an entry of an online folder by its sync state: 2 (not uploaded) for
    // states 0 and 3, 1 (changed online) for 4 and 5, 0 for 1 and 2; nullopt leaves it as it is.
    static std::optional<int> badgeCodeForSyncStat(int syncStat);

    BookshelfFolderListFileCell(const std::string& reuseIdentifier, ui::TableView* tableView,
                                BookshelfFolderListFileCellDelegate* delegate);
    ~BookshelfFolderListFileCell() override;

    void prepareForReuse() override;
    // Stops following the transfers and detaches the entry from them.
    void clear();

    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }
    void setContentInfo(std::shared_ptr<ContentInfo> contentInfo);
    // Works out the state from the entry and its running transfers, then the texts.
    void refresh();
    void updateLabels();
    void updatePages();
    void updateDownloadProgress();
    void updateUploadProgress();

    // ---- transfers ----
    void startDownloading();
    void startUploading();
    void didFinishDownloading(DownloadContent& download);
    void didCancelDownloading();
    void didFinishUploading();
    void didCancelUploading();
    void downloadContentProgress(DownloadContent& download) override;
    void downloadContentDidDownload(DownloadContent& download) override;
    void downloadContentDidCancel(DownloadContent& download) override;
    void downloadContentError(DownloadContent& download, const fnd::Error& error) override;
    void uploadContentProgress(UploadContent& upload) override;
    void uploadContentDidUpload(UploadContent& upload) override;
    void uploadContentDidCancel(UploadContent& upload) override;
    void uploadContentError(UploadContent& upload) override;

    // ---- state ----
    int cellType() const { return cellType_; }
    void setCellType(int type);
    int syncStat() const { return syncStat_; }
    // 1 "changed online", 2 "not uploaded", anything else no badge.
    void setSyncStat(int code);

    void asyncImageViewChangedImage(AsyncImageView& view, const gfx::ImagePtr& image) override;
    void onInfo();
    void onCancel();

    const std::string& title() const { return title_; }
    const std::string& type() const { return type_; }
    std::uint64_t size() const { return size_; }
    int lastPage() const { return lastPage_; }
    int pages() const { return pages_; }
    const std::optional<fnd::Date>& date() const { return date_; }
    const std::shared_ptr<AsyncImageView>& coverImage() const { return coverImage_; }
    const std::shared_ptr<ui::ImageView>& iconSyncStat() const { return iconSyncStat_; }
    const std::shared_ptr<ui::View>& textBaseView() const { return textBaseView_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& typeLabel() const { return typeLabel_; }
    const std::shared_ptr<ui::ProgressView>& pagesProgress() const { return pagesProgress_; }
    const std::shared_ptr<ui::Label>& pagesLabel() const { return pagesLabel_; }
    const std::shared_ptr<ui::Button>& buttonInfo() const { return buttonInfo_; }
    const std::shared_ptr<ui::View>& downloadBaseView() const { return downloadBaseView_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return indicator_; }
    const std::shared_ptr<ui::Label>& labelDownloadTitle() const { return labelDownloadTitle_; }
    const std::shared_ptr<ui::ProgressView>& progressDownload() const { return progressDownload_; }
    const std::shared_ptr<ui::Label>& labelDownloadProgress() const { return labelDownloadProgress_; }
    const std::shared_ptr<ui::Button>& buttonCancel() const { return buttonCancel_; }
    const std::shared_ptr<DownloadContent>& downloadContent() const { return transfers_.download(); }
    const std::shared_ptr<UploadContent>& uploadContent() const { return transfers_.upload(); }
    BookshelfFolderListFileCellDelegate* delegate() const { return delegate_; }
    void setDelegate(BookshelfFolderListFileCellDelegate* delegate) { delegate_ = delegate; }

private:
    std::weak_ptr<TransferFollower::Receiver> transferReceiver();
    void initCommon();
    void onInfoControl(ui::Control& sender);
    void onCancelControl(ui::Control& sender);
    void showTransfer(std::int64_t expected, std::int64_t received, double speed);
    std::optional<ui::IndexPath> indexPath() const;

    std::shared_ptr<AsyncImageView> coverImage_;
    std::shared_ptr<ui::ImageView> iconSyncStat_;
    std::shared_ptr<ui::View> textBaseView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> typeLabel_;
    std::shared_ptr<ui::ProgressView> pagesProgress_;
    std::shared_ptr<ui::Label> pagesLabel_;
    std::shared_ptr<ui::Button> buttonInfo_;
    std::shared_ptr<ui::View> downloadBaseView_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<ui::Label> labelDownloadTitle_;
    std::shared_ptr<ui::ProgressView> progressDownload_;
    std::shared_ptr<ui::Label> labelDownloadProgress_;
    std::shared_ptr<ui::Button> buttonCancel_;
    TransferFollower transfers_;
    std::string title_;
    std::string type_;
    std::uint64_t size_ = 0;
    int lastPage_ = 0;
    int pages_ = 0;
    std::optional<fnd::Date> date_;
    std::shared_ptr<ContentInfo> contentInfo_;
    int cellType_ = kCellTypeNormal;
    ui::TableView* tableView_ = nullptr;
    BookshelfFolderListFileCellDelegate* delegate_ = nullptr;
    int syncStat_ = 0;
};

}  // namespace korvane
