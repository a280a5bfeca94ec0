#pragma once

namespace korvane {

class BookViewController;

// Told by the reading screen when it closes.
class BookViewDelegate {
public:
    virtual ~BookViewDelegate() = default;
    virtual void bookViewDelegateWillClose(BookViewController& controller) { (void)controller; }
};

}  // namespace korvane
