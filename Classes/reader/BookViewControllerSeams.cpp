// The reading screen's hooks into screens built beside it: the overlay menu, the end-of-book
// menus, pen notes and bookmarks, search markers, the browser and the ad strip. Each stays a
// no-op until its screen is connected here.
#include "fnd/Log.h"
#include "reader/BookViewController.h"
#include "reader/PageTrayView.h"

namespace korvane {

void BookViewController::openCatalogView() {}

void BookViewController::closeCatalog() {}

void BookViewController::openBrowser(const std::string& url) { fnd::logLine("reader: no browser for " + url); }

void BookViewController::saveNote() {}

void BookViewController::clearSearchMarker() {
    for (auto& slot : currentPageTray_)
        if (slot) slot->clearSearchMarker();
}

std::optional<std::string> BookViewController::pageBookmarkName(int /*page*/) const { return std::nullopt; }

bool BookViewController::isNoteMenuAtBottom() const { return false; }

void BookViewController::showFirstPageMenu() {}

void BookViewController::showLastPageMenu() {}

void BookViewController::closePopupMenus() {}

void BookViewController::showAdView() {}

void BookViewController::hideAdView() {}

}  // namespace korvane
