/*
 * Builds the popover's views anew on each presentation and drops them all on dismissal.
 * presentPopoverFromRect releases any earlier views, bumps the generation counter and stacks the
 * views in initPopupView. It then puts the content controller's view inside, adds the catcher to
 * the host and places panel and arrow through layoutFlatPopover. Dismissal either releases at once
 * or fades the catcher first, releasing only if no new presentation happened meanwhile. Every path
 * ends in releaseView, which also runs on destruction.
 */
#include "dialogs/FlatPopoverController.h"

#include "dialogs/TouchDetectionView.h"
#include "dialogs/ViewUtils.h"
#include "gfx/NamedImages.h"
#include "ui/ImageView.h"
#include "ui/ViewController.h"

namespace korvane {

FlatPopoverController::FlatPopoverController(std::shared_ptr<ui::ViewController> content)
    : contentViewController_(std::move(content)) {}

FlatPopoverController::~FlatPopoverController() { releaseView(); }

gfx::Rect FlatPopoverController::getFrameRect(const gfx::Rect& rect, ui::View*, unsigned direction) const {
    // The view argument is unused; without a content controller the panel is sized for empty
    // content.
    gfx::Size content = contentViewController_ ? contentViewController_->contentSizeForViewInPopover() : gfx::Size();
    return flatPopoverFrame(rect, content, direction);
}

void FlatPopoverController::initPopupView(ui::View& host) {
    touchDetectionView_ = std::make_shared<TouchDetectionView>(host.bounds());
    touchDetectionView_->setBackgroundColor(gfx::Color::clear());
    touchDetectionView_->setDelegate(this);

    // The panel is the content plus 6 points on every side, with the content at (6, 6): 200 x 100
    // content gives a 212 x 112 panel.
    gfx::Size content = contentViewController_ ? contentViewController_->view()->bounds().size : gfx::Size();
    popoverView_ = std::make_shared<ui::View>(gfx::Rect(0, 0, content.width + 12, content.height + 12));
    popoverView_->setBackgroundColor(gfx::Color::clear());
    popoverView_->setOpaque(false);
    ui::Layer& layer = popoverView_->layer();
    layer.setCornerRadius(12);
    layer.setShadowRadius(5);
    layer.setShadowColor(gfx::Color::black());
    layer.setShadowOffset(gfx::Size(0, 2));
    layer.setShadowOpacity(0.7);
    touchDetectionView_->addSubview(popoverView_);

    // Stacking order is background, content, foreground; the arrow is a child of the foreground,
    // so it draws above it and starts with the bottom picture.
    backgroundImageView_ = std::make_shared<ui::ImageView>(centreStretched("popover_bg.png"));
    backgroundImageView_->setContentMode(ui::ContentMode::ScaleToFill);
    backgroundImageView_->setFrame(popoverView_->bounds());
    backgroundImageView_->setAutoresizingMask(kFill);
    popoverView_->addSubview(backgroundImageView_);

    contentView_ = std::make_shared<ui::View>(gfx::Rect(6, 6, content.width, content.height));
    contentView_->setOpaque(false);
    popoverView_->addSubview(contentView_);

    foregroundImageView_ = std::make_shared<ui::ImageView>(centreStretched("popover_fg.png"));
    foregroundImageView_->setFrame(popoverView_->bounds());
    foregroundImageView_->setAutoresizingMask(kFill);
    popoverView_->addSubview(foregroundImageView_);

    arrowImageView_ = std::make_shared<ui::ImageView>(gfx::imageNamed("popover_bottom_arrow.png"));
    foregroundImageView_->addSubview(arrowImageView_);
}

void FlatPopoverController::presentPopoverFromRect(const gfx::Rect& rect, const std::shared_ptr<ui::View>& host,
                                                   unsigned permitted, bool animated) {
    if (!host) return;
    // A popover still open (or fading out) goes first: its views are built anew.
    releaseView();
    // A fade-out still pending from the earlier dismissal now sees a different generation and
    // leaves these new views alone.
    ++*generation_;
    initPopupView(*host);
    if (contentViewController_) {
        const auto& view = contentViewController_->view();
        view->setFrame(contentView_->bounds());
        contentView_->addSubview(view);
    }
    host->addSubview(touchDetectionView_);
    // By now the catcher is inside the host, so the conversions in layoutPopover go between views
    // of one hierarchy.
    layoutPopover(rect, *host, permitted);
    if (animated) {
        touchDetectionView_->setAlpha(0);
        auto catcher = touchDetectionView_;
        // The catcher starts fully transparent and fades in over 0.2 s.
        ui::View::animate(0.2, [&] { catcher->setAlpha(1); });
    }
}

void FlatPopoverController::layoutPopover(const gfx::Rect& rect, ui::View& host, unsigned permitted) {
    gfx::Size content = contentViewController_ ? contentViewController_->contentSizeForViewInPopover() : gfx::Size();
    // The panel must stay within what the host shows (its bounds).
    FlatPopoverLayout layout = layoutFlatPopover(rect, host.bounds(), content, permitted);
    // layoutFlatPopover works in host coordinates; the result is moved into the catcher's
    // coordinates, where the panel lives.
    popoverView_->setFrame(host.convertRectTo(layout.panelFrame, touchDetectionView_.get()));
    // For Unchanged the arrow keeps its last picture, which on a fresh presentation is the bottom
    // arrow set in initPopupView.
    if (layout.arrow == FlatPopoverArrow::Top)
        arrowImageView_->setImage(gfx::imageNamed("popover_top_arrow.png"));
    else if (layout.arrow == FlatPopoverArrow::Bottom)
        arrowImageView_->setImage(gfx::imageNamed("popover_bottom_arrow.png"));
    // The arrow is a child of the foreground, which fills the panel, so the rectangle is expressed
    // there. A missing image gives a zero-size arrow.
    gfx::Rect inFrame = host.convertRectTo(rect, foregroundImageView_.get());
    gfx::Size arrow = arrowImageView_->image() ? arrowImageView_->image()->size() : gfx::Size();
    arrowImageView_->setFrame(gfx::Rect(flatPopoverArrowOrigin(inFrame, arrow, layout.arrow), arrow));
}

void FlatPopoverController::dismissPopoverAnimated(bool animated) {
    // Nothing is open, so there is nothing to fade or release.
    if (!touchDetectionView_) return;
    if (!animated) {
        releaseView();
        return;
    }
    auto catcher = touchDetectionView_;
    // A weak reference, so a fade that ends after the controller is destroyed finds no counter and
    // does nothing.
    std::weak_ptr<int> generation = generation_;
    int shown = *generation_;
    ui::View::animate(
        0.2, [&] { catcher->setAlpha(0); },
        [this, generation, shown](bool) {
            // Skipped when the controller is gone or has been presented again meanwhile.
            auto g = generation.lock();
            if (g && *g == shown) releaseView();
        });
}

void FlatPopoverController::releaseView() {
    // The content view is detached only while it still sits in this content view, so a view moved
    // elsewhere stays put.
    if (contentViewController_ && contentViewController_->isViewLoaded() && contentView_ &&
        contentViewController_->viewIfLoaded()->superview() == contentView_.get())
        contentViewController_->viewIfLoaded()->removeFromSuperview();
    if (popoverView_) popoverView_->removeFromSuperview();
    if (touchDetectionView_) {
        // The delegate is cleared first so the detached catcher can no longer call back into this
        // controller.
        touchDetectionView_->setDelegate(nullptr);
        touchDetectionView_->removeFromSuperview();
    }
    // With every pointer reset, isPopoverVisible turns false and the next presentation starts from
    // nothing.
    arrowImageView_.reset();
    foregroundImageView_.reset();
    backgroundImageView_.reset();
    contentView_.reset();
    popoverView_.reset();
    touchDetectionView_.reset();
}

// Every tap the catcher reports closes the popover with a fade.
void FlatPopoverController::touchDetectionViewGotSingleTapAtPoint(TouchDetectionView&, gfx::Point) {
    dismissPopoverAnimated(true);
}

}  // namespace korvane
