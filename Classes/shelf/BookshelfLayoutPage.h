#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Image.h"
#include "shelf/BookshelfLayoutCell.h"

namespace korvane {

using BookshelfLayoutCellList = std::vector<std::shared_ptr<BookshelfLayoutCell>>;

// One page template of the shelf: a background picture and the cover slots on it.
class BookshelfLayoutPage {
public:
    // A page number; the layout file has no value for it, so it stays 0.
    std::int32_t page() const { return page_; }
    void setPage(std::int32_t page) { page_ = page; }

    // The background picture's name as written in the file.
    const std::optional<std::string>& backgroundImageFilePath() const { return backgroundImageFilePath_; }
    void setBackgroundImageFilePath(std::optional<std::string> path) { backgroundImageFilePath_ = std::move(path); }

    // That picture, loaded by name; null when the package has none.
    const gfx::ImagePtr& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(gfx::ImagePtr image) { backgroundImage_ = std::move(image); }

    // The slots in file order; nullopt when the page has no usable slot list.
    const std::optional<BookshelfLayoutCellList>& cells() const { return cells_; }
    void setCells(std::optional<BookshelfLayoutCellList> cells) { cells_ = std::move(cells); }
    // The number of slots (0 without a slot list).
    std::size_t numberOfCells() const { return cells_ ? cells_->size() : 0; }

private:
    std::int32_t page_ = 0;
    std::optional<std::string> backgroundImageFilePath_;
    gfx::ImagePtr backgroundImage_;
    std::optional<BookshelfLayoutCellList> cells_;
};

}  // namespace korvane
