/*
 * Builds the bookmarks browser's book row: a cover view, a bold title label and a grey path label,
 * each added to the content view. A registration ties the cell's reuse identifier to a builder.
 * When the browser loads that interface, the builder puts a fresh cell into the browser's
 * book-cell outlet. `layoutSubviews` places the three views again on every layout pass.
 */
#include "shelf/BookmarkBookCell.h"

#include <algorithm>

#include "shelf/BookmarksBooksViewController.h"
#include "shelf/BrowsingListUtils.h"
#include "shelf/CoverImageView.h"
#include "ui/Interface.h"

namespace korvane {
namespace {

// The interface file of the cell, handed to its owner (the browser) through its outlet.
void buildBookmarkBookCell(BookmarksBooksViewController& owner) {
    // `dequeueOrLoad` in the browser takes the cell from this outlet right after the load and then
    // clears the outlet.
    owner.setTmpBookCell(std::make_shared<BookmarkBookCell>());
}
// The registration is a namespace-scope object, so the builder is registered during static
// initialisation, before any interface load can ask for it.
ui::InterfaceRegistration gBookmarkBookCell(BookmarkBookCell::kReuseIdentifier, &buildBookmarkBookCell);

}  // namespace

BookmarkBookCell::BookmarkBookCell() : SelectableTableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    coverImage_ = std::make_shared<CoverImageView>();
    coverImage_->setBackgroundColor(gfx::Color::clear());
    titleLabel_ = makeListLabel(gfx::Font::boldSystemFont(16), gfx::Color::black());
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    pathLabel_ = makeListLabel(gfx::Font::systemFont(13), gfx::Color::white(0.45));
    pathLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    contentView().addSubview(coverImage_);
    contentView().addSubview(titleLabel_);
    contentView().addSubview(pathLabel_);
    setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
}

// The title is kept and also shown, so `title()` always matches the label.
void BookmarkBookCell::setTitle(std::string title) {
    title_ = std::move(title);
    titleLabel_->setText(title_);
}

void BookmarkBookCell::layoutSubviews() {
    SelectableTableViewCell::layoutSubviews();
    const gfx::Rect b = contentView().bounds();
    // Label width is the content width minus 68: 60 on the left and 8 on the right. For a 320-wide
    // row that is 252. It is clamped at 0 for narrower bounds.
    const double width = std::max(0.0, b.size.width - 68);
    // The cover keeps a 6-point margin above and below. For a 64-high row it is 52 high.
    coverImage_->setFrameOfCover(gfx::Rect(10, 6, 40, std::max(0.0, b.size.height - 12)));
    titleLabel_->setFrame(gfx::Rect(60, 8, width, 24));
    pathLabel_->setFrame(gfx::Rect(60, 36, width, 18));
}

}  // namespace korvane
