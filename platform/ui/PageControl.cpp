/*
 * Draws one dot per page and turns a tap into a step of one page. The setters keep the count at
 * zero or more and the current page inside it, then request a redraw. dotRect centres the row in
 * the bounds and serves both drawing and tap handling. When hidesForSinglePage applies,
 * showsNothing suppresses both drawing and hit testing.
 */
#include "ui/PageControl.h"

#include <algorithm>
#include <cmath>

#include "ui/Touch.h"

namespace ui {

using gfx::Rect;
using gfx::Size;

PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // With zero pages the current page becomes 0.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
    hidesForSinglePage_ = h;
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int pages) {
    pages = std::max(0, pages);
    // The width counts the dots plus the gaps between them. For 3 pages that is 3*7 + 2*9 = 39
    // wide by 36 high; 0 pages gives 0x36.
    return Size(pages > 0 ? pages * kDot + (pages - 1) * kDotSpacing : 0, kHeight);
}

Size PageControl::sizeThatFits(const Size&) const { return sizeForNumberOfPages(pages_); }

Rect PageControl::dotRect(int page) const {
    if (page < 0 || page >= pages_) return Rect();
    const Rect b = bounds();
    // The row starts at a whole point. With bounds 100 wide and 3 pages, 50 - 19.5 = 30.5 rounds
    // to 31, so dot 1 starts at 31 + 16 = 47.
    const double x0 = std::round(b.midX() - sizeForNumberOfPages(pages_).width / 2);
    return Rect(x0 + page * (kDot + kDotSpacing), std::round(b.midY() - kDot / 2), kDot, kDot);
}

void PageControl::drawRect(gfx::Context& c, const Rect&) {
    if (showsNothing()) return;
    for (int i = 0; i < pages_; ++i) {
        c.setFillColor(gfx::Color::white(1, i == current_ ? 1 : 0.35));
        c.fillEllipseInRect(dotRect(i));
    }
}

View* PageControl::hitTest(const gfx::Point& point, Event* event) {
    return showsNothing() ? nullptr : Control::hitTest(point, event);
}

void PageControl::endTracking(const Touch* touch, Event*) {
    if (!touch || !isTouchInside() || pages_ == 0) return;
    const double x = touch->locationInView(this).x;
    const double centre = dotRect(current_).midX();
    // The page moves one step toward the side of the tap, clamped to the range. A left tap on the
    // first page clamps back to the current page and sends nothing.
    int page = std::clamp(x < centre ? current_ - 1 : current_ + 1, 0, pages_ - 1);
    // A tap exactly on the current dot's centre keeps the page.
    if (x == centre) page = current_;
    if (page == current_) return;
    setCurrentPage(page);
    sendActionsForControlEvents(kControlEventValueChanged);
}

}  // namespace ui
