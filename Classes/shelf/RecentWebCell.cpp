/*
 * Builds and fills the web-page row of the history: an icon view, a bold title, the address in
 * blue cut in the middle when too long, and a grey visit date. The history gets each cell from the
 * interface registered under the reuse identifier, then sets the title, URL and date. setURL is
 * the step that starts the icon load, and the cell, as the icon view's delegate, puts in the blank
 * image when no icon comes. Frames are set in layoutSubviews, not when the views are made.
 */
#include "shelf/RecentWebCell.h"

#include <algorithm>

#include "core/PathUtils.h"
#include "engine/AsyncImageView.h"
#include "shelf/BrowsingListUtils.h"
#include "shelf/RecentBooksViewController.h"
#include "ui/Interface.h"

namespace korvane {
namespace {

constexpr double kWebIconSize = 24, kWebTextLeft = 44;

// The interface file of the cell: the cell, handed to its owner (the history) through tmpWebCell.
void buildRecentWebCell(RecentBooksViewController& owner) { owner.setTmpWebCell(std::make_shared<RecentWebCell>()); }
// Registered under the reuse identifier, so loading that interface hands a new cell to the owner's
// setTmpWebCell.
ui::InterfaceRegistration gRecentWebCell(RecentWebCell::kReuseIdentifier, &buildRecentWebCell);

}  // namespace

RecentWebCell::RecentWebCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    // Placeholder frame: layoutSubviews sets the real one, and setURL carries whatever frame is
    // current into the replacement view.
    imageIcon_ = std::make_shared<AsyncImageView>(gfx::Rect(10, 20, kWebIconSize, kWebIconSize));
    imageIcon_->setContentMode(ui::ContentMode::ScaleAspectFit);
    titleLabel_ = makeListLabel(gfx::Font::boldSystemFont(16), gfx::Color::black());
    urlLabel_ = makeListLabel(gfx::Font::systemFont(13), gfx::Color(0.2, 0.35, 0.6, 1));
    urlLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    dateLabel_ = makeListLabel(gfx::Font::systemFont(12), gfx::Color::white(0.5));
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{imageIcon_, titleLabel_, urlLabel_, dateLabel_})
        contentView().addSubview(v);
}

void RecentWebCell::setTitle(std::string title) {
    title_ = std::move(title);
    titleLabel_->setText(title_);
}

void RecentWebCell::setURL(std::string url) {
    url_ = std::move(url);
    urlLabel_->setText(url_);
    // A fresh icon view, so a late icon of the row this cell showed before never lands here.
    const gfx::Rect frame = imageIcon_->frame();
    // The old view is detached before it goes, so its delegate call can no longer reach this cell.
    imageIcon_->setDelegate({});
    imageIcon_->cancel();
    imageIcon_->releaseImage();
    imageIcon_->removeFromSuperview();
    imageIcon_ = std::make_shared<AsyncImageView>(frame);
    imageIcon_->setContentMode(ui::ContentMode::ScaleAspectFit);
    // The cell becomes the new view's delegate, so asyncImageViewDidLoad can put in the blank
    // image.
    imageIcon_->setDelegate(std::dynamic_pointer_cast<RecentWebCell>(sharedFromThis()));
    contentView().addSubview(imageIcon_);
    imageIcon_->loadImageWithFavicon(url_);
}

void RecentWebCell::setDate(fnd::Date date) {
    date_ = date;
    dateLabel_->setText(formatListDate(date, false));
}

void RecentWebCell::asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) {
    // Only a missing image is replaced here.
    if (!image) view.setImage(loadImageNamed(kBlankImage));
}

void RecentWebCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const gfx::Rect b = contentView().bounds();
    // Text starts at 44 and keeps 8 points clear on the right, never going below zero: a 320-wide
    // content view gives 268.
    const double textWidth = std::max(0.0, b.size.width - kWebTextLeft - 8);
    // The icon is centred vertically: in a 64-high row it sits at y = 20.
    imageIcon_->setFrame(gfx::Rect(10, (b.size.height - kWebIconSize) / 2, kWebIconSize, kWebIconSize));
    // Three stacked lines: title from 6 to 28, address from 28 to 44, date from 44 to 60.
    titleLabel_->setFrame(gfx::Rect(kWebTextLeft, 6, textWidth, 22));
    urlLabel_->setFrame(gfx::Rect(kWebTextLeft, 28, textWidth, 16));
    dateLabel_->setFrame(gfx::Rect(kWebTextLeft, 44, textWidth, 16));
}

}  // namespace korvane
