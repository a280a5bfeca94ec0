/*
 * Builds the last-page panel with its title and three buttons through buildPageMenuPanel. Each
 * button calls a handler that forwards to the delegate, and with no delegate the handler does
 * nothing.
 */
#include "reader/LastPageMenu.h"

#include "reader/PageMenuPanel.h"

namespace korvane {

LastPageMenu::LastPageMenu(LastPageMenuDelegate* delegate) : delegate_(delegate) {
    buildPageMenuPanel(*this, "Reached the Last Page",
                       {{"Open Next File", [this] { onOpenNext(); }},
                        {"Jump to First Page", [this] { onJumpToFirstPage(); }},
                        {"Back to Library", [this] { onBackToBookshelf(); }}});
}

void LastPageMenu::onOpenNext() {
    if (delegate_) delegate_->lastPageMenuOpenNext(*this);
}

void LastPageMenu::onJumpToFirstPage() {
    if (delegate_) delegate_->lastPageMenuJumpToFirstPage(*this);
}

void LastPageMenu::onBackToBookshelf() {
    if (delegate_) delegate_->lastPageMenuBackToBookshelf(*this);
}

// Every touch that ends on this view is reported as a cancel, whatever its point.
void LastPageMenu::touchesEnded(const ui::TouchSet& /*touches*/, ui::Event* /*event*/) {
    if (delegate_) delegate_->lastPageMenuCancel(*this);
}

}  // namespace korvane
