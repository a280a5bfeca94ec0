// What the reading screen's touches do: links on the page first, then swipes, then the tap zone
// the touch falls in; double taps zoom; in note mode one finger draws. The tap-zone explanation
// overlay shows the zones.
#include <algorithm>
#include <cmath>

#include "core/DeviceUtils.h"
#include "core/Preferences.h"
#include "dialogs/TouchDetectionView.h"
#include "fnd/Clock.h"
#include "fnd/Localization.h"
#include "fnd/RunLoop.h"
#include "gfx/Color.h"
#include "gfx/Font.h"
#include "reader/BookViewController.h"
#include "reader/CanvasShapeLink.h"
#include "reader/CanvasView.h"
#include "reader/NoteView.h"
#include "reader/PageTrayView.h"
#include "reader/TouchDetectionScrollView.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Window.h"

namespace korvane {

namespace {

constexpr double kSwipeThreshold = 20;
// How far a finger that lifts back where it began went out before it is a drag given up, not a
// wobbly tap: well past a swipe's length, as a slow tap may wander a swipe's length.
constexpr double kDragGivenUp = 2 * kSwipeThreshold;
constexpr double kDoubleTapAfterTurn = 0.7;
constexpr double kZoomLevelDelay = 0.3;

}  // namespace

// ---- tap zones ----

int BookViewController::tapZones() {
    const int layout = Preferences::getInteger("tap_zones");
    return layout == 0 || layout == 1 ? layout : 2;
}

void BookViewController::setTapZones(int layout) { Preferences::setInteger("tap_zones", layout); }

BookViewController::TapArea BookViewController::tapArea(int layout, int pageDirection, bool adaptToDirection,
                                                        gfx::Point p, gfx::Size size) {
    const double w = size.width, h = size.height;
    const bool reversed = adaptToDirection && pageDirection == 1 && layout != 2;
    auto turn = [reversed](bool forward) { return (forward != reversed) ? kTapNext : kTapPrev; };
    if (layout == 0) {
        if (p.y <= h / 7) return kTapClose;
        if (p.y <= 4 * h / 7) return kTapMenu;
        return turn(p.x > w / 2);
    }
    const bool left = p.x <= w / 3, right = p.x > 2 * w / 3;
    if (left || right) {
        if (layout == 1) return turn(right);
        return p.y < 0.4 * h ? kTapPrev : kTapNext;
    }
    return p.y <= h / 3 ? kTapClose : kTapMenu;
}

gfx::Point BookViewController::uprightPoint(gfx::Point p, ui::InterfaceOrientation orientation, gfx::Size window) {
    const double w = window.width, h = window.height;
    switch (orientation) {
    case ui::InterfaceOrientation::PortraitUpsideDown: return gfx::Point(w - p.x, h - p.y);
    case ui::InterfaceOrientation::LandscapeRight: return gfx::Point(p.y, w - p.x);
    case ui::InterfaceOrientation::LandscapeLeft: return gfx::Point(h - p.y, p.x);
    default: return p;
    }
}

BookViewController::TapArea BookViewController::getTapArea() const {
    if (!scrollView_) return kTapMenu;
    gfx::Size windowSize = scrollView_->bounds().size;
    if (auto* window = scrollView_->window()) windowSize = window->frame().size;
    const gfx::Point p =
        uprightPoint(scrollView_->currentPointInWindow(), interfaceOrientation(), windowSize);
    const bool adapt = Preferences::getBool("adapt_tap_zones_to_direction");
    return tapArea(tapZones(), pageDirection(), adapt, p, scrollView_->bounds().size);
}

// ---- links ----

namespace {

template <typename Call>
bool walkLinkLayers(const std::array<std::shared_ptr<PageTrayView>, 2>& slots, int inView, ui::View& from,
                    gfx::Point point, Call call) {
    for (int i = 0; i < inView; ++i) {
        const auto& slot = slots[i];
        if (!slot || !slot->linkLayer() || slot->isHidden()) continue;
        if (call(*slot->linkLayer(), from.convertPointTo(point, slot->linkLayer().get()))) return true;
    }
    return false;
}

}  // namespace

bool BookViewController::handleBeginTap(gfx::Point point) {
    if (!scrollView_) return false;
    return walkLinkLayers(currentPageTray_, numberOfPagesInView(), *scrollView_, point,
                          [](CanvasView& layer, gfx::Point p) { return layer.beginTapAtPoint(p); });
}

bool BookViewController::handleMoveTap(gfx::Point point) {
    if (!scrollView_) return false;
    return walkLinkLayers(currentPageTray_, numberOfPagesInView(), *scrollView_, point,
                          [](CanvasView& layer, gfx::Point p) { return layer.moveTapAtPoint(p); });
}

bool BookViewController::handleTouch(gfx::Point point) {
    if (!scrollView_) return false;
    return walkLinkLayers(currentPageTray_, numberOfPagesInView(), *scrollView_, point,
                          [](CanvasView& layer, gfx::Point p) { return layer.endTapAtPoint(p); });
}

void BookViewController::handleCancelTap() {
    for (auto& slot : currentPageTray_)
        if (slot && slot->linkLayer()) slot->linkLayer()->cancelTap();
}

void BookViewController::canvasViewTouchedLink(CanvasShapeLink& link) {
    if (link.url()) {
        openBrowser(*link.url());
    } else if (link.targetPage() != -1) {
        // Not inside the link layer's own report: the page change takes the layer's shapes away.
        const int page = link.targetPage();
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        fnd::RunLoop::main().post([weak, page] {
            if (auto self = std::static_pointer_cast<BookViewController>(weak.lock())) self->setPage(page);
        });
    }
}

// ---- swipes ----

bool BookViewController::swiped(gfx::Point point, gfx::Point startPoint) {
    const int dx = static_cast<int>(point.x - startPoint.x), dy = static_cast<int>(point.y - startPoint.y);
    return std::abs(dx) > kSwipeThreshold || std::abs(dy) > kSwipeThreshold;
}

bool BookViewController::handleSwipe(gfx::Point point, gfx::Point startPoint) {
    if (isZooming_) return false;
    stopTurningPages();
    const double dx = point.x - startPoint.x, dy = point.y - startPoint.y;
    if (std::fabs(dx) < kSwipeThreshold && std::fabs(dy) < kSwipeThreshold) return false;
    double length;
    if (isVertical()) {
        if (std::fabs(dy) < kSwipeThreshold) return false;
        dy < 0 ? nextPage() : prevPage();
        length = dy;
    } else {
        if (std::fabs(dx) < kSwipeThreshold) return false;
        const bool forward = pageDirection() == 0 ? dx < 0 : dx > 0;
        forward ? nextPage() : prevPage();
        length = dx;
    }
    startTurningPages(length);
    return true;
}

// ---- the scroll view's reports ----

void BookViewController::touchDetectionScrollViewTouchesBegan(TouchDetectionScrollView& view,
                                                              const ui::TouchSet& touches, ui::Event* event) {
    if (!noteMode_ || !event || event->allTouches().size() != 1) return;
    view.setScrollEnabled(false);
    for (int i = 0; i < numberOfPagesInView(); ++i)
        if (auto& slot = currentPageTray_[i]; slot && slot->noteView()) slot->noteView()->touchesBegan(touches, event);
}

void BookViewController::touchDetectionScrollViewTouchesMoved(TouchDetectionScrollView& /*view*/,
                                                              const ui::TouchSet& touches, ui::Event* event) {
    if (!noteMode_ || !event || event->allTouches().size() != 1) return;
    for (int i = 0; i < numberOfPagesInView(); ++i)
        if (auto& slot = currentPageTray_[i]; slot && slot->noteView()) slot->noteView()->touchesMoved(touches, event);
}

void BookViewController::touchDetectionScrollViewTouchesEnded(TouchDetectionScrollView& view,
                                                              const ui::TouchSet& touches, ui::Event* event) {
    if (!noteMode_ || !event || event->allTouches().size() != 1) return;
    for (int i = 0; i < numberOfPagesInView(); ++i)
        if (auto& slot = currentPageTray_[i]; slot && slot->noteView()) slot->noteView()->touchesEnded(touches, event);
    view.setScrollEnabled(true);
}

void BookViewController::touchDetectionScrollViewTouchesCancelled(TouchDetectionScrollView& view,
                                                                  const ui::TouchSet& touches, ui::Event* event) {
    if (!noteMode_) return;
    for (int i = 0; i < numberOfPagesInView(); ++i)
        if (auto& slot = currentPageTray_[i]; slot && slot->noteView())
            slot->noteView()->touchesCancelled(touches, event);
    view.setScrollEnabled(true);
}

bool BookViewController::touchDetectionScrollViewMarksNewTouches(TouchDetectionScrollView& /*view*/) {
    // The menu fading in lets the page have them: they close it as the fingers down when it opened.
    return menuOpen_ && menuController_ && menuController_->isArriving();
}

void BookViewController::touchDetectionScrollViewBeginTapAtPoint(TouchDetectionScrollView& /*view*/,
                                                                 gfx::Point point) {
    if (!noteMode_) handleBeginTap(point);
}

void BookViewController::touchDetectionScrollViewMoveTapAtPoint(TouchDetectionScrollView& /*view*/,
                                                                gfx::Point point) {
    if (!noteMode_) handleMoveTap(point);
}

void BookViewController::touchDetectionScrollViewGotSingleTap(TouchDetectionScrollView& view, gfx::Point point,
                                                              gfx::Point startPoint) {
    singleTap(view, point, startPoint, view.tapMarked());
}

void BookViewController::singleTap(TouchDetectionScrollView& view, gfx::Point point, gfx::Point startPoint,
                                   bool marked) {
    if (noteMode_ || !isOpened_) return;
    if (marked || (menuOpen_ && menuController_)) {
        // The menu opened over a finger already down (the tap before was reported when it came
        // down): its tap closes the menu, and no more when a later tap has closed the menu
        // before this one is reported. It follows no link either. It was aimed at the page
        // before the menu showed: on a turn zone it turns the page as well.
        handleCancelTap();
        if (!menuOpen_ || !menuController_) return;
        bookViewMenuOnClose(*menuController_);
        const gfx::Size reach = view.tapReach();
        if (!marked || swiped(point, startPoint) || reach.width > kDragGivenUp || reach.height > kDragGivenUp) return;
        const TapArea area = getTapArea();
        if (area == kTapNext) nextPage();
        if (area == kTapPrev) prevPage();
        return;
    }
    if (!isZooming_ && handleSwipe(point, startPoint)) {
        handleCancelTap();
        return;
    }
    if (handleTouch(point)) return;
    // A drag given up comes back to lift where it began: no tap either.
    const gfx::Size reach = view.tapReach();
    if (!isZooming_ && (swiped(point, startPoint) || reach.width > kDragGivenUp || reach.height > kDragGivenUp))
        return;
    if (isZooming_) endZoom();
    switch (getTapArea()) {
    case kTapClose: {
        // Closing takes the scroll view that is reporting: after its report.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        fnd::RunLoop::main().post([weak] {
            if (auto self = std::static_pointer_cast<BookViewController>(weak.lock())) self->closeSelfView();
        });
        break;
    }
    case kTapMenu: openCatalogView(); break;
    case kTapNext: nextPage(); break;
    case kTapPrev: prevPage(); break;
    }
}

void BookViewController::touchDetectionScrollViewGotDoubleTapAtPoint(TouchDetectionScrollView& view,
                                                                     gfx::Point point) {
    if (noteMode_ || !isOpened_) return;
    const TapArea area = getTapArea();
    const bool zoomArea = area == kTapClose || area == kTapMenu;
    if (!zoomArea || !Preferences::getBool("enable_double_tap_to_zoom")) {
        // On the turn zones each tap turns: the first one too when the scroll view held it back
        // for this one, and only then (it was already reported, or this is a third tap).
        singleTap(view, point, point, view.tapMarked());
        if ((area == kTapNext || area == kTapPrev) && view.firstTapHeldBack() && !noteMode_ && isOpened_)
            singleTap(view, point, point, view.heldTapMarked());
        return;
    }
    // A tap under way when the menu opened was meant for the page: it zooms nothing either.
    if (view.tapMarked()) {
        singleTap(view, point, point, true);
        return;
    }
    // The first tap lit the link under it; the zoom follows no link.
    handleCancelTap();
    const gfx::Size frame = view.frame().size;
    if (isZooming_) {
        const double scale = view.zoomScale();
        const gfx::Point c(point.x / scale, point.y / scale);
        const gfx::Rect rect(c.x - frame.width / 2, c.y - frame.height / 2, frame.width, frame.height);
        if (scale < 2.0 && scaleLevel_ == 0) {
            doubleTapZoomingOut_ = true;
            view.zoomToRect(rect, true);
        } else {
            endZoom();
            view.zoomToRect(rect, false);
        }
        return;
    }
    if (timeTurnedPage_ && fnd::sharedClock()->now() - *timeTurnedPage_ < kDoubleTapAfterTurn) {
        touchDetectionScrollViewGotSingleTap(view, point, point);
        return;
    }
    beginZoom();
    const gfx::Rect rect(point.x - frame.width / 4, point.y - frame.height / 4, frame.width / 2, frame.height / 2);
    view.zoomToRect(rect, true);
    fnd::RunLoop::main().performAfterDelay(this, "updateZoomLevel", kZoomLevelDelay, [this] { updateZoomLevel(); });
}

void BookViewController::touchDetectionScrollViewCenterDistance(TouchDetectionScrollView& view, gfx::Point /*center*/,
                                                                float /*distance*/, float /*prevDistance*/) {
    // Two fingers down when the menu opened were meant for the page; the scroll view does not
    // zoom for them, and as a tap would, they close the menu.
    if (!view.markedFingersDown() || !menuOpen_ || !menuController_) return;
    handleCancelTap();
    bookViewMenuOnClose(*menuController_);
}

// ---- the tap-zone explanation ----

namespace {

std::shared_ptr<ui::Label> zoneLabel(const gfx::Rect& rect, const std::string& text) {
    auto label = std::make_shared<ui::Label>(rect.insetBy(4, 4));
    label->setText(text);
    label->setFont(gfx::Font::named("Helvetica-Bold", isTablet() ? 30 : 18));
    label->setTextColor(gfx::Color::whiteColor());
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setBackgroundColor(gfx::Color::white(0.25, 0.64));
    label->layer().setCornerRadius(20);
    label->setShadowColor(gfx::Color::white(0.25, 1.0));
    label->setShadowOffset(gfx::Size(0, 1));
    label->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight |
                               ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                               ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    return label;
}

}  // namespace

void BookViewController::showTapZones() {
    if (!view()) return;
    if (tapZonesExplanation_) tapZonesExplanation_->removeFromSuperview();
    const gfx::Rect bounds = view()->bounds();
    const double w = bounds.size.width, h = bounds.size.height;
    auto overlay = std::make_shared<TouchDetectionView>(bounds);
    overlay->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    overlay->setDelegate(this);
    overlay->setBackgroundColor(gfx::Color::white(0.8, 0.6));
    const int layout = tapZones();
    const bool reversed = Preferences::getBool("adapt_tap_zones_to_direction") && pageDirection() == 1 && layout != 2;
    const std::string next = fnd::L("Next Page"), prev = fnd::L("Previous Page");
    const std::string& rightTurn = reversed ? prev : next;
    const std::string& leftTurn = reversed ? next : prev;
    std::vector<std::pair<gfx::Rect, std::string>> zones;
    if (layout == 0) {
        zones = {{gfx::Rect(0, 0, w, h / 7), fnd::L("Close")},
                 {gfx::Rect(0, h / 7, w, 3 * h / 7), fnd::L("Menu")},
                 {gfx::Rect(w / 2, 4 * h / 7, w / 2, 3 * h / 7), rightTurn},
                 {gfx::Rect(0, 4 * h / 7, w / 2, 3 * h / 7), leftTurn}};
    } else if (layout == 1) {
        zones = {{gfx::Rect(2 * w / 3, 0, w / 3, h), rightTurn},
                 {gfx::Rect(0, 0, w / 3, h), leftTurn},
                 {gfx::Rect(w / 3, 0, w / 3, h / 3), fnd::L("Close")},
                 {gfx::Rect(w / 3, h / 3, w / 3, 2 * h / 3), fnd::L("Menu")}};
    } else {
        zones = {{gfx::Rect(0, 0, w / 3, 0.4 * h), prev},
                 {gfx::Rect(2 * w / 3, 0, w / 3, 0.4 * h), prev},
                 {gfx::Rect(0, 0.4 * h, w / 3, 0.6 * h), next},
                 {gfx::Rect(2 * w / 3, 0.4 * h, w / 3, 0.6 * h), next},
                 {gfx::Rect(w / 3, 0, w / 3, h / 3), fnd::L("Close")},
                 {gfx::Rect(w / 3, h / 3, w / 3, 2 * h / 3), fnd::L("Menu")}};
    }
    for (const auto& [rect, text] : zones) overlay->addSubview(zoneLabel(rect, text));
    overlay->setAlpha(0);
    view()->addSubview(overlay);
    tapZonesExplanation_ = overlay;
    ui::View::animate(0.5, [overlay] { overlay->setAlpha(1); });
}

void BookViewController::touchDetectionViewGotSingleTapAtPoint(TouchDetectionView& view, gfx::Point /*point*/) {
    if (tapZonesExplanation_.get() != &view) return;
    auto keep = tapZonesExplanation_;
    tapZonesExplanation_.reset();
    fnd::RunLoop::main().post([keep] { keep->removeFromSuperview(); });
}

}  // namespace korvane
