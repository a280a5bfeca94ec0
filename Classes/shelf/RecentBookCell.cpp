/*
 * Builds the history's book row and lays it out. The constructor creates two cover views (the
 * cover one hidden) and three labels, and adds them all to the content view. Each setter stores
 * its value and writes the label text at once. layoutSubviews places everything from the content
 * view's current bounds. The interface registration lets the history screen load a cell through
 * its tmpCell hook.
 */
#include "shelf/RecentBookCell.h"

#include <algorithm>

#include "shelf/BrowsingListUtils.h"
#include "shelf/CoverImageView.h"
#include "shelf/RecentBooksViewController.h"
#include "ui/Interface.h"

namespace korvane {
namespace {

// kTextLeft leaves room for the image: 8 + 40 = 48, plus a 12-point gap.
constexpr double kImageLeft = 8, kImageWidth = 40, kTextLeft = 60;

// The interface file of the cell: the cell, handed to its owner (the history) through tmpCell.
void buildRecentBookCell(RecentBooksViewController& owner) { owner.setTmpCell(std::make_shared<RecentBookCell>()); }
// Registered under the reuse identifier, so loading the interface by that name runs
// buildRecentBookCell on the owner.
ui::InterfaceRegistration gRecentBookCell(RecentBookCell::kReuseIdentifier, &buildRecentBookCell);

}  // namespace

RecentBookCell::RecentBookCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    coverImage_ = std::make_shared<CoverImageView>();
    coverImage_->setHidden(true);
    pageImage_ = std::make_shared<CoverImageView>();
    pageImage_->setBackgroundColor(gfx::Color::clear());
    titleLabel_ = makeListLabel(gfx::Font::boldSystemFont(16), gfx::Color::black());
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    pageLabel_ = makeListLabel(gfx::Font::systemFont(14), gfx::Color::white(0.3));
    dateLabel_ = makeListLabel(gfx::Font::systemFont(13), gfx::Color::white(0.5));
    dateLabel_->setTextAlignment(gfx::TextAlignment::Right);
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{coverImage_, pageImage_, titleLabel_,
                                                                          pageLabel_, dateLabel_})
        contentView().addSubview(v);
}

void RecentBookCell::setTitle(std::string title) {
    title_ = std::move(title);
    titleLabel_->setText(title_);
}

void RecentBookCell::setPage(int page) {
    page_ = page;
    // The number is shown as passed: 5 becomes "P.5".
    pageLabel_->setText("P." + std::to_string(page));
}

void RecentBookCell::setDate(fnd::Date date) {
    date_ = date;
    dateLabel_->setText(formatListDate(date, true));
}

void RecentBookCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const gfx::Rect b = contentView().bounds();
    const double h = b.size.height;
    // The image fills the row height less 6 points at top and bottom, so a 64-point row gives 52.
    // The max keeps rows under 12 points from giving a negative height.
    const gfx::Rect image(kImageLeft, 6, kImageWidth, std::max(0.0, h - 12));
    coverImage_->setFrameOfCover(image);
    pageImage_->setFrameOfCover(image);
    // Text runs from kTextLeft to 8 points from the right edge, so a 320-point width gives 252.
    const double textWidth = std::max(0.0, b.size.width - kTextLeft - 8);
    titleLabel_->setFrame(gfx::Rect(kTextLeft, 8, textWidth, 24));
    pageLabel_->setFrame(gfx::Rect(kTextLeft, h - 28, 80, 20));
    // The date sits right of the 80-point page label on the same line; with a textWidth of 252 it
    // is 172 wide.
    dateLabel_->setFrame(gfx::Rect(kTextLeft + 80, h - 28, std::max(0.0, textWidth - 80), 20));
}

}  // namespace korvane
