/*
 * Builds the bookmarks browser's page row. It shows the page image, the title, a "P.n" page label
 * and the book's path. A date label stays hidden until `setDate`. A registration ties the reuse
 * identifier to a builder that puts a fresh cell into the browser's page-cell outlet when the
 * interface loads. Setters store each value and update its label. `layoutSubviews` recomputes
 * every frame from the content bounds.
 */
#include "shelf/BookmarkPageCell.h"

#include <algorithm>

#include "shelf/BookmarksBooksViewController.h"
#include "shelf/BrowsingListUtils.h"
#include "shelf/CoverImageView.h"
#include "ui/Interface.h"

namespace korvane {
namespace {

// The interface file of the cell, handed to its owner (the browser) through its outlet.
void buildBookmarkPageCell(BookmarksBooksViewController& owner) {
    // The browser's `dequeueOrLoad` takes the cell from this outlet and clears it.
    owner.setTmpPageCell(std::make_shared<BookmarkPageCell>());
}
ui::InterfaceRegistration gBookmarkPageCell(BookmarkPageCell::kReuseIdentifier, &buildBookmarkPageCell);

}  // namespace

BookmarkPageCell::BookmarkPageCell() : SelectableTableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    iconImage_ = std::make_shared<CoverImageView>();
    iconImage_->setBackgroundColor(gfx::Color::clear());
    titleLabel_ = makeListLabel(gfx::Font::boldSystemFont(16), gfx::Color::black());
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    pageLabel_ = makeListLabel(gfx::Font::systemFont(14), gfx::Color::white(0.3));
    pathLabel_ = makeListLabel(gfx::Font::systemFont(13), gfx::Color::white(0.45));
    pathLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    dateLabel_ = makeListLabel(gfx::Font::systemFont(12), gfx::Color::white(0.5));
    // The date label starts hidden. Only `setDate` shows it, and nothing in this class hides it
    // again.
    dateLabel_->setHidden(true);
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{iconImage_, titleLabel_, pageLabel_,
                                                                          pathLabel_, dateLabel_})
        contentView().addSubview(v);
    setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
}

void BookmarkPageCell::setTitle(std::string title) {
    title_ = std::move(title);
    titleLabel_->setText(title_);
}

void BookmarkPageCell::setPage(int page) {
    page_ = page;
    // Pages are stored from 0 and shown from 1. For example, page 0 reads "P.1" and page 11 reads
    // "P.12".
    pageLabel_->setText("P." + std::to_string(page + 1));
}

void BookmarkPageCell::setDate(fnd::Date date) {
    date_ = date;
    // The second argument to `formatListDate` is passed as true for every date shown here.
    dateLabel_->setText(formatListDate(date, true));
    dateLabel_->setHidden(false);
}

void BookmarkPageCell::layoutSubviews() {
    SelectableTableViewCell::layoutSubviews();
    const gfx::Rect b = contentView().bounds();
    // Width is the content width minus 68. For a 320-wide row that is 252.
    const double width = std::max(0.0, b.size.width - 68);
    // The image keeps 6 points above and below, for example 52 high in a 64-high row.
    iconImage_->setFrameOfCover(gfx::Rect(10, 6, 40, std::max(0.0, b.size.height - 12)));
    titleLabel_->setFrame(gfx::Rect(60, 8, width, 24));
    // The page label takes x 60 to 120 of the second line. Path and date then start at 120 with 60
    // less width, for example 192 in a 320-wide row.
    pageLabel_->setFrame(gfx::Rect(60, 36, 60, 18));
    pathLabel_->setFrame(gfx::Rect(120, 36, std::max(0.0, width - 60), 18));
    // The date uses the same frame as the path, so both occupy the same spot on the second line.
    dateLabel_->setFrame(gfx::Rect(120, 36, std::max(0.0, width - 60), 18));
}

}  // namespace korvane
