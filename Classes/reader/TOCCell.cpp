/*
 * Lays out a table-of-contents row in the Value1 style. A custom two-line bold label replaces the
 * stock text label. The label is indented by the row's level and stops short of the detail label
 * on the right. labelFrame holds the geometry so layoutSubviews can recompute it after each base
 * layout.
 */
#include "reader/TOCCell.h"

#include <algorithm>

#include "ui/Label.h"

namespace korvane {

gfx::Rect TOCCell::labelFrame(double contentWidth, int indent, double detailWidth, double y, double height) {
    const double x = kIndentationWidth * indent + kMargin;
    // An empty or narrow detail still reserves kMinDetailWidth, so titles stay aligned in a
    // column.
    const double w = detailWidth > kMinDetailWidth ? detailWidth : kMinDetailWidth;
    // The width is what remains after the indented start, the reserved detail width and a right
    // margin.
    return gfx::Rect(x, y, contentWidth - (x + w + kMargin), height);
}

TOCCell::TOCCell(const std::string& reuseIdentifier) : ui::TableViewCell(ui::TableViewCellStyle::Value1, reuseIdentifier) {
    label_ = std::make_shared<ui::Label>(gfx::Rect(kMargin, 0, contentView().bounds().size.width - 2 * kMargin,
                                                   contentView().bounds().size.height));
    label_->setFont(gfx::Font::named("Helvetica-Bold", 16));
    label_->setNumberOfLines(2);
    label_->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
    label_->setBackgroundColor(gfx::Color::clear());
    label_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    contentView().addSubview(label_);
}

TOCCell::~TOCCell() = default;

void TOCCell::clear() {
    label_->setText({});
    // Clears the detail too, so a reused row does not keep an old value.
    if (detailTextLabel()) detailTextLabel()->setText({});
    textLabel().setText({});
}

void TOCCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    // An empty detail counts as 0, which labelFrame raises to the minimum width.
    const double detailWidth = detailTextLabel() && !detailTextLabel()->text().empty()
                                   ? detailTextLabel()->frame().size.width
                                   : 0;
    const gfx::Rect content = contentView().bounds();
    label_->setFrame(labelFrame(content.size.width, indentationLevel(), detailWidth, 0, content.size.height));
}

}  // namespace korvane
