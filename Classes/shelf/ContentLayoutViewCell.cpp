#include "shelf/ContentLayoutViewCell.h"

#include "ui/Touch.h"

namespace korvane {

ContentLayoutViewCell::ContentLayoutViewCell(const gfx::Rect& frame) : ui::View(frame) {
    setUserInteractionEnabled(true);
}

ContentLayoutViewCell::~ContentLayoutViewCell() { imageDelegate_ = nullptr; }

void ContentLayoutViewCell::loadImage() { handleDidLoad(); }

// Touches stop here: a cell is a button of its own, and the page below has nothing to do with them.
void ContentLayoutViewCell::touchesBegan(const ui::TouchSet&, ui::Event*) {}
void ContentLayoutViewCell::touchesMoved(const ui::TouchSet&, ui::Event*) {}
void ContentLayoutViewCell::touchesCancelled(const ui::TouchSet&, ui::Event*) {}

void ContentLayoutViewCell::touchesEnded(const ui::TouchSet& touches, ui::Event*) {
    const ui::Touch* touch = touches.empty() ? nullptr : touches.front().get();
    tapLocation_ = touch ? touch->locationInView(this) : gfx::Point();
    // A finger that travelled further than a tap may is no tap, also where the shelf could not
    // scroll that way (a vertical drag on the sideways shelf).
    if (touch && touch->tapCount() == 0) return;
    handleSingleTap();
}

void ContentLayoutViewCell::handleSingleTap() {
    if (delegate_) delegate_->contentLayoutViewCellGotSingleTapAtPoint(*this, tapLocation_);
}

void ContentLayoutViewCell::handleDidLoad() {
    if (imageDelegate_) imageDelegate_->contentLayoutViewCellDidLoadImage(*this);
}

}  // namespace korvane
