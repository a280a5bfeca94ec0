#pragma once
#include <memory>
#include <string>

#include "gfx/Image.h"

namespace korvane {

class ContentLayoutView;
class ContentLayoutViewCell;

// Supplies the items of a paged cover view. Main thread; not owned by the view.
class ContentLayoutViewDelegate {
public:
    virtual ~ContentLayoutViewDelegate() = default;
    // The number of items.
    virtual int contentLayoutViewNumberOfCells(ContentLayoutView& view) = 0;
    // A new cell for the item of that index, standing on that page; null leaves the slot empty.
    virtual std::shared_ptr<ContentLayoutViewCell> contentLayoutViewCellAtIndex(ContentLayoutView& view, int index,
                                                                                int pageIndex) = 0;
    // Part of the protocol; the view never asks.
    virtual std::shared_ptr<ContentLayoutViewCell> contentLayoutViewCellAtName(ContentLayoutView& view,
                                                                               const std::string& name) {
        (void)view, (void)name;
        return nullptr;
    }
    // A page has placed its cells, or all its cells have their images.
    virtual void contentLayoutViewDidLoadPage(ContentLayoutView& view, int page) { (void)view, (void)page; }
    // Part of the protocol; the view never asks.
    virtual gfx::ImagePtr contentLayoutViewBackgroundImage(ContentLayoutView& view) {
        (void)view;
        return nullptr;
    }
};

}  // namespace korvane
