/*
 * Builds the first-page panel with its title and three buttons through buildPageMenuPanel. Each
 * button calls a handler that forwards to the delegate, and with no delegate the handler does
 * nothing.
 */
#include "reader/FirstPageMenu.h"

#include "reader/PageMenuPanel.h"

namespace korvane {

FirstPageMenu::FirstPageMenu(FirstPageMenuDelegate* delegate) : delegate_(delegate) {
    buildPageMenuPanel(*this, "No Previous Page",
                       {{"Open Previous File", [this] { onOpenPreviouseFile(); }},
                        {"Jump to Last Page", [this] { onJumpToLastPage(); }},
                        {"Back to Library", [this] { onBackToBookshelf(); }}});
}

void FirstPageMenu::onOpenPreviouseFile() {
    if (delegate_) delegate_->firstPageMenuOpenPreviousFile(*this);
}

void FirstPageMenu::onJumpToLastPage() {
    if (delegate_) delegate_->firstPageMenuJumpToLastPage(*this);
}

void FirstPageMenu::onBackToBookshelf() {
    if (delegate_) delegate_->firstPageMenuBackToBookshelf(*this);
}

// Every touch that ends on this view is reported as a cancel, whatever its point.
void FirstPageMenu::touchesEnded(const ui::TouchSet& /*touches*/, ui::Event* /*event*/) {
    if (delegate_) delegate_->firstPageMenuCancel(*this);
}

}  // namespace korvane
