#pragma once
#include <memory>

#include "dialogs/FlatPopoverLayout.h"
#include "dialogs/TouchDetectionViewDelegate.h"

namespace ui {
class ImageView;
class View;
class ViewController;
}  // namespace ui

namespace korvane {

class TouchDetectionView;

// The phone's stand-in for the tablet popover: a controller's view in a rounded, shadowed panel
// next to a rectangle of a host view, with an arrow above or below pointing at it. A transparent
// catcher over the whole host view holds the panel; a tap on it outside the content closes the
// popover. Closed, it keeps no views; presenting builds them anew and lays them out for the
// rectangle, so the controller can be presented again and again. Main thread only.
class FlatPopoverController : public TouchDetectionViewDelegate {
public:
    explicit FlatPopoverController(std::shared_ptr<ui::ViewController> contentViewController);
    ~FlatPopoverController() override;

    const std::shared_ptr<ui::ViewController>& contentViewController() const { return contentViewController_; }

    // The rectangle is in the host view's coordinates; directions are the platform's arrow bits.
    // Animated, the catcher fades in over 0.2 s.
    void presentPopoverFromRect(const gfx::Rect& rect, const std::shared_ptr<ui::View>& inView,
                                unsigned permittedArrowDirections, bool animated);
    // Animated, the catcher fades out over 0.2 s before the views go.
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return touchDetectionView_ != nullptr; }

    // The panel frame for one direction, from the controller's content size for a popover.
    gfx::Rect getFrameRect(const gfx::Rect& rect, ui::View* view, unsigned arrowDirection) const;

    void touchDetectionViewGotSingleTapAtPoint(TouchDetectionView& view, gfx::Point point) override;

    // The views while open, else null.
    const std::shared_ptr<TouchDetectionView>& touchDetectionView() const { return touchDetectionView_; }
    const std::shared_ptr<ui::View>& popoverView() const { return popoverView_; }
    const std::shared_ptr<ui::ImageView>& foregroundImageView() const { return foregroundImageView_; }
    const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
    const std::shared_ptr<ui::ImageView>& arrowImageView() const { return arrowImageView_; }
    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }

private:
    void initPopupView(ui::View& host);
    void layoutPopover(const gfx::Rect& rect, ui::View& host, unsigned permittedArrowDirections);
    void releaseView();

    std::shared_ptr<ui::ViewController> contentViewController_;
    std::shared_ptr<TouchDetectionView> touchDetectionView_;
    std::shared_ptr<ui::View> popoverView_;
    std::shared_ptr<ui::ImageView> foregroundImageView_;
    std::shared_ptr<ui::ImageView> backgroundImageView_;
    std::shared_ptr<ui::ImageView> arrowImageView_;
    std::shared_ptr<ui::View> contentView_;
    // Tells a fade-out that ends after the popover was presented again not to touch the new views.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace korvane
