/*
 * Keeps a stack of navigation items and rebuilds the bar's left, right and title subviews from the
 * top item whenever the stack, an item on it, the style or the tint changes. Each item on the
 * stack holds a raw pointer back to the bar. Push and setItems set that pointer, and pop,
 * replacement and the bar's destructor clear it, so that an item's setters rebuild only the bar it
 * is on. updateItemViews drops the old views and makes new ones, and layoutSubviews then puts the
 * items at the edges and the title in the room between them. A delegate may refuse pushes and
 * pops.
 */
#include "ui/NavigationBar.h"

#include <algorithm>

#include "fnd/Localization.h"
#include "ui/Button.h"
#include "ui/Label.h"

namespace ui {

using gfx::Rect;

// ---- items ----

void NavigationItem::changed() {
    // Any item on the stack triggers a rebuild, not just the top one, because a title change on
    // the item below alters the back button; a detached item only stores the value.
    if (bar_) bar_->updateItemViews();
}

void NavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    titleView_ = std::move(view);
    changed();
}

void NavigationItem::setTitleLineBreakMode(gfx::LineBreakMode mode) {
    titleLineBreakMode_ = mode;
    changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    backItem_ = std::move(item);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    left_ = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    right_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBack_ = hides;
    changed();
}

// ---- the bar ----

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    // A default (empty) frame becomes at least 320 wide and kHeight tall at the same origin, e.g.
    // Rect() gives 320 x 44.
    if (frame.isEmpty()) setFrame(Rect(frame.origin, gfx::Size(std::max(frame.size.width, 320.0), kHeight)));
    setAutoresizingMask(kAutoresizingFlexibleWidth);
}

NavigationBar::~NavigationBar() {
    // Clears each item's pointer back to this bar so items that outlive it no longer call into it
    // from changed().
    for (auto& item : items_) detachItem(*item);
}

void NavigationBar::detachItem(NavigationItem& item) {
    // Checked so an item that has since been put on another bar keeps that link.
    if (item.bar_ == this) item.bar_ = nullptr;
}

void NavigationBar::setBarStyle(BarStyle style) {
    barStyle_ = style;
    updateItemViews();
    setNeedsDisplay();
}

void NavigationBar::setTintColor(std::optional<gfx::Color> tint) {
    tint_ = tint;
    updateItemViews();
    setNeedsDisplay();
}

void NavigationBar::setTranslucent(bool t) {
    translucent_ = t;
    setNeedsDisplay();
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    // Old items are detached before the list is cleared, so one that is dropped stops rebuilding
    // this bar; items kept in the new list are linked again below. Nulls are skipped, duplicates
    // are not.
    for (auto& item : items_) detachItem(*item);
    items_.clear();
    for (auto& item : items)
        if (item) items_.push_back(item);
    for (auto& item : items_) item->bar_ = this;
    updateItemViews();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool) {
    // Null items and items already on the stack are ignored, so a push never adds an item twice.
    if (!item || std::find(items_.begin(), items_.end(), item) != items_.end()) return;
    // A refusal changes nothing and sends no didPush.
    if (delegate_ && !delegate_->navigationBarShouldPushItem(*this, *item)) return;
    items_.push_back(item);
    item->bar_ = this;
    updateItemViews();
    if (delegate_) delegate_->navigationBarDidPushItem(*this, *item);
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool) {
    // An empty stack returns null without asking the delegate.
    if (items_.empty()) return nullptr;
    std::shared_ptr<NavigationItem> top = items_.back();
    if (delegate_ && !delegate_->navigationBarShouldPopItem(*this, *top)) return nullptr;
    // The delegate may have popped it itself.
    auto it = std::find(items_.begin(), items_.end(), top);
    // That nested pop already erased, detached and reported the item, so it is returned without
    // doing so again.
    if (it == items_.end()) return top;
    items_.erase(it);
    detachItem(*top);
    updateItemViews();
    if (delegate_) delegate_->navigationBarDidPopItem(*this, *top);
    return top;
}

// Non-null only while the left view is the generated back button; a top item with its own left
// item gives null, and so does a back view that is not a Button.
Button* NavigationBar::backButton() const { return back_ && left_ == back_ ? back_.get() : nullptr; }

std::string NavigationBar::backButtonTitle() const { return backButton() ? backButton()->currentTitle() : ""; }

std::string NavigationBar::titleText() const {
    // Empty whenever the top item supplies its own title view, even if that view is a Label.
    auto* label = dynamic_cast<Label*>(title_.get());
    NavigationItem* top = topItem();
    return label && top && !top->titleView() ? label->text() : "";
}

void NavigationBar::updateItemViews() {
    // Only views still inside this bar are removed, so a caller's title view that was moved
    // elsewhere stays where it is.
    for (auto* v : {&left_, &right_, &title_})
        if (*v && (*v)->superview() == this) (*v)->removeFromSuperview();
    left_.reset();
    right_.reset();
    title_.reset();
    back_.reset();
    // backItemShown_ keeps the generated back item alive while its button is shown.
    backItemShown_.reset();
    NavigationItem* top = topItem();
    if (!top) {
        setNeedsLayout();
        return;
    }
    // Handlers capture a weak pointer so that items (which the bar holds) do not keep the bar
    // alive, and a handler that fires after the bar is gone does nothing.
    std::weak_ptr<View> weakSelf = weak_from_this();
    auto refresh = [weakSelf] {
        if (auto self = weakSelf.lock()) static_cast<NavigationBar&>(*self).updateItemViews();
    };
    if (top->leftBarButtonItem()) {
        // Replaces the item's change handler, so a later edit to the item rebuilds this bar.
        top->leftBarButtonItem()->setChangeHandler(refresh);
        left_ = top->leftBarButtonItem()->makeView(barStyle_, tint_, false);
    } else if (NavigationItem* below = backItem(); below && !top->hidesBackButton()) {
        // E.g. an item below titled "Inbox" with no back item gives "Inbox"; an empty result falls
        // back to the localized "Back".
        std::string title = below->backBarButtonItem() ? below->backBarButtonItem()->title() : below->title();
        if (title.empty()) title = fnd::L("Back");
        // Tapping goes through popNavigationItem, so the delegate is asked before the pop.
        backItemShown_ = BarButtonItem::withTitle(title, BarButtonItemStyle::Bordered, [weakSelf](BarButtonItem&) {
            if (auto self = weakSelf.lock()) static_cast<NavigationBar&>(*self).popNavigationItem(true);
        });
        // Only the tint of the item below's back item is carried over; its action is not used.
        if (below->backBarButtonItem()) backItemShown_->setTintColor(below->backBarButtonItem()->tintColor());
        left_ = backItemShown_->makeView(barStyle_, tint_, false);
        back_ = std::dynamic_pointer_cast<Button>(left_);
    }
    if (top->rightBarButtonItem()) {
        top->rightBarButtonItem()->setChangeHandler(refresh);
        right_ = top->rightBarButtonItem()->makeView(barStyle_, tint_, false);
    }
    // A caller's title view is shown as it is; the title text and the line-break mode are then not
    // used.
    if (top->titleView()) {
        title_ = top->titleView();
    } else {
        auto label = std::make_shared<Label>();
        label->setBackgroundColor(std::nullopt);
        label->setOpaque(false);
        label->setFont(gfx::Font::boldSystemFont(20));
        label->setTextColor(gfx::Color::whiteColor());
        label->setShadowColor(gfx::Color::white(0, 0.5));
        label->setShadowOffset(gfx::Size(0, -1));
        label->setTextAlignment(gfx::TextAlignment::Center);
        label->setLineBreakMode(top->titleLineBreakMode());
        label->setText(top->title());
        title_ = label;
    }
    // Added in the order left, right, title, so the title lies above the items if they overlap.
    for (auto* v : {&left_, &right_, &title_})
        if (*v) addSubview(*v);
    setNeedsLayout();
}

gfx::Size NavigationBar::sizeThatFits(const gfx::Size& size) const { return gfx::Size(size.width, kHeight); }

void NavigationBar::layoutSubviews() {
    Rect b = bounds();
    const double margin = 5, gap = 8;
    // With no items, the title's room spans the bounds less the 5-point margin on each side.
    double leftEnd = b.minX() + margin, rightStart = b.maxX() - margin;
    auto centreY = [&](View& v) { return b.midY() - v.frame().size.height / 2; };
    if (left_) {
        Rect f = left_->frame();
        // Items keep their own size and are only moved: to the edge margin, centred vertically.
        left_->setFrame(Rect(b.minX() + margin, centreY(*left_), f.size.width, f.size.height));
        leftEnd = left_->frame().maxX() + gap;
    }
    if (right_) {
        Rect f = right_->frame();
        right_->setFrame(Rect(b.maxX() - margin - f.size.width, centreY(*right_), f.size.width, f.size.height));
        rightStart = right_->frame().minX() - gap;
    }
    if (title_) {
        // Clamped at 0 when the items overlap.
        double room = std::max(0.0, rightStart - leftEnd);
        double w = title_->frame().size.width, h = title_->frame().size.height;
        if (auto* label = dynamic_cast<Label*>(title_.get())) {
            // A label is sized to its one-line text, with a height of the text plus 4 capped at
            // the bar's height; any other view keeps its frame size.
            gfx::Size s = gfx::measureLine(label->text(), label->font(), 0);
            w = s.width;
            h = std::min(b.size.height, s.height + 4);
        }
        w = std::min(w, room);
        // Centred on the bar when the items leave room for that, else in the room there is.
        double x = std::clamp(b.midX() - w / 2, leftEnd, std::max(leftEnd, rightStart - w));
        title_->setFrame(Rect(x, b.midY() - h / 2, w, h));
    }
}

void NavigationBar::drawRect(gfx::Context& c, const Rect&) {
    Rect b = bounds();
    // Without a tint, the default style uses a slate blue and other styles a near-black.
    gfx::Color tint = tint_.value_or(barStyle_ == BarStyle::Default ? gfx::Color(0.43, 0.53, 0.64)
                                                                    : gfx::Color(0.1, 0.1, 0.1));
    double alpha = isTranslucent() ? 0.75 : 1;
    auto mix = [&](double k) {
        // Scales each channel by k and caps it at 1, so the gradient runs from 1.3x at the top
        // through 1.0 to 0.9x at the bottom.
        return gfx::Color(std::min(1.0, tint.red * k), std::min(1.0, tint.green * k), std::min(1.0, tint.blue * k),
                          alpha);
    };
    // The clip is undone before the bottom line is drawn.
    c.save();
    c.clipToRect(b);
    c.drawLinearGradient(gfx::Gradient::make({mix(1.3), mix(1.0), mix(0.9)}), gfx::Point(0, b.minY()),
                         gfx::Point(0, b.maxY()));
    c.restore();
    c.setFillColor(gfx::Color::white(0, 0.5 * alpha));
    // A 1-point black line along the bottom edge, at half the bar's alpha.
    c.fillRect(Rect(b.minX(), b.maxY() - 1, b.size.width, 1));
}

}  // namespace ui
