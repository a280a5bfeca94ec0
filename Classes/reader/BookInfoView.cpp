/*
 * Builds the header shown above a book's information table: a cover image view, a title label and
 * four header/value label rows, all filled from one ContentInfo, with an empty or zero value where
 * there is none. The constructor makes the labels through BookshelfInfoView's factories, adds them
 * and lays them out at once. layoutSubviews stacks the rows below the cover and title, then sets
 * the view's own height to end at the last row, which is the height the info sheet's table reads
 * for its header.
 */
#include "reader/BookInfoView.h"

#include <algorithm>
#include <cmath>

#include "core/ContentInfo.h"
#include "core/PathUtils.h"
#include "core/StringUtil.h"
#include "core/StringUtils.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "shelf/BookshelfInfoView.h"
#include "shelf/CoverImageView.h"
#include "ui/Label.h"

namespace korvane {

const gfx::Rect BookInfoView::kCoverBox(20, 20, 80, 80);

BookInfoView::BookInfoView(const gfx::Rect& frame, std::shared_ptr<ContentInfo> contentInfo)
    : ui::View(frame), contentInfo_(std::move(contentInfo)) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    // An empty path when there is no content: the cover is then not loaded and the path row shows
    // nothing.
    const std::string path = contentInfo_ ? contentInfo_->path() : std::string();

    imageView_ = std::make_shared<CoverImageView>();
    imageView_->setCoverImageType(CoverImageView::kTypeBook);
    imageView_->setFrameOfCover(kCoverBox);
    if (!path.empty()) imageView_->loadImageWithPath(path, 0, true);

    authorLabel_ = std::make_shared<ui::Label>();
    titleLabel_ = BookshelfInfoView::createTitleLabel(contentInfo_ ? contentInfo_->name() : std::string(), 4);

    fileHeader_ = BookshelfInfoView::createHeaderLabel(fnd::L("Path: "));
    // Shows the path below the documents folder; a path outside it is shown whole, cut in the
    // middle past ten lines.
    fileLabel_ = BookshelfInfoView::createValueLabel(getPathRelativeToDocuments(path).value_or(path));
    fileLabel_->setNumberOfLines(10);
    fileLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    modifiedHeader_ = BookshelfInfoView::createHeaderLabel(fnd::L("Modified: "));
    const auto date = contentInfo_ ? contentInfo_->date() : std::nullopt;
    modifiedLabel_ = BookshelfInfoView::createValueLabel(date ? BookshelfInfoView::formatDate(*date) : std::string());
    sizeHeader_ = BookshelfInfoView::createHeaderLabel(fnd::L("Size: "));
    sizeLabel_ = BookshelfInfoView::createValueLabel(
        StringUtil::getDisplayStringForByteSize(contentInfo_ ? std::int64_t(contentInfo_->size()) : 0));
    pagesHeader_ = BookshelfInfoView::createHeaderLabel(fnd::L("Pages: "));
    pagesLabel_ = BookshelfInfoView::createValueLabel(fnd::format("%d", contentInfo_ ? contentInfo_->numberOfPages() : 0));

    for (const auto& v : {std::static_pointer_cast<ui::View>(imageView_), std::static_pointer_cast<ui::View>(titleLabel_),
                          std::static_pointer_cast<ui::View>(fileHeader_), std::static_pointer_cast<ui::View>(fileLabel_),
                          std::static_pointer_cast<ui::View>(modifiedHeader_),
                          std::static_pointer_cast<ui::View>(modifiedLabel_),
                          std::static_pointer_cast<ui::View>(sizeHeader_), std::static_pointer_cast<ui::View>(sizeLabel_),
                          std::static_pointer_cast<ui::View>(pagesHeader_),
                          std::static_pointer_cast<ui::View>(pagesLabel_)})
        addSubview(v);
    // Laid out here, not only on a later layout pass, so the frame already has its content height
    // when the owner reads it.
    layoutSubviews();
}

// Cancels any cover load still running when the view goes away.
BookInfoView::~BookInfoView() { imageView_->cancelLoadingImage(); }

void BookInfoView::layoutSubviews() {
    const double width = bounds().size.width;
    imageView_->setFrameOfCover(kCoverBox);
    const gfx::Rect cover = imageView_->frame();

    const double titleX = cover.maxX();
    const gfx::Size title = calcSizeLines(titleLabel_->text(), titleLabel_->numberOfLines(),
                                          std::trunc(width - titleX - 8), titleLabel_->font(), titleLabel_->lineBreakMode());
    titleLabel_->setFrame(gfx::Rect(titleX, kCoverBox.origin.y, title.width, title.height));

    // With a width of 320, values start at 110 (header x 20 plus width 90) and are 194 wide,
    // ending 16 points before the right edge.
    const double valueWidth = width - kValueMargin;
    double y = std::max(cover.maxY(), titleLabel_->frame().maxY()) + 10;
    const std::pair<ui::Label*, ui::Label*> rows[] = {{fileHeader_.get(), fileLabel_.get()},
                                                      {modifiedHeader_.get(), modifiedLabel_.get()},
                                                      {sizeHeader_.get(), sizeLabel_.get()},
                                                      {pagesHeader_.get(), pagesLabel_.get()}};
    for (const auto& [header, value] : rows) {
        header->setFrame(gfx::Rect(kHeaderX, y, kHeaderWidth, header->frame().size.height));
        // A label with a line count of 0 is measured as one line; the path label is measured with
        // up to ten.
        const gfx::Size text = calcSizeLines(value->text(), std::max(1, value->numberOfLines()), std::trunc(valueWidth),
                                             value->font(), value->lineBreakMode());
        // Each row is as tall as the taller of its header and its measured value, and the next row
        // starts right below it.
        const double height = std::max(text.height, header->frame().size.height);
        value->setFrame(gfx::Rect(header->frame().maxX(), y, valueWidth, height));
        y += height;
    }
    // The view's height becomes the bottom of the last row, with no margin below; it is set only
    // when it differs.
    if (frame().size.height != y) setFrame(gfx::Rect(frame().origin.x, frame().origin.y, frame().size.width, y));
}

}  // namespace korvane
