#pragma once
#include <memory>
#include <string>

#include "shelf/SelectableTableViewCell.h"
#include "ui/Label.h"

namespace korvane {

class CoverImageView;

// A folder row of the bookmarks browser: the folder picture and the folder's name. Made by the
// "BookmarkFolderCell" interface for the browser (reuse identifier "BookmarkFolderCell"), with
// the edit button as accessory. Main thread only.
class BookmarkFolderCell : public SelectableTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "BookmarkFolderCell";

    BookmarkFolderCell();

    const std::shared_ptr<CoverImageView>& coverImage() const { return coverImage_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title);

    void layoutSubviews() override;

private:
    std::shared_ptr<CoverImageView> coverImage_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::string title_;
};

}  // namespace korvane
