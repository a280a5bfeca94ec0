#pragma once
#include <memory>
#include <string>

#include "ui/Label.h"
#include "ui/TableViewCell.h"

namespace korvane {

class CoverImageView;

// A row of the bookmark folder selector: a small cover (a book's first page or the folder
// picture) and the node's name, shifted right by the row's indentation. Main thread only.
class BookmarkFolderSelectorCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "BookmarkFolderSelectorCell";

    BookmarkFolderSelectorCell(const std::string& title, const std::string& reuseIdentifier);

    const std::shared_ptr<CoverImageView>& coverImageView() const { return coverImageView_; }
    // The cell's own name label (the platform cell's label stays empty).
    const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }

    void layoutSubviews() override;

private:
    std::shared_ptr<CoverImageView> coverImageView_;
    std::shared_ptr<ui::Label> textLabel_;
};

}  // namespace korvane
