#pragma once
#include <memory>
#include <string>

#include "engine/AsyncImageViewDelegate.h"
#include "fnd/Date.h"
#include "shelf/SelectableTableViewCell.h"
#include "ui/Label.h"

namespace korvane {

class CoverImageView;

// A web-bookmark row of the bookmarks browser: the site's icon ("blank.png" for a site without
// one), the bookmark's name and its address. Made by the "BookmarkWebCell" interface for the
// browser (reuse identifier "BookmarkWebCell"), with the edit button as accessory; cells are
// made with std::make_shared. Main thread only.
class BookmarkWebCell : public SelectableTableViewCell, public AsyncImageViewDelegate {
public:
    static constexpr const char* kReuseIdentifier = "BookmarkWebCell";
    static constexpr const char* kBlankImage = "blank.png";

    BookmarkWebCell();

    const std::shared_ptr<CoverImageView>& iconImage() const { return iconImage_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& urlLabel() const { return urlLabel_; }
    const std::shared_ptr<ui::Label>& dateLabel() const { return dateLabel_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& URL() const { return url_; }
    // Shows the address and starts loading the site's icon.
    void setURL(std::string url);
    fnd::Date date() const { return date_; }
    void setDate(fnd::Date date);

    void asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) override;

    void layoutSubviews() override;

private:
    std::shared_ptr<CoverImageView> iconImage_;
    std::shared_ptr<ui::Label> titleLabel_, urlLabel_, dateLabel_;
    std::string title_;
    std::string url_;
    fnd::Date date_;
};

}  // namespace korvane
