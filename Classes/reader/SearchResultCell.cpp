/*
 * Shows one row of search results: a page thumbnail, a "P. n" label and a match count. The
 * constructor adds the thumbnail view and page label beside the cell's own text label.
 * setSearchResultsInPage fills all three from one page's results and starts a thumbnail load,
 * which the destructor cancels. layoutSubviews places the thumbnail in a left column and both
 * labels in a text column to its right.
 */
#include "reader/SearchResultCell.h"

#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "shelf/CoverImageView.h"
#include "ui/Label.h"

namespace korvane {

namespace {
constexpr double kImageWidth = 40;
// The thumbnail spans x 8 to 48, so text starting at 64 leaves a 16-point gap.
constexpr double kTextX = 64;
}  // namespace

SearchResultCell::SearchResultCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kIdentifier) {
    setBackgroundColor(gfx::Color::clear());
    pageImage_ = std::make_shared<CoverImageView>();
    pageImage_->setCoverImageType(CoverImageView::kTypePlain);
    pageImage_->setContentMode(ui::ContentMode::Center);
    pageLabel_ = std::make_shared<ui::Label>();
    pageLabel_->setFont(gfx::Font::boldSystemFont(16));
    pageLabel_->setBackgroundColor(gfx::Color::clear());
    textLabel().setFont(gfx::Font::systemFont(14));
    textLabel().setTextColor(gfx::Color::white(0.4));
    contentView().addSubview(pageImage_);
    contentView().addSubview(pageLabel_);
}

// Stops a thumbnail load that may still be running when the row is destroyed.
SearchResultCell::~SearchResultCell() { pageImage_->cancelLoadingImage(); }

void SearchResultCell::setSearchResultsInPage(const std::vector<PDFSearchResult>& results) {
    pageImage_->setCoverImageType(CoverImageView::kTypePlain);
    pageImage_->setContentMode(ui::ContentMode::Center);
    // An empty list blanks the page label (setPage(0) yields an empty string), the count and the
    // thumbnail.
    if (results.empty()) {
        setPage(0);
        setText({});
        pageImage_->releaseImage();
        return;
    }
    const PDFSearchResult& first = results.front();
    // Results count pages from 0 and the label from 1, so page 4 shows "P. 5".
    setPage(first.page + 1);
    const int count = int(results.size());
    // One match reads "1 match"; three read "3 matches".
    setText(fnd::format(count == 1 ? fnd::LF("%d match").c_str() : fnd::LF("%d matches").c_str(), count));
    // Clears the old image first, so a reused row does not show another page's thumbnail while the
    // new one loads.
    pageImage_->setImage(nullptr);
    pageImage_->loadImageWithPath(first.path, first.page);
}

void SearchResultCell::setPage(int page) {
    pageLabel_->setText(page > 0 ? fnd::format(fnd::LF("P. %d").c_str(), page) : std::string());
}

void SearchResultCell::setText(const std::string& text) { textLabel().setText(text); }

void SearchResultCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const gfx::Rect content = contentView().bounds();
    pageImage_->setFrameOfCover(gfx::Rect(8, 4, kImageWidth, content.size.height - 8));
    // Leaves an 8-point right margin: content 280 wide gives labels 280 - 64 - 8 = 208.
    const double width = content.size.width - kTextX - 8;
    pageLabel_->setFrame(gfx::Rect(kTextX, 8, width, 22));
    textLabel().setFrame(gfx::Rect(kTextX, 32, width, 20));
}

}  // namespace korvane
