#pragma once
#include <memory>
#include <string>

#include "fnd/Date.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

namespace korvane {

class CoverImageView;

// A book row of the history: the image of the page read, the book's title, "P.<page>" and the
// date it was read. Made by the "RecentBookCell" interface for the history screen (reuse
// identifier "RecentBookCell"). Main thread only.
class RecentBookCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "RecentBookCell";

    RecentBookCell();

    const std::shared_ptr<CoverImageView>& coverImage() const { return coverImage_; }
    const std::shared_ptr<CoverImageView>& pageImage() const { return pageImage_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& pageLabel() const { return pageLabel_; }
    const std::shared_ptr<ui::Label>& dateLabel() const { return dateLabel_; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // The page as shown, counted from 1.
    int page() const { return page_; }
    void setPage(int page);
    fnd::Date date() const { return date_; }
    void setDate(fnd::Date date);

    void layoutSubviews() override;

private:
    std::shared_ptr<CoverImageView> coverImage_, pageImage_;
    std::shared_ptr<ui::Label> titleLabel_, pageLabel_, dateLabel_;
    std::string title_;
    int page_ = 0;
    fnd::Date date_;
};

}  // namespace korvane
