#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gfx/Geometry.h"

namespace ui {

class BarButtonItem;
class PopoverController;
class View;
class ViewController;

// The platform's bits.
enum PopoverArrowDirection : unsigned {
    kPopoverArrowDirectionUp = 1,     // the panel lies below the anchor, its arrow pointing up
    kPopoverArrowDirectionDown = 2,   // above the anchor
    kPopoverArrowDirectionLeft = 4,   // right of the anchor
    kPopoverArrowDirectionRight = 8,  // left of the anchor
    kPopoverArrowDirectionAny = 15,
    kPopoverArrowDirectionUnknown = 0xFFFFFFFFu,
};

// Told when the user closes a popover by touching outside it. Not owned.
class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    // Asked before a touch outside closes the popover; false keeps it open.
    virtual bool popoverControllerShouldDismissPopover(PopoverController& /*popover*/) { return true; }
    // After such a close (not after dismissPopover from code), once the fade has ended.
    virtual void popoverControllerDidDismissPopover(PopoverController& /*popover*/) {}
};

// Where a popover goes: the panel (arrow included) and the content inside it, in the
// coordinates of the area it must stay in.
struct PopoverPlacement {
    unsigned arrowDirection = kPopoverArrowDirectionUnknown;
    gfx::Rect frame;         // the whole popover, arrow included
    gfx::Rect contentFrame;  // the content, in the popover's own coordinates
    double arrowOffset = 0;  // the arrow tip's distance from the popover's left (up/down) or top edge
};

// A floating panel on a tablet that shows a view controller's view next to an anchor (a rectangle
// of a view, or a bar button item) with an arrow pointing at it. Touches outside close it (after
// asking the delegate) unless they land on a passthrough view, which gets them instead; presenting
// from a bar item lets the item's bar through as well. The arrow direction is the first of up,
// down, left and right (among those permitted) whose panel fits in the application frame with a
// 10-point margin; when none fits, the one with the most room, the content shrunk to fit. While
// visible the popover keeps itself alive. Not available on a phone: presenting there logs and
// shows nothing. Main thread only.
class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    static constexpr double kBorder = 8;        // panel around the content
    static constexpr double kArrowLength = 13;  // from the panel's edge to the tip
    static constexpr double kArrowHalfBase = 15;
    static constexpr double kCornerRadius = 10;
    static constexpr double kMargin = 10;  // kept free at the area's edges
    static constexpr double kFadeDuration = 0.2;

    explicit PopoverController(std::shared_ptr<ViewController> content);
    static std::shared_ptr<PopoverController> make(std::shared_ptr<ViewController> content) {
        return std::make_shared<PopoverController>(std::move(content));
    }
    ~PopoverController();

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> content, bool animated = false);
    // The size given here, else the content controller's size for popovers.
    gfx::Size popoverContentSize() const;
    void setPopoverContentSize(gfx::Size size, bool animated = false);
    PopoverControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PopoverControllerDelegate* d) { delegate_ = d; }
    // Views that keep getting touches while the popover is up (not owned).
    std::vector<std::shared_ptr<View>> passthroughViews() const;
    void setPassthroughViews(const std::vector<std::shared_ptr<View>>& views);

    bool isPopoverVisible() const { return visible_; }
    // The direction chosen at the last presentation; unknown while not visible.
    unsigned popoverArrowDirection() const { return visible_ ? placement_.arrowDirection : kPopoverArrowDirectionUnknown; }

    // The rectangle is in the view's coordinates; the view must be in a window. Presenting a
    // visible popover again moves it.
    void presentPopoverFromRect(const gfx::Rect& rect, View* view, unsigned permittedArrowDirections, bool animated);
    void presentPopoverFromBarButtonItem(BarButtonItem& item, unsigned permittedArrowDirections, bool animated);
    // Closes it (fading when animated) without telling the delegate.
    void dismissPopoverAnimated(bool animated);

    // The panel while visible (for tests and snapshots), else null.
    View* popoverView() const;

    // The placement rule above, for content of a size next to an anchor inside an area.
    static PopoverPlacement placement(gfx::Size contentSize, const gfx::Rect& anchor, const gfx::Rect& area,
                                      unsigned permittedArrowDirections);

    // Popovers on screen, oldest first; and their removal without delegate calls (the host's reset).
    static std::vector<std::shared_ptr<PopoverController>> visiblePopovers();
    static void dismissAll();

    // For the catcher view: a touch came down outside the panel.
    void touchedOutside();

private:
    void present(const gfx::Rect& rect, View* view, unsigned permitted, bool animated, View* bar);
    void layout(bool animated);
    void close(bool animated, bool tellDelegate);
    void tearDown();

    std::shared_ptr<ViewController> content_;
    std::optional<gfx::Size> contentSize_;
    PopoverControllerDelegate* delegate_ = nullptr;
    std::vector<std::weak_ptr<View>> passthrough_;
    std::weak_ptr<View> bar_;  // the bar of the item presented from
    bool visible_ = false;
    unsigned permitted_ = kPopoverArrowDirectionAny;
    std::weak_ptr<View> anchorView_;
    gfx::Rect anchorRect_;
    PopoverPlacement placement_;
    std::shared_ptr<View> catcher_, panel_, container_;
    std::uint64_t presentation_ = 0;  // counts presentations, so a stale fade-out does nothing
};

}  // namespace ui
