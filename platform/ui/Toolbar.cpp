/*
 * Builds and lays out a horizontal bar of button items. setItems keeps the non-null items and
 * rebuild makes one view per item (or none) in views_, index for index with items_, also giving
 * each item a change handler that rebuilds again. layoutSubviews puts the views left to right, 6
 * points from each edge and 10 points apart, sharing the remaining width equally among flexible
 * spaces. drawRect paints a vertical gradient from the tint with a light line along the top; style
 * and tint changes rebuild because item views are made with them.
 */
#include "ui/Toolbar.h"

#include <algorithm>

namespace ui {

using gfx::Rect;

Toolbar::Toolbar(const Rect& frame) : View(frame) {
    // A frame without area gets a default size: at least 320 wide and kHeight tall.
    if (frame.isEmpty()) setFrame(Rect(frame.origin, gfx::Size(std::max(frame.size.width, 320.0), kHeight)));
    setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    items_.clear();
    for (auto& item : items)
        if (item) items_.push_back(item);
    rebuild();
}

void Toolbar::setBarStyle(BarStyle style) {
    barStyle_ = style;
    rebuild();
    setNeedsDisplay();
}

void Toolbar::setTintColor(std::optional<gfx::Color> tint) {
    tint_ = tint;
    rebuild();
    setNeedsDisplay();
}

void Toolbar::setTranslucent(bool t) {
    translucent_ = t;
    setNeedsDisplay();
}

void Toolbar::rebuild() {
    for (auto& v : views_)
        if (v && v->superview() == this) v->removeFromSuperview();
    views_.clear();
    // The handler holds the toolbar weakly, so items do not keep it alive; each rebuild sets the
    // handler again.
    std::weak_ptr<View> weakSelf = weak_from_this();
    for (auto& item : items_) {
        item->setChangeHandler([weakSelf] {
            if (auto self = weakSelf.lock()) static_cast<Toolbar&>(*self).rebuild();
        });
        std::shared_ptr<View> v = item->makeView(barStyle_, tint_, true);
        if (v) addSubview(v);
        // Pushed even when null, so views_[i] always belongs to items_[i].
        views_.push_back(v);
    }
    setNeedsLayout();
}

View* Toolbar::viewForItem(const BarButtonItem* item) const {
    // Relies on views_ and items_ sharing indices.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return views_[i].get();
    return nullptr;
}

gfx::Size Toolbar::sizeThatFits(const gfx::Size& size) const { return gfx::Size(size.width, kHeight); }

// For width 320, items 50 and 60 around one flexible space: fixed 110, gaps 10, spare
// 320-12-110-10 = 188; items go at 6 and 6+50+188+10 = 254, ending at 314.
void Toolbar::layoutSubviews() {
    Rect b = bounds();
    const double edge = 6, gap = 10;
    double fixed = 0;
    int flexible = 0, placed = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->isFlexibleSpace()) {
            ++flexible;
            continue;
        }
        // An item without a view still takes its own width.
        fixed += views_[i] ? views_[i]->frame().size.width : items_[i]->width();
        ++placed;
    }
    // Gaps lie between neighbouring items that are not flexible spaces.
    double gaps = std::max(0, placed - 1) * gap;
    double spare = std::max(0.0, b.size.width - 2 * edge - fixed - gaps);
    double share = flexible ? spare / flexible : 0;
    double x = b.minX() + edge;
    bool first = true;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->isFlexibleSpace()) {
            x += share;
            continue;
        }
        if (!first) x += gap;
        first = false;
        double w = views_[i] ? views_[i]->frame().size.width : items_[i]->width();
        if (View* v = views_[i].get()) {
            double h = v->frame().size.height;
            // Centred vertically at its own height; only its position and width are set.
            v->setFrame(Rect(x, b.midY() - h / 2, w, h));
        }
        x += w;
    }
}

void Toolbar::drawRect(gfx::Context& c, const Rect&) {
    Rect b = bounds();
    // Without a tint, the default style uses a grey-blue and other styles a near-black.
    gfx::Color tint = tint_.value_or(barStyle_ == BarStyle::Default ? gfx::Color(0.43, 0.53, 0.64)
                                                                    : gfx::Color(0.1, 0.1, 0.1));
    // A translucent bar draws at 0.75 alpha.
    double alpha = isTranslucent() ? 0.75 : 1;
    auto mix = [&](double k) {
        return gfx::Color(std::min(1.0, tint.red * k), std::min(1.0, tint.green * k), std::min(1.0, tint.blue * k),
                          alpha);
    };
    c.save();
    c.clipToRect(b);
    // Lighter at the top (1.3 times the tint) to darker at the bottom (0.9), each channel capped
    // at 1.
    c.drawLinearGradient(gfx::Gradient::make({mix(1.3), mix(1.0), mix(0.9)}), gfx::Point(0, b.minY()),
                         gfx::Point(0, b.maxY()));
    c.restore();
    c.setFillColor(gfx::Color::white(0, 0.5 * alpha));
    // A half-strength white line along the top edge.
    c.fillRect(Rect(b.minX(), b.minY(), b.size.width, 1));
}

}  // namespace ui
