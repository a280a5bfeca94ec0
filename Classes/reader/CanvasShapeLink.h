#pragma once
#include <memory>
#include <optional>
#include <string>

#include "reader/CanvasShape.h"
#include "ui/View.h"

namespace korvane {

class CanvasViewDelegate;

// A link area over a page: a tinted rectangle (blue at 10 %, 30 % while a finger is on it)
// with a web address or a target page. With the setting show_link off it is invisible but still
// reacts to touches. A finger that goes down inside it lights it up, going out darkens it, and
// lifting inside it tells the delegate. Hit tests use the area's frame (left and top edges
// inside, right and bottom outside).
class CanvasShapeLink : public CanvasShape {
public:
    // targetPage -1: no page target.
    CanvasShapeLink(const gfx::Rect& rect, std::optional<std::string> url, int targetPage);
    ~CanvasShapeLink() override;

    const std::shared_ptr<ui::View>& view() const { return view_; }
    const std::optional<std::string>& url() const { return url_; }
    int targetPage() const { return targetPage_; }
    bool highlighted() const { return highlighted_; }
    // Also applies the tint and, read afresh, the show_link setting.
    void setHighlighted(bool highlighted);
    CanvasViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CanvasViewDelegate* delegate) { delegate_ = delegate; }  // not owned

    void removeFromSuperview() override;
    bool beginTapAtPoint(gfx::Point point) override;
    bool moveTapAtPoint(gfx::Point point) override;
    bool endTapAtPoint(gfx::Point point) override;
    void cancelTap() override;

private:
    std::shared_ptr<ui::View> view_;
    std::optional<std::string> url_;
    int targetPage_;
    bool highlighted_ = false;
    CanvasViewDelegate* delegate_ = nullptr;
};

}  // namespace korvane
