#pragma once
#include <memory>
#include <string>

#include "shelf/SelectableTableViewCell.h"
#include "ui/Label.h"

namespace korvane {

class CoverImageView;

// A book row of the bookmarks browser: the book's cover, its name and its path. Made by the
// "BookmarkBookCell" interface for the browser (reuse identifier "BookmarkBookCell"), with the
// edit button as accessory. Main thread only.
class BookmarkBookCell : public SelectableTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "BookmarkBookCell";

    BookmarkBookCell();

    const std::shared_ptr<CoverImageView>& coverImage() const { return coverImage_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& pathLabel() const { return pathLabel_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title);

    void layoutSubviews() override;

private:
    std::shared_ptr<CoverImageView> coverImage_;
    std::shared_ptr<ui::Label> titleLabel_, pathLabel_;
    std::string title_;
};

}  // namespace korvane
