#pragma once
#include "reader/PageMenuPanel.h"

namespace korvane {

class LastPageMenu;

// What the last-page panel offers; the reading screen answers. Operations the receiver leaves
// alone do nothing.
class LastPageMenuDelegate {
public:
    virtual ~LastPageMenuDelegate() = default;
    virtual void lastPageMenuOpenNext(LastPageMenu& menu) { (void)menu; }
    virtual void lastPageMenuJumpToFirstPage(LastPageMenu& menu) { (void)menu; }
    virtual void lastPageMenuBackToBookshelf(LastPageMenu& menu) { (void)menu; }
    virtual void lastPageMenuCancel(LastPageMenu& menu) { (void)menu; }
};

// The panel shown when the reader turns past the last page: "Reached the Last Page" with the
// next file, the first page and the library. A touch on the dimmed overlay outside the panel's
// buttons cancels. The panel never removes itself: the reading screen adds it to its view,
// shows it and closes it. Main thread only.
class LastPageMenu : public PageMenuPopup {
public:
    explicit LastPageMenu(LastPageMenuDelegate* delegate);

    LastPageMenuDelegate* delegate() const { return delegate_; }
    void setDelegate(LastPageMenuDelegate* delegate) { delegate_ = delegate; }  // not owned

    void onOpenNext();
    void onJumpToFirstPage();
    void onBackToBookshelf();
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;

private:
    LastPageMenuDelegate* delegate_ = nullptr;
};

}  // namespace korvane
