/*
 * Shows a content controller's view in an arrowed panel above a catcher view that covers the
 * anchor's window. present builds the chain catcher, panel, container, content view. It adds the
 * catcher to the window, has it follow the interface orientation, and records the controller in
 * the shown list. layout then uses the static placement() to size and position the panel around
 * the anchor. A touch on the catcher goes to touchedOutside, then to the delegate's veto, then to
 * close, which fades and calls tearDown. presentation_ counts presentations so a fade completion
 * from an earlier one does nothing. Presenting requires the controller to be held by a shared_ptr.
 */
#include "ui/PopoverController.h"

#include <algorithm>
#include <cmath>

#include "fnd/Log.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/NavigationBar.h"
#include "ui/Orientation.h"
#include "ui/Toolbar.h"
#include "ui/View.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ui {

using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace {

using P = PopoverController;

// The list holds strong references, so a shown popover stays alive without other owners until
// tearDown removes it.
std::vector<std::shared_ptr<PopoverController>>& shownPopovers() {
    static std::vector<std::shared_ptr<PopoverController>> list;
    return list;
}

// Directions are single bits; a combination of bits is never vertical.
bool vertical(unsigned d) { return d == kPopoverArrowDirectionUp || d == kPopoverArrowDirectionDown; }

// Covers the application frame over the presenting window: hands touches inside the panel to the
// panel, touches on passthrough views to them, and takes the rest as a touch outside.
class Catcher : public View {
public:
    std::weak_ptr<PopoverController> owner;
    std::vector<std::weak_ptr<View>> passthrough;

    View* hitTest(const Point& p, Event* event) override {
        if (isHidden() || !isUserInteractionEnabled() || !pointInside(p, event)) return nullptr;
        // The base hit test finds the panel and its descendants; only a hit on the catcher itself
        // counts as outside.
        View* hit = View::hitTest(p, event);
        if (hit && hit != this) return hit;
        for (const auto& weak : passthrough) {
            auto v = weak.lock();
            // Passthrough views that are gone or sit in another window are skipped. Each remaining
            // view is hit-tested with the point converted to its own coordinates.
            if (!v || v->window() != window()) continue;
            if (View* through = v->hitTest(convertPointTo(p, v.get()), event)) return through;
        }
        // Anything not handled above lands on the catcher, whose touchesBegan reports a touch
        // outside.
        return this;
    }
    void touchesBegan(const TouchSet&, Event*) override {
        // The owner is weak because the controller holds the catcher through catcher_.
        if (auto o = owner.lock()) o->touchedOutside();
    }
};

// The panel: a dark rounded body with the arrow on one side.
class Panel : public View {
public:
    PopoverPlacement placement;

    Panel() {
        setOpaque(false);
        setBackgroundColor(std::nullopt);
        layer().setShadowColor(gfx::Color::black());
        layer().setShadowOpacity(0.5);
        layer().setShadowRadius(8);
        layer().setShadowOffset(Size(0, 3));
    }
    // Touches on the border are the popover's own: they must not reach the catcher behind.
    void touchesBegan(const TouchSet&, Event*) override {}
    void touchesMoved(const TouchSet&, Event*) override {}
    void touchesEnded(const TouchSet&, Event*) override {}
    void touchesCancelled(const TouchSet&, Event*) override {}
    void drawRect(gfx::Context& c, const Rect&) override {
        const Rect b = bounds();
        const unsigned d = placement.arrowDirection;
        const double a = P::kArrowLength, h = P::kArrowHalfBase, t = placement.arrowOffset;
        // The body is the bounds without the arrow length on the arrow's side. With an Up arrow,
        // bounds of 300x213 and a length of 13 give a body of (0, 13, 300, 200).
        Rect body = b;
        if (d == kPopoverArrowDirectionUp) body = Rect(0, a, b.size.width, b.size.height - a);
        if (d == kPopoverArrowDirectionDown) body = Rect(0, 0, b.size.width, b.size.height - a);
        if (d == kPopoverArrowDirectionLeft) body = Rect(a, 0, b.size.width - a, b.size.height);
        if (d == kPopoverArrowDirectionRight) body = Rect(0, 0, b.size.width - a, b.size.height);
        c.setFillColor(gfx::Color(0.09, 0.13, 0.21, 0.97));
        c.beginPath();
        c.addRoundedRect(body, P::kCornerRadius);
        c.fillPath();
        c.beginPath();
        // The triangle's base reaches one point into the body so no seam shows between it and the
        // rounded body. Its tip sits at arrowOffset along the edge.
        if (d == kPopoverArrowDirectionUp) c.moveTo(t - h, a + 1), c.lineTo(t, 0), c.lineTo(t + h, a + 1);
        if (d == kPopoverArrowDirectionDown)
            c.moveTo(t - h, body.maxY() - 1), c.lineTo(t, b.maxY()), c.lineTo(t + h, body.maxY() - 1);
        if (d == kPopoverArrowDirectionLeft) c.moveTo(a + 1, t - h), c.lineTo(0, t), c.lineTo(a + 1, t + h);
        if (d == kPopoverArrowDirectionRight)
            c.moveTo(body.maxX() - 1, t - h), c.lineTo(b.maxX(), t), c.lineTo(body.maxX() - 1, t + h);
        c.closePath();
        c.fillPath();
    }
};

// The bar (toolbar or navigation bar) a view sits in, if any.
View* enclosingBar(View* v) {
    // Walks up the superviews and returns the first toolbar or navigation bar.
    for (; v; v = v->superview())
        if (dynamic_cast<Toolbar*>(v) || dynamic_cast<NavigationBar*>(v)) return v;
    return nullptr;
}

}  // namespace

// ---- placement ----

PopoverPlacement PopoverController::placement(Size content, const Rect& anchor, const Rect& area, unsigned permitted) {
    // Bits outside the four directions are dropped. If none are left, any direction is permitted.
    permitted &= kPopoverArrowDirectionAny;
    if (!permitted) permitted = kPopoverArrowDirectionAny;
    content.width = std::max(0.0, content.width);
    content.height = std::max(0.0, content.height);
    // The margin keeps the popover off the area's edges.
    const Rect inner = area.insetBy(kMargin, kMargin);
    const unsigned order[] = {kPopoverArrowDirectionUp, kPopoverArrowDirectionDown, kPopoverArrowDirectionLeft,
                              kPopoverArrowDirectionRight};
    // Room along the arrow's axis and across it, for the whole popover.
    auto room = [&](unsigned d) {
        switch (d) {
            // An Up arrow puts the popover below the anchor, so the room runs from the anchor's
            // bottom to the inner bottom. Down uses the room above, Left the room to the right,
            // and Right the room to the left.
            case kPopoverArrowDirectionUp: return Size(inner.size.width, inner.maxY() - anchor.maxY());
            case kPopoverArrowDirectionDown: return Size(inner.size.width, anchor.minY() - inner.minY());
            case kPopoverArrowDirectionLeft: return Size(inner.maxX() - anchor.maxX(), inner.size.height);
            default: return Size(anchor.minX() - inner.minX(), inner.size.height);
        }
    };
    auto needed = [&](unsigned d) {
        // Both directions add the border on each side, and the arrow length along the arrow's
        // axis.
        return vertical(d) ? Size(content.width + 2 * kBorder, content.height + 2 * kBorder + kArrowLength)
                           : Size(content.width + 2 * kBorder + kArrowLength, content.height + 2 * kBorder);
    };
    unsigned chosen = 0;
    // The first permitted direction in the order up, down, left, right where the whole popover
    // fits is taken.
    for (unsigned d : order) {
        if (!(permitted & d)) continue;
        Size r = room(d), n = needed(d);
        if (n.width <= r.width && n.height <= r.height) {
            chosen = d;
            break;
        }
    }
    // When nothing fits, the permitted direction with the largest room wins, with negative sides
    // counting as 0 and ties keeping the earlier direction. The content then shrinks by the
    // shortfall: room 300x150 against a need of 320x200 takes 20 off the width and 50 off the
    // height.
    if (!chosen) {
        double best = -1;
        for (unsigned d : order) {
            if (!(permitted & d)) continue;
            Size r = room(d);
            double area = std::max(0.0, r.width) * std::max(0.0, r.height);
            if (area > best) best = area, chosen = d;
        }
        // Shrink the content to the room there is.
        Size r = room(chosen), n = needed(chosen);
        content.width = std::max(0.0, content.width - std::max(0.0, n.width - r.width));
        content.height = std::max(0.0, content.height - std::max(0.0, n.height - r.height));
    }

    PopoverPlacement out;
    out.arrowDirection = chosen;
    const Size size = needed(chosen);
    auto along = [](double tip, double length, double lo, double hi) {
        // The popover is centred on the tip, then clamped to start within [lo, hi - length]. When
        // it is longer than the range it is pinned at lo. For example, tip 50, length 200 and lo
        // 10 give -50, which clamps to 10.
        return std::round(std::clamp(tip - length / 2, lo, std::max(lo, hi - length)));
    };
    Point origin;
    if (vertical(chosen)) {
        const double tip = anchor.midX();
        origin.x = along(tip, size.width, inner.minX(), inner.maxX());
        // With an Up arrow the top sits on the anchor's bottom; with Down the bottom sits on the
        // anchor's top.
        origin.y = chosen == kPopoverArrowDirectionUp ? anchor.maxY() : anchor.minY() - size.height;
        // The offset is measured from the panel's edge and kept clear of the rounded corners. When
        // the panel is too short for that range, the lower bound wins.
        out.arrowOffset = std::clamp(tip - origin.x, kCornerRadius + kArrowHalfBase,
                                     std::max(kCornerRadius + kArrowHalfBase, size.width - kCornerRadius - kArrowHalfBase));
        // The content is inset by the border, and also by the arrow length when the arrow is on
        // that side.
        out.contentFrame = Rect(kBorder, kBorder + (chosen == kPopoverArrowDirectionUp ? kArrowLength : 0),
                                content.width, content.height);
    } else {
        const double tip = anchor.midY();
        origin.y = along(tip, size.height, inner.minY(), inner.maxY());
        origin.x = chosen == kPopoverArrowDirectionLeft ? anchor.maxX() : anchor.minX() - size.width;
        out.arrowOffset = std::clamp(tip - origin.y, kCornerRadius + kArrowHalfBase,
                                     std::max(kCornerRadius + kArrowHalfBase, size.height - kCornerRadius - kArrowHalfBase));
        out.contentFrame = Rect(kBorder + (chosen == kPopoverArrowDirectionLeft ? kArrowLength : 0), kBorder,
                                content.width, content.height);
    }
    out.frame = Rect(origin, size);
    return out;
}

// ---- the controller ----

PopoverController::PopoverController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {}

PopoverController::~PopoverController() = default;

void PopoverController::setContentViewController(std::shared_ptr<ViewController> content, bool animated) {
    // Setting the same controller again, or null when there is none, does nothing.
    if (content == content_) return;
    // The old content's view is removed, with its disappearance transition, only while the popover
    // is shown.
    if (visible_ && content_ && content_->isViewLoaded()) {
        content_->beginAppearanceTransition(false, false);
        content_->view()->removeFromSuperview();
        content_->endAppearanceTransition();
    }
    content_ = std::move(content);
    if (visible_) {
        if (content_) {
            content_->beginAppearanceTransition(true, false);
            container_->addSubview(content_->view());
            content_->endAppearanceTransition();
        }
        layout(animated);
    }
}

Size PopoverController::popoverContentSize() const {
    // An explicitly set size wins over the content's own preference. Without content the size is
    // zero.
    if (contentSize_) return *contentSize_;
    return content_ ? content_->contentSizeForViewInPopover() : Size();
}

void PopoverController::setPopoverContentSize(Size size, bool animated) {
    contentSize_ = size;
    if (visible_) layout(animated);
}

std::vector<std::shared_ptr<View>> PopoverController::passthroughViews() const {
    std::vector<std::shared_ptr<View>> out;
    for (const auto& w : passthrough_)
        if (auto v = w.lock()) out.push_back(v);
    return out;
}

void PopoverController::setPassthroughViews(const std::vector<std::shared_ptr<View>>& views) {
    // The views are kept weak. The catcher gets a copy plus the enclosing bar, so the bar stays
    // touchable while the popover is open.
    passthrough_.assign(views.begin(), views.end());
    if (auto c = std::dynamic_pointer_cast<Catcher>(catcher_)) {
        c->passthrough = passthrough_;
        c->passthrough.push_back(bar_);
    }
}

// The result is null whenever the popover is not visible, including during the fade-out.
View* PopoverController::popoverView() const { return visible_ ? panel_.get() : nullptr; }

void PopoverController::presentPopoverFromRect(const Rect& rect, View* view, unsigned permitted, bool animated) {
    present(rect, view, permitted, animated, nullptr);
}

void PopoverController::presentPopoverFromBarButtonItem(BarButtonItem& item, unsigned permitted, bool animated) {
    View* v = item.view();
    if (!v) {
        fnd::logLine("A popover cannot be presented from a bar button item that is not on screen.");
        return;
    }
    // The anchor is the item view's whole bounds, and its enclosing bar becomes a passthrough
    // view.
    present(v->bounds(), v, permitted, animated, enclosingBar(v));
}

void PopoverController::present(const Rect& rect, View* view, unsigned permitted, bool animated, View* bar) {
    if (Device::currentDevice().userInterfaceIdiom() != UserInterfaceIdiom::Pad) {
        fnd::logLine("Popovers are only shown on a tablet.");
        return;
    }
    Window* window = view ? view->window() : nullptr;
    // weak_from_this gives an empty pointer when no shared_ptr owns the controller.
    auto self = weak_from_this().lock();
    if (!window || !self) {
        fnd::logLine(!self ? "A popover controller that is not a shared object cannot be presented."
                           : "A popover cannot be presented from a view that is in no window.");
        return;
    }
    // A previous presentation, shown or still fading out, is removed at once. The increment that
    // follows makes its pending completions do nothing.
    if (catcher_) tearDown();  // visible, or still fading out
    ++presentation_;
    anchorView_ = view->weak_from_this();
    anchorRect_ = rect;
    permitted_ = permitted;
    // bar_ is set before setPassthroughViews runs, so the catcher receives it.
    bar_ = bar ? bar->weak_from_this() : std::weak_ptr<View>();

    auto catcher = std::make_shared<Catcher>();
    catcher->setBackgroundColor(std::nullopt);
    catcher->setOpaque(false);
    catcher->owner = self;
    catcher_ = catcher;
    panel_ = std::make_shared<Panel>();
    container_ = std::make_shared<View>();
    container_->setClipsToBounds(true);
    container_->layer().setCornerRadius(4);
    container_->setBackgroundColor(gfx::Color::whiteColor());
    catcher_->addSubview(panel_);
    panel_->addSubview(container_);
    window->addSubview(catcher_);
    // Following sizes and turns the catcher to the application frame now, and again on every
    // status-bar rotation.
    followInterfaceOrientation(catcher_, OrientedArea::ApplicationFrame);
    // The stored passthrough views are handed to the catcher, which did not exist until now.
    setPassthroughViews(passthroughViews());
    visible_ = true;
    shownPopovers().push_back(self);
    if (content_) {
        content_->beginAppearanceTransition(true, animated);
        auto v = content_->view();
        v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        container_->addSubview(v);
    }
    // The panel is placed without animation; only the catcher's alpha fades in.
    layout(false);
    if (animated) {
        catcher_->setAlpha(0);
        std::weak_ptr<PopoverController> weak = self;
        std::uint64_t n = presentation_;
        // The appearance transition ends only if this same presentation is still shown and still
        // has content.
        View::animate(kFadeDuration, [c = catcher_] { c->setAlpha(1); }, [weak, n](bool) {
            auto s = weak.lock();
            if (s && s->visible_ && s->presentation_ == n && s->content_) s->content_->endAppearanceTransition();
        });
    } else if (content_) {
        content_->endAppearanceTransition();
    }
}

void PopoverController::layout(bool animated) {
    auto anchor = anchorView_.lock();
    if (!catcher_ || !anchor) return;
    // The catcher is laid out first so its bounds are current before they serve as the placement
    // area.
    catcher_->layoutIfNeeded();
    // The anchor rectangle is converted into the catcher's coordinates, the space in which
    // placement works.
    const Rect r = anchor->convertRectTo(anchorRect_, catcher_.get());
    placement_ = placement(popoverContentSize(), r, catcher_->bounds(), permitted_);
    // panel_ is always a Panel made in present, so the cast holds.
    static_cast<Panel&>(*panel_).placement = placement_;
    panel_->setNeedsDisplay();
    auto apply = [this] {
        panel_->setFrame(placement_.frame);
        container_->setFrame(placement_.contentFrame);
        // The content fills the container whatever size it came with.
        if (content_ && content_->isViewLoaded() && content_->viewIfLoaded()->superview() == container_.get())
            content_->view()->setFrame(container_->bounds());
    };
    if (animated)
        View::animate(kFadeDuration, apply);
    else
        apply();
}

void PopoverController::tearDown() {
    visible_ = false;
    // The content view is removed only while it is still in this popover's container.
    if (content_ && content_->isViewLoaded() && container_ && content_->viewIfLoaded()->superview() == container_.get())
        content_->view()->removeFromSuperview();
    if (catcher_) {
        // The catcher stops following before it leaves the window.
        stopFollowingInterfaceOrientation(catcher_.get());
        catcher_->removeFromSuperview();
    }
    catcher_.reset();
    panel_.reset();
    container_.reset();
    auto& list = shownPopovers();
    // Dropping this entry can release the last strong reference, so callers that continue
    // afterwards hold their own.
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; }), list.end());
}

void PopoverController::dismissPopoverAnimated(bool animated) { close(animated, false); }

void PopoverController::close(bool animated, bool tellDelegate) {
    if (!visible_) return;
    // keep holds the controller alive because tearDown drops the shown list's reference.
    auto keep = shared_from_this();
    if (content_) content_->beginAppearanceTransition(false, animated);
    auto finish = [keep, tellDelegate] {
        keep->tearDown();
        if (keep->content_) keep->content_->endAppearanceTransition();
        if (tellDelegate && keep->delegate_) keep->delegate_->popoverControllerDidDismissPopover(*keep);
    };
    if (!animated) {
        finish();
        return;
    }
    // Invisible to callers at once; the views go when the fade has ended.
    visible_ = false;
    // With interaction off, the catcher's hit test returns null, so touches reach the views
    // beneath during the fade.
    catcher_->setUserInteractionEnabled(false);
    std::uint64_t n = presentation_;
    View::animate(kFadeDuration, [c = catcher_] { c->setAlpha(0); }, [keep, n, finish](bool) {
        // A newer presentation has already torn down these views, so finish is skipped.
        if (keep->presentation_ == n) finish();  // else presented again meanwhile
    });
}

void PopoverController::touchedOutside() {
    if (!visible_) return;
    // keep holds the controller alive in case the delegate callback releases it.
    auto keep = shared_from_this();
    // The delegate may veto. Without a delegate, a touch outside always dismisses.
    if (delegate_ && !delegate_->popoverControllerShouldDismissPopover(*this)) return;
    // Unlike dismissPopoverAnimated, this path tells the delegate once the popover is dismissed.
    close(true, true);
}

std::vector<std::shared_ptr<PopoverController>> PopoverController::visiblePopovers() { return shownPopovers(); }

void PopoverController::dismissAll() {
    // The list is copied because tearDown erases from it. This path makes no appearance
    // transitions and no delegate calls.
    auto list = shownPopovers();
    for (auto& p : list) p->tearDown();
    shownPopovers().clear();
}

}  // namespace ui
