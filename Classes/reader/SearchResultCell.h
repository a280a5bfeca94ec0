#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/PDFSearchResult.h"
#include "ui/TableViewCell.h"

namespace ui {
class Label;
}

namespace korvane {

class CoverImageView;

// One row of the search panel: the thumbnail of a page with matches, "P. n" and the number of
// matches on it. Its text outlet is the row's own text label. Main thread only.
class SearchResultCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "SearchResultCell";
    static constexpr double kRowHeight = 64;

    SearchResultCell();
    ~SearchResultCell() override;

    // Shows one page's matches and starts loading the page's thumbnail; an empty list empties
    // the row.
    void setSearchResultsInPage(const std::vector<PDFSearchResult>& results);
    // "P. %d" of the number (counted from 1).
    void setPage(int page);
    void setText(const std::string& text);

    void layoutSubviews() override;

    const std::shared_ptr<CoverImageView>& pageImage() const { return pageImage_; }
    const std::shared_ptr<ui::Label>& pageLabel() const { return pageLabel_; }

private:
    std::shared_ptr<CoverImageView> pageImage_;
    std::shared_ptr<ui::Label> pageLabel_;
};

}  // namespace korvane
