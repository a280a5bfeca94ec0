#pragma once
#include <memory>
#include <string>

#include "shelf/SelectableTableViewCell.h"

namespace ui {
class Button;
class ImageView;
class Label;
class TableView;
}  // namespace ui

namespace korvane {

class CoverImageView;
class FolderListCellDelegate;

// One row of the folder tree: an expander, the folder's icon (with a lock badge and an upload
// badge), its name, all shifted right by the row's indentation, and an info button as the
// accessory. The tree's data source fills it and then calls layoutContentView; the cell reports
// taps on its two buttons to its delegate. Main thread only.
class FolderSelectorCell : public SelectableTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "FolderSelectorCell";
    static constexpr double kExpanderWidth = 32;
    static constexpr double kButtonHeight = 64;
    static constexpr double kIconWidth = 32;
    static constexpr double kIconHeight = 40;

    // The table and the delegate are not owned; the table finds the cell's row.
    FolderSelectorCell(ui::TableViewCellStyle style, std::string reuseIdentifier, ui::TableView* tableView,
                       FolderListCellDelegate* delegate);
    ~FolderSelectorCell() override;

    FolderListCellDelegate* delegate() const { return delegate_; }
    void setDelegate(FolderListCellDelegate* delegate) { delegate_ = delegate; }
    ui::TableView* tableView() const { return tableView_; }
    CoverImageView& iconImage() const { return *iconImage_; }
    ui::Label& nameLabel() const { return *textLabel_; }
    ui::Button& expander() const { return *expander_; }
    ui::Button& infoButton() const { return *infoButton_; }
    ui::ImageView* iconLocked() const { return iconLocked_.get(); }
    ui::ImageView* iconSyncStat() const { return iconSyncStat_.get(); }

    bool openedSubContents() const { return openedSubContents_; }
    // Shows the collapse image when opened, the expand image when closed.
    void setOpenedSubContents(bool opened);
    bool showSubContentsButton() const { return showSubContentsButton_; }
    void setShowSubContentsButton(bool show);
    int syncStat() const { return syncStat_; }
    // 1 shows the upload badge in the icon's bottom-right corner; anything else none.
    void setSyncStat(int syncStat);
    bool locked() const { return locked_; }
    void setLocked(bool locked);

    // Places expander, icon and label from the indentation.
    void layoutContentView();
    void prepareForReuse() override;

    void didTouchUpInsideInfoButton();
    void didTouchUpInsideSubContentsButton();

private:
    FolderListCellDelegate* delegate_ = nullptr;
    ui::TableView* tableView_ = nullptr;
    std::shared_ptr<CoverImageView> iconImage_;
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::Button> expander_;
    std::shared_ptr<ui::Button> infoButton_;
    bool openedSubContents_ = false;
    bool showSubContentsButton_ = false;
    int syncStat_ = 0;
    std::shared_ptr<ui::ImageView> iconSyncStat_;
    bool locked_ = false;
    std::shared_ptr<ui::ImageView> iconLocked_;
};

}  // namespace korvane
