/*
 * Builds a row with a title and, at the right, a segmented control of image segments. setupCell
 * creates the control and routes its value changes to segmentAction. setUIValues rebuilds the
 * segments from the specifier's "Titles" entry, each loaded as an image by name, and selects the
 * stored index. adjustSize then places the control and the title with segmentRowLayout, and
 * segmentAction writes the selected index back through the specifier. setupCell must run first,
 * because the other methods dereference segment_ without a check.
 */
#include "settings/PrefPanelKVSegmentSpecifierCell.h"

#include <cmath>

#include "core/PathUtils.h"
#include "ui/Label.h"
#include "ui/SegmentedControl.h"

namespace korvane {

// Example: content 320 by 44 with 3 segments gives w = 132 and a control at x = round(320 - 141) =
// 179, y = round(12 * 0.5) = 6, size 132 by 32; a title at x 10 gets width 320 - (10 + 27 + 132) =
// 151.
SegmentRowLayout segmentRowLayout(gfx::Size content, int numberOfSegments, const gfx::Rect& title) {
    using Cell = PrefPanelKVSegmentSpecifierCell;
    const double w = Cell::kSegmentWidth * numberOfSegments;
    SegmentRowLayout layout;
    layout.control = gfx::Rect(std::round(content.width - (w + Cell::kMargin)),
                               std::round((content.height - Cell::kControlHeight) * 0.5), w, Cell::kControlHeight);
    layout.title = gfx::Rect(title.origin.x, title.origin.y,
                             content.width - (title.origin.x + Cell::kMargin * 3 + w), title.size.height);
    return layout;
}

// The registered target is a lambda that captures this, so it is removed before the control is
// dropped; otherwise a later event would call into a destroyed cell.
PrefPanelKVSegmentSpecifierCell::~PrefPanelKVSegmentSpecifierCell() {
    if (segment_) {
        segment_->removeTarget(this);
        segment_->removeFromSuperview();
        segment_.reset();
    }
}

void PrefPanelKVSegmentSpecifierCell::setupCell() {
    PrefPanelTableCell::setupCell();
    segment_ = std::make_shared<ui::SegmentedControl>();
    // This frame is only a starting point that adjustSize replaces; the flexible left margin keeps
    // the control at the right edge when the content view widens.
    segment_->setFrame(bounds());
    segment_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);
    segment_->addTarget(
        this, [this](ui::Control&, ui::Event*) { segmentAction(); }, ui::kControlEventValueChanged);
    segment_->setSegmentedControlStyle(ui::SegmentedControlStyle::Plain);
    contentView().addSubview(segment_);
}

void PrefPanelKVSegmentSpecifierCell::setUIValues() {
    PrefPanelTableCell::setUIValues();
    setTitle();
    const fnd::Value* titles = entry("Titles");
    // The segments and the selection are replaced only when "Titles" is an array; otherwise
    // whatever the owner put into the control stays.
    if (titles && titles->array()) {
        segment_->removeAllSegments();
        int index = 0;
        for (const fnd::Value& name : *titles->array())
            segment_->insertSegmentWithImage(loadImageNamed(name.toString().value_or("")), index++);
        std::optional<fnd::Value> value = setting()->getValue();
        // With no stored value, no segment is selected; -1 is the fallback passed to toInteger.
        segment_->setSelectedSegmentIndex(value ? int(value->toInteger(-1)) : ui::kSegmentedControlNoSegment);
    }
    // Runs even without "Titles", so segments filled by an owner are laid out as well.
    adjustSize(0);
}

void PrefPanelKVSegmentSpecifierCell::adjustSize(double) {
    const int n = segment_->numberOfSegments();
    SegmentRowLayout layout = segmentRowLayout(contentView().bounds().size, n, titleLabel()->frame());
    segment_->setFrame(layout.control);
    // Every segment is forced to kSegmentWidth, so together they match the control width that
    // segmentRowLayout computed.
    for (int i = 0; i < n; ++i) segment_->setWidth(kSegmentWidth, i);
    titleLabel()->setFrame(layout.title);
    titleLabel()->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleRightMargin);
}

void PrefPanelKVSegmentSpecifierCell::segmentAction() {
    // Without a specifier nothing is stored; otherwise the index is stored as a number.
    if (setting()) setting()->setValue(fnd::Value(segment_->selectedSegmentIndex()));
}

}  // namespace korvane
