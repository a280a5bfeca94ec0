/*
 * Tests FileUtil's moves, renames, removals and folder creation against real files under the test
 * Documents folder. Each book made by makeBook has two companions: an information folder found by
 * getContentsInfoPath and a cache folder found by getCacheDirectoryOfPath. The tests check that
 * both companions follow the book or go with it. The last test is table driven. It resets the
 * shared history and bookmark data, stores paths in both, runs one operation, and compares what is
 * kept in memory, in each book's Bookmarks.xml and in the reloaded bookmark tree.
 */
#include <algorithm>
#include <functional>

#include "core/BookmarksData.h"
#include "core/FileUtil.h"
#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "core/RecentsData.h"
#include "core/RecordsTestSupport.h"

using namespace korvane;
using kvtest::readFile;
using kvtest::writeFile;
namespace fs = std::filesystem;

// The fixture relies on RecordsTest for docs(), home and python(), and adds only makeBook.
class FileUtilTest : public kvtest::RecordsTest {
protected:
    // A book with its information folder and its cache folder.
    void makeBook(const std::string& rel, const std::string& content = "book") {
        writeFile(docs(rel), content);
        // The information folder is keyed by the path relative to Documents with a leading slash.
        // Its content records the book's first path, so after a move a test can tell which book's
        // companion arrived.
        writeFile(getContentsInfoPath("/" + rel) + "/property.plist", "info:" + rel);
        // The dereference assumes getCacheDirectoryOfPath always yields a folder for a path under
        // Documents.
        writeFile(*getCacheDirectoryOfPath(docs(rel)) + "/f0.1", "cache:" + rel);
    }
};

TEST_F(FileUtilTest, MoveFileRules) {
    writeFile(docs("a.pdf"), "A");
    // The value is preset so the next check proves that a failed move clears the out parameter
    // rather than leaving it untouched.
    std::string moved = "stale";
    EXPECT_FALSE(FileUtil::moveFile(docs("missing.pdf"), docs("b.pdf"), false, &moved));
    EXPECT_EQ(moved, "");
    // Moving a file onto itself fails even when overwrite is allowed.
    EXPECT_FALSE(FileUtil::moveFile(docs("a.pdf"), docs("a.pdf"), true, &moved));

    // Without overwrite a taken name becomes a free one; parents are created.
    writeFile(docs("sub/a.pdf"), "old");
    // The destination name is taken and overwrite is off, so the file lands as "a - 1.pdf" and the
    // existing file keeps its content.
    ASSERT_TRUE(FileUtil::moveFile(docs("a.pdf"), docs("sub/a.pdf"), false, &moved));
    EXPECT_EQ(moved, docs("sub/a - 1.pdf"));
    EXPECT_EQ(readFile(docs("sub/a.pdf")), "old");

    // With overwrite the old item is replaced.
    ASSERT_TRUE(FileUtil::moveFile(docs("sub/a - 1.pdf"), docs("deep/er/a.pdf"), true, &moved));
    writeFile(docs("b.pdf"), "B");
    // With overwrite on, the file already at deep/er/a.pdf is replaced by b.pdf's content.
    ASSERT_TRUE(FileUtil::moveFile(docs("b.pdf"), docs("deep/er/a.pdf"), true, &moved));
    EXPECT_EQ(readFile(docs("deep/er/a.pdf")), "B");
}

// Here the destination is a folder, so the result is that folder joined with the source's name.
TEST_F(FileUtilTest, MoveIntoFolderCarriesInformationAndCache) {
    makeBook("Comics/x.cbz");
    fs::create_directories(docs("Done"));
    std::string moved;
    ASSERT_TRUE(FileUtil::moveFileAndDirectoryWithCache(docs("Comics/x.cbz"), docs("Done"), &moved));
    EXPECT_EQ(moved, docs("Done/x.cbz"));
    EXPECT_EQ(readFile(getContentsInfoPath("/Done/x.cbz") + "/property.plist"), "info:Comics/x.cbz");
    EXPECT_EQ(readFile(*getCacheDirectoryOfPath(moved) + "/f0.1"), "cache:Comics/x.cbz");
    // The old information and cache folders must be gone rather than copied.
    EXPECT_FALSE(fs::exists(getContentsInfoPath("/Comics/x.cbz")));
    EXPECT_FALSE(fs::exists(*getCacheDirectoryOfPath(docs("Comics/x.cbz"))));

    // A taken name gets " - 1", and its companions follow that name; a stale information folder
    // at the new place is replaced.
    makeBook("Comics/x.cbz", "second");
    // This stale information folder sits where the second book will be renamed to, so the move has
    // to replace it.
    writeFile(getContentsInfoPath("/Done/x - 1.cbz") + "/property.plist", "stale");
    ASSERT_TRUE(FileUtil::moveFileAndDirectoryWithCache(docs("Comics/x.cbz"), docs("Done"), &moved));
    EXPECT_EQ(moved, docs("Done/x - 1.cbz"));
    EXPECT_EQ(readFile(moved), "second");
    EXPECT_EQ(readFile(getContentsInfoPath("/Done/x - 1.cbz") + "/property.plist"), "info:Comics/x.cbz");
    // The book moved first stays in place under the plain name.
    EXPECT_EQ(readFile(docs("Done/x.cbz")), "book");
}

TEST_F(FileUtilTest, RenameAndRemove) {
    makeBook("a.pdf");
    writeFile(docs("taken.pdf"), "t");
    // Unlike moveFile, the rename refuses a taken name instead of numbering it, and leaves the
    // target alone.
    EXPECT_FALSE(FileUtil::renameFileAndDirectoryWithCache(docs("a.pdf"), docs("taken.pdf")));
    EXPECT_EQ(readFile(docs("taken.pdf")), "t");

    ASSERT_TRUE(FileUtil::renameFileAndDirectoryWithCache(docs("a.pdf"), docs("b.pdf")));
    EXPECT_EQ(readFile(getContentsInfoPath("/b.pdf") + "/property.plist"), "info:a.pdf");
    EXPECT_TRUE(fs::exists(*getCacheDirectoryOfPath(docs("b.pdf")) + "/f0.1"));

    fnd::Error error;
    ASSERT_TRUE(FileUtil::removeFileAndDirectoryWithCache(docs("b.pdf"), &error));
    EXPECT_FALSE(fs::exists(docs("b.pdf")));
    EXPECT_FALSE(fs::exists(getContentsInfoPath("/b.pdf")));
    EXPECT_FALSE(fs::exists(*getCacheDirectoryOfPath(docs("b.pdf"))));

    // Removing a missing item fails and fills the error with a non-empty domain.
    EXPECT_FALSE(FileUtil::removeFileAndDirectoryWithCache(docs("never.pdf"), &error));
    EXPECT_FALSE(error.domain.empty());
}

// Folder numbering appends a bare digit ("New Folder1"), not the " - 1" that file moves use.
// Nested missing parents are created too.
TEST_F(FileUtilTest, CreateDirectoryAppendsNumbers) {
    std::string created;
    ASSERT_TRUE(FileUtil::createDirectory(docs("New Folder"), &created));
    EXPECT_EQ(created, docs("New Folder"));
    ASSERT_TRUE(FileUtil::createDirectory(docs("New Folder"), &created));
    EXPECT_EQ(created, docs("New Folder1"));
    ASSERT_TRUE(FileUtil::createDirectory(docs("New Folder"), &created));
    EXPECT_EQ(created, docs("New Folder2"));
    ASSERT_TRUE(FileUtil::createDirectory(docs("p/q/r"), &created));
    EXPECT_TRUE(isDirectoryAtPath(docs("p/q/r")));
}

// A cloud folder is numbered like a plain one. Its FolderProperty is written at once, and python
// reads that plist file to check what was stored.
TEST_F(FileUtilTest, CloudFolderIsCreatedBoundAndSaved) {
    std::string created;
    ASSERT_TRUE(FileUtil::createCloudDirectory(docs("Cloud"), &created));
    EXPECT_EQ(created, docs("Cloud"));
    ASSERT_TRUE(FileUtil::createCloudDirectory(docs("Cloud"), &created));
    EXPECT_EQ(created, docs("Cloud1"));
    FolderProperty f(created);
    EXPECT_EQ(f.networkType(), "cloud");
    EXPECT_EQ(f.folderAttribute(), 0x4C);
    EXPECT_EQ(python("print(plistlib.load(open('" + *FolderProperty::propertyFilePath(created) +
                     "', 'rb'))['networkSettings'])\n"),
              "{'type': 'cloud'}\n");
}

// Stored paths differ in letter case from the disk, for example "/comics/b/c.pdf" and "/A.PDF".
// Their matching prefix is still rewritten, taking the new name's own case. Siblings that share
// only a text prefix, such as Comics2, x.pdf2 and Book.pdf.old, must stay untouched. A removal
// drops stored paths under the removed folder even when no file backs them ("/COMICS/b.pdf").
TEST_F(FileUtilTest, MovesRenamesAndRemovalsKeepBookmarksAndHistoryInStep) {
    struct Case {
        const char* what;
        std::vector<std::string> items;     // made under Documents, with information and cache folders
        std::vector<std::string> stored;    // paths kept in the history and the bookmark tree
        std::function<bool()> operation;
        bool succeeds;
        std::vector<std::string> expected;  // the stored paths afterwards, "-" when dropped
    };
    const Case cases[] = {
        {"rename a folder", {"Comics/a.cbz", "Comics/b/c.pdf", "Comics2/a.cbz"},
         {"/Comics/a.cbz", "/comics/b/c.pdf", "/Comics2/a.cbz"},
         [&] { return FileUtil::renameFileAndDirectoryWithCache(docs("Comics"), docs("Manga")); }, true,
         {"/Manga/a.cbz", "/Manga/b/c.pdf", "/Comics2/a.cbz"}},
        {"move a folder into another", {"Comics/x/y.cbz", "Shelf/keep.pdf"}, {"/Comics/x/y.cbz", "/Shelf/keep.pdf"},
         [&] { return FileUtil::moveFileAndDirectoryWithCache(docs("Comics"), docs("Shelf")); }, true,
         {"/Shelf/Comics/x/y.cbz", "/Shelf/keep.pdf"}},
        {"move a book onto a taken name", {"a.pdf", "Done/a.pdf"}, {"/A.PDF", "/Done/a.pdf"},
         [&] { return FileUtil::moveFileAndDirectoryWithCache(docs("a.pdf"), docs("Done")); }, true,
         {"/Done/a - 1.pdf", "/Done/a.pdf"}},
        {"rename a book named in other letter case", {"Book.pdf", "Book.pdf.old"}, {"/book.pdf", "/Book.pdf.old"},
         [&] { return FileUtil::renameFileAndDirectoryWithCache(docs("Book.pdf"), docs("Read.pdf")); }, true,
         {"/Read.pdf", "/Book.pdf.old"}},
        {"remove a folder", {"Comics/a.cbz", "Comics2/a.cbz"}, {"/Comics/a.cbz", "/COMICS/b.pdf", "/Comics2/a.cbz"},
         [&] { return FileUtil::removeFileAndDirectoryWithCache(docs("Comics")); }, true,
         {"-", "-", "/Comics2/a.cbz"}},
        {"remove a book", {"x.pdf", "x.pdf2"}, {"/x.pdf", "/x.pdf2"},
         [&] { return FileUtil::removeFileAndDirectoryWithCache(docs("x.pdf")); }, true, {"-", "/x.pdf2"}},
        {"a failed move changes nothing", {"here.pdf"}, {"/here.pdf", "/missing.pdf"},
         [&] { return FileUtil::moveFileAndDirectoryWithCache(docs("missing.pdf"), docs("There")); }, false,
         {"/here.pdf", "/missing.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Disk, Library and both shared stores are reset each round so no case sees what an
        // earlier one left.
        fs::remove_all(docs());
        fs::remove_all(home / "Library");
        fs::create_directories(docs());
        RecentsData::resetDefaultRecentsDataForTesting();
        BookmarksData::resetDefaultBookmarksDataForTesting();
        RecentsData& recents = RecentsData::getDefaultRecentsData();
        BookmarksData& bookmarks = BookmarksData::getDefaultBookmarksData();
        for (const auto& item : c.items) makeBook(item);
        for (const auto& path : c.stored) {
            // Each stored path gets one history entry, one top-level book node and one page child
            // under that book.
            recents.addRecentData(RecentProperty::initWithPath(path, 1, fnd::Date::now()));
            auto book = bookmarks.addBookmark(BookmarkNode::initBook(getTitleFromPath(path), path), nullptr);
            bookmarks.addBookmark(BookmarkNode::initWithPath(path, std::nullopt, 4, fnd::Date::now(), std::nullopt),
                                  book);
        }

        // This runs after setup, so any rewrite of stored paths has to come from the operation
        // itself.
        EXPECT_EQ(c.operation(), c.succeeds);

        // A "-" marks a path that must be dropped. All lists are sorted, because only their
        // content is compared, not their order.
        std::vector<std::string> expected;
        for (const auto& e : c.expected)
            if (e != "-") expected.push_back(e);
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> history, books, pages;
        for (const auto& e : recents.array()) history.push_back(e->path());
        for (const auto& node : bookmarks.rootNode()->nodeChildren()) {
            // A node without a path shows as "?", which makes the comparison fail where it can be
            // seen.
            books.push_back(node->path().value_or("?"));
            for (const auto& p : node->nodeChildren()) pages.push_back(p->path().value_or("?"));
        }
        for (auto* list : {&history, &books, &pages}) std::sort(list->begin(), list->end());
        EXPECT_EQ(history, expected);
        EXPECT_EQ(books, expected);
        EXPECT_EQ(pages, expected);

        // Each book's pages are in its information folder at the new place, and the files on
        // disk give the same tree.
        for (const auto& path : expected) {
            // This also covers stored paths with no book file, such as "/missing.pdf" in the
            // failed move, so the pages file has to exist for them as well.
            auto node = BookmarksData::loadBookmarkNode(getContentsInfoPath(path) + "/Bookmarks.xml");
            ASSERT_TRUE(node) << path;
            ASSERT_EQ(node->nodeChildren().size(), 1u) << path;
            EXPECT_EQ(node->nodeChildren()[0]->path(), path);
        }
        // A fresh load from disk has to equal the in-memory tree, so the operation must have saved
        // the updated tree.
        BookmarksData fromDisk;
        fromDisk.load();
        EXPECT_EQ(fromDisk.rootNode()->dict(), bookmarks.rootNode()->dict());
    }
}
