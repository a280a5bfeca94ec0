/*
 * Builds the bookmarks browser's web row: a small site icon, a bold title and a blue,
 * middle-truncated address label. A registration ties the reuse identifier to a builder that fills
 * the browser's web-cell outlet. `setURL` shows the address, makes this cell the icon view's
 * delegate and starts the icon load. The load result comes back through `asyncImageViewDidLoad`.
 */
#include "shelf/BookmarkWebCell.h"

#include <algorithm>

#include "core/PathUtils.h"
#include "engine/AsyncImageView.h"
#include "shelf/BookmarksBooksViewController.h"
#include "shelf/BrowsingListUtils.h"
#include "shelf/CoverImageView.h"
#include "ui/Interface.h"

namespace korvane {
namespace {

// The interface file of the cell, handed to its owner (the browser) through its outlet.
void buildBookmarkWebCell(BookmarksBooksViewController& owner) {
    // The browser takes the cell from this outlet and clears it.
    owner.setTmpWebCell(std::make_shared<BookmarkWebCell>());
}
ui::InterfaceRegistration gBookmarkWebCell(BookmarkWebCell::kReuseIdentifier, &buildBookmarkWebCell);

}  // namespace

BookmarkWebCell::BookmarkWebCell() : SelectableTableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    iconImage_ = std::make_shared<CoverImageView>();
    iconImage_->setBackgroundColor(gfx::Color::clear());
    titleLabel_ = makeListLabel(gfx::Font::boldSystemFont(16), gfx::Color::black());
    urlLabel_ = makeListLabel(gfx::Font::systemFont(13), gfx::Color(0.2, 0.35, 0.6, 1));
    urlLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    dateLabel_ = makeListLabel(gfx::Font::systemFont(12), gfx::Color::white(0.5));
    // The date label stays hidden until `setDate` shows it.
    dateLabel_->setHidden(true);
    for (const auto& v :
         std::initializer_list<std::shared_ptr<ui::View>>{iconImage_, titleLabel_, urlLabel_, dateLabel_})
        contentView().addSubview(v);
    setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
}

void BookmarkWebCell::setTitle(std::string title) {
    title_ = std::move(title);
    titleLabel_->setText(title_);
}

void BookmarkWebCell::setURL(std::string url) {
    url_ = std::move(url);
    urlLabel_->setText(url_);
    // `sharedFromThis` needs the cell to be owned by a shared pointer. The cast gives this cell
    // back as the delegate type.
    iconImage_->setDelegate(std::dynamic_pointer_cast<BookmarkWebCell>(sharedFromThis()));
    // Each call starts a new load, so a reused cell fetches the icon for its new address.
    iconImage_->loadImageWithFavicon(url_);
}

void BookmarkWebCell::setDate(fnd::Date date) {
    date_ = date;
    dateLabel_->setText(formatListDate(date, true));
    dateLabel_->setHidden(false);
}

void BookmarkWebCell::asyncImageViewDidLoad(AsyncImageView&, const gfx::ImagePtr& image) {
    // Only a null result is replaced with the blank image. A loaded icon is left as the view set
    // it.
    if (!image) iconImage_->setImage(loadImageNamed(kBlankImage));
}

void BookmarkWebCell::layoutSubviews() {
    SelectableTableViewCell::layoutSubviews();
    const gfx::Rect b = contentView().bounds();
    // Width is the content width minus 52: 44 on the left and 8 on the right. For a 320-wide row
    // that is 268.
    const double width = std::max(0.0, b.size.width - 52);
    // A 24-point icon is centred vertically. For a 64-high row its top is at (64 − 24) / 2 = 20.
    iconImage_->setFrameOfCover(gfx::Rect(12, (b.size.height - 24) / 2, 24, 24));
    titleLabel_->setFrame(gfx::Rect(44, 8, width, 24));
    urlLabel_->setFrame(gfx::Rect(44, 36, width, 18));
}

}  // namespace korvane
