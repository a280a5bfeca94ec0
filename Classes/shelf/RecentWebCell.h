#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engine/AsyncImageViewDelegate.h"
#include "fnd/Date.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

namespace korvane {

class AsyncImageView;

// A web-page row of the history: the site's icon, the page's title, its address and the date it
// was visited. A site without an icon shows "blank.png". Made by the "RecentWebCell" interface
// for the history screen (reuse identifier "RecentWebCell"); cells are made with
// std::make_shared. Main thread only.
class RecentWebCell : public ui::TableViewCell, public AsyncImageViewDelegate {
public:
    static constexpr const char* kReuseIdentifier = "RecentWebCell";
    static constexpr const char* kBlankImage = "blank.png";

    RecentWebCell();

    const std::shared_ptr<AsyncImageView>& imageIcon() const { return imageIcon_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& urlLabel() const { return urlLabel_; }
    const std::shared_ptr<ui::Label>& dateLabel() const { return dateLabel_; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& URL() const { return url_; }
    // Shows the address and starts loading the site's icon in a fresh icon view.
    void setURL(std::string url);
    fnd::Date date() const { return date_; }
    void setDate(fnd::Date date);

    void asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) override;
    void asyncImageViewDidCancelLoading(AsyncImageView&) override {}

    void layoutSubviews() override;

private:
    std::shared_ptr<AsyncImageView> imageIcon_;
    std::shared_ptr<ui::Label> titleLabel_, urlLabel_, dateLabel_;
    std::string title_;
    std::string url_;
    fnd::Date date_;
};

}  // namespace korvane
