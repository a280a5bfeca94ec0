#pragma once
#include <optional>
#include <string>
#include <vector>

namespace korvane {

class BookshelfFolderListViewController;

// Told by the folder list what the user did in it. Main thread; not owned by the list.
class BookshelfFolderListViewDelegate {
public:
    virtual ~BookshelfFolderListViewDelegate() = default;
    // The list went to another folder.
    virtual void bookshelfFolderListViewOnChangeFolder(BookshelfFolderListViewController& list, const std::string& folder,
                                                       const std::optional<std::string>& url) {
        (void)list, (void)folder, (void)url;
    }
    // A book was chosen (full path).
    virtual void bookshelfFolderListViewOnSelectContent(BookshelfFolderListViewController& list, const std::string& path) {
        (void)list, (void)path;
    }
    virtual void bookshelfFolderListViewOnDeleteContents(BookshelfFolderListViewController& list,
                                                         const std::vector<std::string>& paths) {
        (void)list, (void)paths;
    }
    virtual void bookshelfFolderListViewOnMoveContents(BookshelfFolderListViewController& list,
                                                       const std::vector<std::string>& paths) {
        (void)list, (void)paths;
    }
    virtual void bookshelfFolderListViewOnRenameContent(BookshelfFolderListViewController& list, const std::string& path) {
        (void)list, (void)path;
    }
};

}  // namespace korvane
