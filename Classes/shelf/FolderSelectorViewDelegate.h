#pragma once
#include <string>

namespace ui {
class ViewController;
}

namespace korvane {

// What a folder tree reports to its opener, on the main thread; not owned by the tree. The
// tree does not close itself: the receiver does.
class FolderSelectorViewDelegate {
public:
    virtual ~FolderSelectorViewDelegate() = default;
    // The chosen folder relative to Documents: "/" and its path below Documents, empty for
    // Documents itself.
    virtual void folderSelectorViewControllerOnSelect(ui::ViewController* chooser, const std::string& relativePath) {
        (void)chooser, (void)relativePath;
    }
    // Close or Cancel; the tree closes itself after telling.
    virtual void folderSelectorViewControllerOnCancel(ui::ViewController* chooser) { (void)chooser; }
};

}  // namespace korvane
