// The history and the bookmark tree loaded from arbitrary list files, then changed and saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/BookmarksData.h"
#include "core/PathUtils.h"
#include "core/RecentsData.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"
#include "FuzzSupport.h"

namespace {

void setUpHome() {
    static bool done = [] {
        const std::string& home = kvfuzz::scratchDir();
        fnd::setHomeDirectory(home);
        fnd::createDirectory(home + "/Documents", true);
        fnd::createDirectory(home + "/Library", true);
        korvane::initGlobalPaths();
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    setUpHome();
    using namespace korvane;
    // The same bytes serve as the main bookmark file, one book's own file and the history.
    fnd::writeFileAtomically(BookmarksData::filePath(), data, size);
    fnd::writeFileAtomically(*BookmarksData::bookFilePath("/x.pdf"), data, size);
    fnd::writeFileAtomically(RecentsData::filePath(), data, size);

    BookmarksData bookmarks;
    bookmarks.load();
    (void)bookmarks.rootNode()->dict();
    (void)BookmarkNode::sort(bookmarks.rootNode()->nodeChildren(), 0);
    (void)bookmarks.getBookmarkNodeOfBook("/x.pdf");
    bookmarks.save();
    bookmarks.replaceBookPathFrom("/x.pdf", "/y.pdf");
    bookmarks.removeByBookPath("/y.pdf");
    bookmarks.save();

    RecentsData recents;
    recents.load();
    (void)recents.arrayBooks();
    recents.removeExpired();
    recents.move("/a", "/b");
    recents.remove("/b");
    recents.save();
    return 0;
}
