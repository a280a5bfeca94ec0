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
    tapLocation_ = touches.empty() || !touches.front() ? gfx::Point() : touches.front()->locationInView(this);
    handleSingleTap();
}

void ContentLayoutViewCell::handleSingleTap() {
    if (delegate_) delegate_->contentLayoutViewCellGotSingleTapAtPoint(*this, tapLocation_);
}

void ContentLayoutViewCell::handleDidLoad() {
    if (imageDelegate_) imageDelegate_->contentLayoutViewCellDidLoadImage(*this);
}

}  // namespace korvane
