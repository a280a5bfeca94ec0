/*
 * Gives table rows an edit-mode check mark drawn from two images, with its state kept in
 * checkmark_. The constructor already calls setCheckmark(false), so the mark's view exists from
 * the start, and prepareForReuse puts a reused cell back to unchecked.
 */
#include "shelf/SelectableTableViewCell.h"

#include "core/PathUtils.h"

namespace korvane {

SelectableTableViewCell::SelectableTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    setCheckmark(false);
}

SelectableTableViewCell::~SelectableTableViewCell() {
    if (checkmarkImageView_) checkmarkImageView_->removeFromSuperview();
}

void SelectableTableViewCell::setCheckmark(bool checkmark) {
    checkmark_ = checkmark;
    if (!checkmarkImageView_) {
        checkmarkImageView_ =
            std::make_shared<ui::ImageView>(gfx::Rect(-kCheckmarkWidth, 0, kCheckmarkWidth, frame().size.height));
        checkmarkImageView_->setAutoresizingMask(ui::kAutoresizingFlexibleHeight);
        checkmarkImageView_->setContentMode(ui::ContentMode::Center);
        contentView().addSubview(checkmarkImageView_);
    }
    checkmarkImageView_->setImage(loadImageNamed(checkmark ? kImageChecked : kImageUnchecked));
}

void SelectableTableViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    setCheckmark(false);
}

}  // namespace korvane
