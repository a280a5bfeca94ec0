// The history and the bookmark tree loaded from arbitrary list files, then changed and saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "core/BookmarksData.h"
#include "core/PathUtils.h"
#include "core/RecentsData.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"

namespace {

// Each input starts from an empty home. A damaged file is kept aside beside itself, under the
// first free number: left from input to input, those copies pile up in one folder, every move
// aside counts past all of them, and each count reads to the fuzzer as new ground.
void setUpEmptyHome() {
    static const std::string& home = []() -> const std::string& {
        const std::string& dir = kvfuzz::scratchDir();
        fnd::setHomeDirectory(dir);
        korvane::initGlobalPaths();
        return dir;
    }();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    fnd::createDirectory(home + "/Documents", true);
    fnd::createDirectory(home + "/Library", true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    setUpEmptyHome();
    using namespace korvane;
    // The same bytes serve as the main bookmark file, one book's own file and the history (the
    // book's folder is made here, as a save of that book would have made it).
    const std::string bookFile = *BookmarksData::bookFilePath("/x.pdf");
    fnd::createDirectory(fnd::deletingLastPathComponent(bookFile), true);
    fnd::writeFileAtomically(BookmarksData::filePath(), data, size);
    fnd::writeFileAtomically(bookFile, data, size);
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
