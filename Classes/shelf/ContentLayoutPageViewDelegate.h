#pragma once

namespace korvane {

class ContentLayoutPageView;

// Told when a shelf page has placed its cells or all of them have their images. Not owned.
class ContentLayoutPageViewDelegate {
public:
    virtual ~ContentLayoutPageViewDelegate() = default;
    virtual void contentLayoutPageViewDidLoad(ContentLayoutPageView& page) { (void)page; }
};

}  // namespace korvane
