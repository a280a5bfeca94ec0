#pragma once
#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/TableViewCell.h"

namespace korvane {

// A table row with a check mark for edit mode, the base of the bookmark, folder-list and
// folder-tree rows. The mark sits just left of the content view, out of sight until the table's
// edit mode moves the content right. A cell taken back for another row starts unchecked.
// Main thread only.
class SelectableTableViewCell : public ui::TableViewCell {
public:
    static constexpr double kCheckmarkWidth = 30;
    static constexpr const char* kImageChecked = "icon_check_filled.png";
    static constexpr const char* kImageUnchecked = "icon_check_empty.png";

    explicit SelectableTableViewCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                     std::string reuseIdentifier = {});
    ~SelectableTableViewCell() override;

    bool checkmark() const { return checkmark_; }
    // Stores the state and shows its image; the mark's view is made on first use.
    void setCheckmark(bool checkmark);
    // Null until the first setCheckmark.
    const std::shared_ptr<ui::ImageView>& checkmarkImageView() const { return checkmarkImageView_; }

    void prepareForReuse() override;

private:
    bool checkmark_ = false;
    std::shared_ptr<ui::ImageView> checkmarkImageView_;
};

}  // namespace korvane
