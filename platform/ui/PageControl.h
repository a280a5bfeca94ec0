#pragma once
#include "ui/Control.h"

namespace ui {

// A row of dots, one per page, the current one bright, centred in the bounds. A tap comes up
// left of the current dot's centre goes back a page, right of it forward (within the pages),
// and sends value-changed when the page changed. Setting the page in code sends nothing. With
// hidesForSinglePage it neither draws nor takes touches while there is at most one page. Main
// thread only.
class PageControl : public Control {
public:
    static constexpr double kDot = 7;
    static constexpr double kDotSpacing = 9;
    static constexpr double kHeight = 36;

    explicit PageControl(const gfx::Rect& frame = gfx::Rect());

    int numberOfPages() const { return pages_; }
    // Negative counts as 0; the current page follows into the range.
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    // Clamped to the pages.
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool h);

    // The size the dots of that many pages take.
    static gfx::Size sizeForNumberOfPages(int pages);
    // A dot's rectangle in the bounds; empty for a page out of range.
    gfx::Rect dotRect(int page) const;

    gfx::Size sizeThatFits(const gfx::Size& size) const override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    View* hitTest(const gfx::Point& point, Event* event) override;
    void endTracking(const Touch* touch, Event* event) override;

private:
    bool showsNothing() const { return hidesForSinglePage_ && pages_ <= 1; }

    int pages_ = 0;
    int current_ = 0;
    bool hidesForSinglePage_ = false;
};

}  // namespace ui
