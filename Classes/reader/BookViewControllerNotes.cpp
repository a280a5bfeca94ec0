// Pen notes and page bookmarks in the reading screen: the note menu and note mode, the menu's
// buttons routed to the pages in view, undo and redo kept current, and the pages that have a
// note or a bookmark.
#include <filesystem>

#include "core/BookmarksData.h"
#include "core/ContentInfo.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "dialogs/AlertUtils.h"
#include "fnd/Date.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "reader/BookViewController.h"
#include "reader/NoteConfig.h"
#include "reader/NoteData.h"
#include "reader/NoteMenu.h"
#include "reader/NoteView.h"
#include "reader/PageTrayView.h"

namespace korvane {

namespace {

// The page bookmarks of the book, in their stored order.
std::vector<BookmarkNode::Ptr> pageBookmarks(const ContentInfo* content) {
    // Bookmarks are stored under the book's path relative to the documents folder. A book outside
    // that folder, or a book with no bookmark node, has none.
    std::vector<BookmarkNode::Ptr> pages;
    if (!content) return pages;
    auto relative = getPathRelativeToDocuments(content->path());
    if (!relative) return pages;
    auto book = BookmarksData::getDefaultBookmarksData().getBookmarkNodeOfBook(*relative);
    if (!book) return pages;
    for (const auto& child : book->nodeChildren())
        if (child && child->nodeType() == BookmarkNode::BookmarkNodeTypePage) pages.push_back(child);
    return pages;
}

}  // namespace

// ---- the note menu ----

void BookViewController::initNoteMenu() {
    // The note menu is built once, and only while a view exists.
    if (noteMenu_ || !view()) return;
    noteMenu_ = NoteMenu::make();
    // With all four margins flexible, the menu keeps its size when the view resizes.
    noteMenu_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                   ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    // shared_from_this requires the controller to be owned by a shared_ptr.
    noteMenu_->setDelegate(std::dynamic_pointer_cast<NoteMenuDelegate>(shared_from_this()));
    view()->addSubview(noteMenu_);
    // The position comes from the shared note configuration and is applied without animation.
    noteMenu_->setPosition(NoteConfig::sharedConfig().noteMenuPosition(), false);
    // The menu starts invisible, with note mode off.
    showNoteMenu(false);
}

void BookViewController::releaseNoteMenu() {
    if (!noteMenu_) return;
    // Popovers are dismissed while the delegate is still set, so none of them is left pointing at
    // the menu.
    noteMenu_->dismissPopovers();
    noteMenu_->setDelegate(nullptr);
    noteMenu_->removeFromSuperview();
    noteMenu_.reset();
    // Note mode cannot stay on once the menu is gone.
    noteMode_ = false;
}

void BookViewController::showNoteMenu(bool show) {
    if (noteMenu_) {
        // Showing is done through alpha rather than isHidden, and isShowingNoteMenu reads alpha
        // the same way.
        noteMenu_->setAlpha(show ? 1 : 0);
        if (show) noteMenu_->setCompacted(false);
        view()->bringSubviewToFront(noteMenu_.get());
    }
    // noteMode_ follows show even when there is no menu.
    noteMode_ = show;
    if (show) updateNoteMenu();
    // The note menu counts as a bar over the pages, so the pill is placed again.
    placeProgressOfCacheGeneration();
}

bool BookViewController::isShowingNoteMenu() const { return noteMenu_ && noteMenu_->alpha() != 0; }

bool BookViewController::isNoteMenuAtBottom() const { return isShowingNoteMenu() && noteMenu_->position() == 1; }

void BookViewController::updateNoteMenu() {
    if (!noteMenu_) return;
    // Undo or redo is enabled when any visible page that has note data has something to undo or
    // redo.
    bool undo = false, redo = false;
    for (const auto& slot : currentPageTray_) {
        if (!slot || slot->isHidden() || !slot->noteData()) continue;
        undo = undo || slot->noteData()->undoableCount() > 0;
        redo = redo || slot->noteData()->redoableCount() > 0;
    }
    noteMenu_->buttonUndo()->setEnabled(undo);
    noteMenu_->buttonRedo()->setEnabled(redo);
}

void BookViewController::pageTrayViewDidLoadNote(PageTrayView& /*tray*/, const std::shared_ptr<NoteData>& note) {
    if (!note) return;
    // The observer holds only a weak reference, so it does not keep the controller alive, and it
    // does nothing once the controller is gone.
    std::weak_ptr<ui::ViewController> self = weak_from_this();
    const int token = note->addCountObserver([self](const NoteData&) {
        auto alive = std::static_pointer_cast<BookViewController>(self.lock());
        if (!alive) return;
        alive->updateNoteMenu();
        // A stroke, an undo or a clear is on disk within the save delay, as a turn is.
        alive->scheduleSave();
    });
    // The note is held weakly together with its token, so pageTrayViewWillReleaseNote can remove
    // the observer later.
    noteObservers_.emplace_back(note, token);
    updateNoteMenu();
}

void BookViewController::pageTrayViewWillReleaseNote(PageTrayView& /*tray*/, const std::shared_ptr<NoteData>& note) {
    // Removes the observer of the note being released and prunes entries whose note has already
    // gone; all other entries stay.
    for (auto it = noteObservers_.begin(); it != noteObservers_.end();) {
        auto held = it->first.lock();
        if (!held || held == note) {
            if (held) held->removeCountObserver(it->second);
            it = noteObservers_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- the note menu's buttons ----

void BookViewController::noteMenuOnUndo() {
    // Undo applies to every visible page at once, and then the buttons are refreshed.
    for (auto& slot : currentPageTray_)
        if (slot && !slot->isHidden()) slot->undoNote();
    updateNoteMenu();
}

void BookViewController::noteMenuOnRedo() {
    for (auto& slot : currentPageTray_)
        if (slot && !slot->isHidden()) slot->redoNote();
    updateNoteMenu();
}

void BookViewController::noteMenuOnHide() {
    // The flag toggles, and every slot's note view follows it, hidden slots included.
    noteHidden_ = !noteHidden_;
    for (auto& slot : currentPageTray_)
        if (slot && slot->noteView()) slot->noteView()->setHidden(noteHidden_);
}

void BookViewController::noteMenuOnClear() {
    // A weak reference is used so that a confirmation arriving after the controller is gone does
    // nothing. Cancel has no action.
    std::weak_ptr<ui::ViewController> self = weak_from_this();
    showConfirmAlert(fnd::L("Clear"), fnd::L("Are you sure you want to clear all notes on this page?"),
                     fnd::L("Clear"),
                     [self] {
                         if (auto alive = std::static_pointer_cast<BookViewController>(self.lock())) alive->clearNote();
                     },
                     {});
}

void BookViewController::clearNote() {
    // Only visible pages are cleared.
    for (auto& slot : currentPageTray_)
        if (slot && !slot->isHidden()) slot->clearNote();
    updateNoteMenu();
}

void BookViewController::saveNote() {
    // Every slot saves, hidden ones included.
    for (auto& slot : currentPageTray_)
        if (slot) slot->saveNote();
}

bool BookViewController::isReverseTurningPagesDirection() const {
    // The result is true only when the preference is on and the direction test also holds.
    return Preferences::getBool("adapt_tap_zones_to_direction") && pageDirection() == 1;
}

// When the direction is reversed, each of these four buttons swaps to the opposite target.
void BookViewController::noteMenuOnNextNote() { isReverseTurningPagesDirection() ? prevNotePage() : nextNotePage(); }
void BookViewController::noteMenuOnPrevNote() { isReverseTurningPagesDirection() ? nextNotePage() : prevNotePage(); }
void BookViewController::noteMenuOnNext() { isReverseTurningPagesDirection() ? prevPage() : nextPage(); }
void BookViewController::noteMenuOnPrev() { isReverseTurningPagesDirection() ? nextPage() : prevPage(); }
// Only the flag changes here; the menu's alpha is left alone.
void BookViewController::noteMenuOnEnable() { noteMode_ = true; }
void BookViewController::noteMenuOnDisable() { noteMode_ = false; }

void BookViewController::noteMenuOnCancel() {
    // Notes are saved before the menu hides.
    saveNote();
    showNoteMenu(false);
}

// ---- pages with notes or bookmarks ----

bool BookViewController::existsNote(const std::string& path, int page) {
    auto file = getNoteFilePath(path, page);
    std::error_code error;
    // A note counts only as a regular file, and a filesystem error counts as no note.
    return file && std::filesystem::is_regular_file(*file, error);
}

int BookViewController::getNextBookmarkedPage(int page) const {
    // The first bookmark in stored order whose page is after the given page is returned.
    for (const auto& node : pageBookmarks(contentInfo_.get()))
        if (node->page() > page) return node->page();
    return kNotFound;
}

int BookViewController::getPrevBookmarkedPage(int page) const {
    int found = kNotFound;
    for (const auto& node : pageBookmarks(contentInfo_.get())) {
        // The walk stops at the first bookmark at or after page and keeps the last one before it.
        // Example: bookmarks 2, 5, 9 and page 7 give 5.
        if (node->page() >= page) break;
        found = node->page();
    }
    return found;
}

int BookViewController::getNextNotePage(int page) const {
    if (!contentInfo_) return kNotFound;
    const int bookmarked = getNextBookmarkedPage(page);
    const std::string path = contentInfo_->path();
    // The scan returns the first later page that has a note file, or the bookmarked page once it
    // is reached. Example: page 3, a note on 6 and a bookmark on 8 give 6.
    for (int q = page + 1; q < numberOfPages(); ++q)
        if (existsNote(path, q) || (bookmarked != kNotFound && q >= bookmarked)) return q;
    return kNotFound;
}

int BookViewController::getPrevNotePage(int page) const {
    if (!contentInfo_) return kNotFound;
    const int bookmarked = getPrevBookmarkedPage(page);
    const std::string path = contentInfo_->path();
    // Mirrors getNextNotePage, scanning backward to page 0.
    for (int q = page - 1; q >= 0; --q)
        if (existsNote(path, q) || (bookmarked != kNotFound && q <= bookmarked)) return q;
    return kNotFound;
}

void BookViewController::nextNotePage() {
    const int page = getNextNotePage(currentPage_);
    // When no page is found, the user gets a notice and the page stays where it is.
    if (page == kNotFound) {
        showNotification(fnd::L("No notes and bookmarks."));
        return;
    }
    setPage(page, true);
}

void BookViewController::prevNotePage() {
    const int page = getPrevNotePage(currentPage_);
    if (page == kNotFound) {
        showNotification(fnd::L("No notes and bookmarks."));
        return;
    }
    setPage(page, true);
}

BookmarkNode::Ptr BookViewController::getBookmarkNodeAtPage(int page) const {
    for (const auto& node : pageBookmarks(contentInfo_.get()))
        if (node->page() == page) return node;
    return nullptr;
}

std::optional<std::string> BookViewController::pageBookmarkName(int page) const {
    auto node = getBookmarkNodeAtPage(page);
    if (!node) return std::nullopt;
    // A bookmark with no name still yields a value, an empty string, so callers count it as
    // present.
    return node->name().value_or(std::string());
}

BookmarkNode::Ptr BookViewController::bookmarksBookmarkNode() {
    if (!contentInfo_) return nullptr;
    auto relative = getPathRelativeToDocuments(contentInfo_->path());
    if (!relative) return nullptr;
    std::optional<std::string> name;
    if (Preferences::getBool("auto_fill_bookmark_name"))
        name = fnd::format("%s - P.%d", contentInfo_->name().c_str(), currentPage_ + 1);
    // The node is only built and returned here; it is not stored.
    return BookmarkNode::initWithPath(*relative, name, currentPage_, fnd::Date::now(), std::nullopt);
}

}  // namespace korvane
