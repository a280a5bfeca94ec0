#pragma once
#include "reader/PageMenuPanel.h"

namespace korvane {

class FirstPageMenu;

// What the first-page panel offers; the reading screen answers. Operations the receiver leaves
// alone do nothing.
class FirstPageMenuDelegate {
public:
    virtual ~FirstPageMenuDelegate() = default;
    virtual void firstPageMenuOpenPreviousFile(FirstPageMenu& menu) { (void)menu; }
    virtual void firstPageMenuJumpToLastPage(FirstPageMenu& menu) { (void)menu; }
    virtual void firstPageMenuBackToBookshelf(FirstPageMenu& menu) { (void)menu; }
    virtual void firstPageMenuCancel(FirstPageMenu& menu) { (void)menu; }
};

// The panel shown when the reader turns back before the first page: "No Previous Page" with the
// previous file, the last page and the library. A touch on the dimmed overlay outside the
// panel's buttons cancels. The panel never removes itself: the reading screen adds it to its
// view, shows it and closes it. Main thread only.
class FirstPageMenu : public PageMenuPopup {
public:
    explicit FirstPageMenu(FirstPageMenuDelegate* delegate);

    FirstPageMenuDelegate* delegate() const { return delegate_; }
    void setDelegate(FirstPageMenuDelegate* delegate) { delegate_ = delegate; }  // not owned

    void onOpenPreviouseFile();
    void onJumpToLastPage();
    void onBackToBookshelf();
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;

private:
    FirstPageMenuDelegate* delegate_ = nullptr;
};

}  // namespace korvane
