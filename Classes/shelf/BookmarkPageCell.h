#pragma once
#include <memory>
#include <string>

#include "fnd/Date.h"
#include "shelf/SelectableTableViewCell.h"
#include "ui/Label.h"

namespace korvane {

class CoverImageView;

// A page-bookmark row of the bookmarks browser: the page's image, the bookmark's name,
// "P.<page>" and the book's path. Made by the "BookmarkPageCell" interface for the browser
// (reuse identifier "BookmarkPageCell"), with the edit button as accessory. Main thread only.
class BookmarkPageCell : public SelectableTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "BookmarkPageCell";

    BookmarkPageCell();

    const std::shared_ptr<CoverImageView>& iconImage() const { return iconImage_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& pageLabel() const { return pageLabel_; }
    const std::shared_ptr<ui::Label>& pathLabel() const { return pathLabel_; }
    const std::shared_ptr<ui::Label>& dateLabel() const { return dateLabel_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // The page counted from 0; shown counted from 1.
    int page() const { return page_; }
    void setPage(int page);
    fnd::Date date() const { return date_; }
    void setDate(fnd::Date date);

    void layoutSubviews() override;

private:
    std::shared_ptr<CoverImageView> iconImage_;
    std::shared_ptr<ui::Label> titleLabel_, pageLabel_, pathLabel_, dateLabel_;
    std::string title_;
    int page_ = 0;
    fnd::Date date_;
};

}  // namespace korvane
