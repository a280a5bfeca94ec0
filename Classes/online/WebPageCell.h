#pragma once
#include <memory>
#include <optional>
#include <string>

#include "ui/Label.h"
#include "ui/TableViewCell.h"

namespace korvane {

class AsyncImageView;

// A row of the web-site list: the site's icon and name. Made by the "WebPageCell" interface for
// the list screen (reuse identifier "WebPageCell"). Main thread only.
class WebPageCell : public ui::TableViewCell {
public:
    WebPageCell();

    const std::shared_ptr<AsyncImageView>& icon() const { return icon_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::optional<std::string>& URL() const { return url_; }
    // Keeps the site's address and fetches the icon of its page in the background.
    void setURL(std::optional<std::string> url);
    const std::optional<std::string>& favicon() const { return favicon_; }

    void layoutSubviews() override;
    // The name turns white on the blue of a chosen row.
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;

private:
    std::shared_ptr<AsyncImageView> icon_;
    std::shared_ptr<ui::Label> label_;
    std::optional<std::string> url_;
    std::optional<std::string> favicon_;
};

}  // namespace korvane
