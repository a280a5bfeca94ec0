/*
 * Builds the folder selector's row: a small cover and a bold, middle-truncated name label. The
 * content view is shifted right by the row's indentation.
 */
#include "shelf/BookmarkFolderSelectorCell.h"

#include "shelf/CoverImageView.h"

namespace korvane {

BookmarkFolderSelectorCell::BookmarkFolderSelectorCell(const std::string& title, const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Value1, reuseIdentifier) {
    // A fixed 320×44 starting frame matches the label's frame: 50 + 270 = 320 wide, 44 high.
    setFrame(gfx::Rect(0, 0, 320, 44));
    contentView().setFrame(bounds());
    coverImageView_ = std::make_shared<CoverImageView>();
    coverImageView_->setFrameOfCover(gfx::Rect(8, 5, 34, 34));
    coverImageView_->setBackgroundColor(gfx::Color::clear());
    textLabel_ = std::make_shared<ui::Label>(gfx::Rect(50, 0, 270, 44));
    // The label's width follows the content view when the table resizes the cell.
    textLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleRightMargin);
    textLabel_->setText(title);
    textLabel_->setFont(gfx::Font::boldSystemFont(17));
    textLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    textLabel_->setBackgroundColor(gfx::Color::clear());
    contentView().addSubview(coverImageView_);
    contentView().addSubview(textLabel_);
}

void BookmarkFolderSelectorCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    gfx::Rect content = contentView().frame();
    // The content view's x becomes level × width. For example, level 2 with an indentation width
    // of 10 moves it 20 points right, so deeper nodes sit further in.
    content.origin.x = indentationLevel() * indentationWidth();
    contentView().setFrame(content);
}

}  // namespace korvane
