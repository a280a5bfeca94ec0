#pragma once

namespace korvane {

class RecentBooksViewController;
class RecentProperty;

// Told of the entry chosen in the history. The receiver closes the history itself (the modal
// screen on a phone, the popover on a tablet) and then opens the entry.
class RecentBooksViewDelegate {
public:
    virtual ~RecentBooksViewDelegate() = default;
    virtual void recentBooksViewControllerOnSelectContent(RecentBooksViewController& controller,
                                                          const RecentProperty& entry) {
        (void)controller, (void)entry;
    }
};

}  // namespace korvane
