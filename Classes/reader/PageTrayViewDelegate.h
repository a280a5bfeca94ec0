#pragma once
#include <memory>

namespace korvane {

class NoteData;
class PageTrayView;

// Told about the pen note of a page tray's page, on the main thread: after the tray has loaded
// it (and shows it), and before the tray lets it go (page changed, slot emptied or tray gone).
// The reading screen watches the note's undo and redo counts between the two.
class PageTrayViewDelegate {
public:
    virtual ~PageTrayViewDelegate() = default;
    virtual void pageTrayViewDidLoadNote(PageTrayView& tray, const std::shared_ptr<NoteData>& note) = 0;
    virtual void pageTrayViewWillReleaseNote(PageTrayView& tray, const std::shared_ptr<NoteData>& note) = 0;
};

}  // namespace korvane
