/*
 * A web-site list row shows an icon loaded from the site's address beside the site's name. The
 * registration below lets the list screen make a cell by loading the "WebPageCell" interface,
 * which hands a new cell to the screen through setTmpCell. Selection and highlight are combined,
 * so the name stays white while either is on.
 */
#include "online/WebPageCell.h"

#include "engine/AsyncImageView.h"
#include "online/WebServicesViewController.h"
#include "ui/Interface.h"

namespace korvane {
namespace {

constexpr double kIconSize = 24;

// The interface file of the cell: the cell, handed to its owner (the list screen) through tmpCell.
void buildWebPageCell(WebServicesViewController& owner) { owner.setTmpCell(std::make_shared<WebPageCell>()); }
// Registered at static initialization under the list's cell identifier, so loading that interface
// name runs buildWebPageCell.
ui::InterfaceRegistration gWebPageCell(WebServicesViewController::kCellIdentifier, &buildWebPageCell);

}  // namespace

WebPageCell::WebPageCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, WebServicesViewController::kCellIdentifier) {
    icon_ = std::make_shared<AsyncImageView>(gfx::Rect(10, 10, kIconSize, kIconSize));
    icon_->setContentMode(ui::ContentMode::ScaleAspectFit);
    label_ = std::make_shared<ui::Label>();
    label_->setFont(gfx::Font::boldSystemFont(17));
    // The row's separator and selection are drawn by the cell beneath: the label lets them show.
    label_->setBackgroundColor(gfx::Color::clear());
    label_->setHighlightedTextColor(gfx::Color::whiteColor());
    label_->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
    contentView().addSubview(icon_);
    contentView().addSubview(label_);
}

void WebPageCell::setURL(std::optional<std::string> url) {
    url_ = std::move(url);
    favicon_ = url_;
    icon_->loadImageWithFavicon(url_.value_or(""));
}

void WebPageCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    // Reads both states, so deselecting a row that is still highlighted keeps the name white.
    label_->setHighlighted(isSelected() || isHighlighted());
}

void WebPageCell::setHighlighted(bool highlighted, bool animated) {
    ui::TableViewCell::setHighlighted(highlighted, animated);
    label_->setHighlighted(isSelected() || isHighlighted());
}

void WebPageCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const gfx::Rect b = contentView().bounds();
    // For a 320 by 44 content view, the icon sits at x 10, y 10. The label runs from x 44 and is
    // 266 wide, ending 10 short of the edge, and 43 high. The max(0) calls keep narrow views from
    // getting negative sizes.
    icon_->setFrame(gfx::Rect(10, (b.size.height - kIconSize) / 2, kIconSize, kIconSize));
    label_->setFrame(gfx::Rect(10 + kIconSize + 10, 0, std::max(0.0, b.size.width - kIconSize - 30),
                               std::max(0.0, b.size.height - 1)));
}

}  // namespace korvane
