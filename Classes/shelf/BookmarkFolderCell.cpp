/*
 * Builds the bookmarks browser's folder row: a cover view that the browser fills with the folder
 * picture, and one bold title label. A registration ties the reuse identifier to a builder. When
 * the browser loads that interface, the builder puts a fresh cell into the browser's folder-cell
 * outlet. `layoutSubviews` centres the 40-point picture and gives the title the rest of the row.
 */
#include "shelf/BookmarkFolderCell.h"

#include <algorithm>

#include "shelf/BookmarksBooksViewController.h"
#include "shelf/BrowsingListUtils.h"
#include "shelf/CoverImageView.h"
#include "ui/Interface.h"

namespace korvane {
namespace {

// The interface file of the cell, handed to its owner (the browser) through its outlet.
void buildBookmarkFolderCell(BookmarksBooksViewController& owner) {
    // The browser takes the cell from this outlet right after loading and then clears the outlet.
    owner.setTmpFolderCell(std::make_shared<BookmarkFolderCell>());
}
ui::InterfaceRegistration gBookmarkFolderCell(BookmarkFolderCell::kReuseIdentifier, &buildBookmarkFolderCell);

}  // namespace

BookmarkFolderCell::BookmarkFolderCell() : SelectableTableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    coverImage_ = std::make_shared<CoverImageView>();
    coverImage_->setBackgroundColor(gfx::Color::clear());
    titleLabel_ = makeListLabel(gfx::Font::boldSystemFont(17), gfx::Color::black());
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    contentView().addSubview(coverImage_);
    contentView().addSubview(titleLabel_);
    setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
}

// The stored title and the label's text are set together.
void BookmarkFolderCell::setTitle(std::string title) {
    title_ = std::move(title);
    titleLabel_->setText(title_);
}

void BookmarkFolderCell::layoutSubviews() {
    SelectableTableViewCell::layoutSubviews();
    const gfx::Rect b = contentView().bounds();
    // A fixed 40×40 square is centred vertically. For a 64-high row its top is at (64 − 40) / 2 =
    // 12.
    coverImage_->setFrameOfCover(gfx::Rect(10, (b.size.height - 40) / 2, 40, 40));
    // The label spans the full row height, from x 60 to 8 points before the right edge, clamped at
    // 0 width.
    titleLabel_->setFrame(gfx::Rect(60, 0, std::max(0.0, b.size.width - 68), b.size.height));
}

}  // namespace korvane
