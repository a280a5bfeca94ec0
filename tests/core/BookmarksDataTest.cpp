/*
 * Checks the bookmark store, a tree of folders, books, pages and web links that is kept in one
 * main property-list file, with each book's pages kept in a file of that book's own. Helpers build
 * page nodes and flatten nodes into strings ("Type:path" depth-first, or "path#page"), so one
 * expectation can cover a whole tree. Most tests build a tree through BookmarksData, let autosave
 * or save() write it, then load a fresh BookmarksData from the same home and compare the two.
 * Python snippets write or read the files directly, to check the format that other tools see and
 * to feed in damaged or older files.
 */
#include "core/BookmarksData.h"
#include "core/PathUtils.h"
#include "core/RecordsTestSupport.h"
#include "fnd/PropertyList.h"

using namespace korvane;
using kvtest::readFile;
using kvtest::writeFile;
namespace fs = std::filesystem;
using Ptr = BookmarkNode::Ptr;

namespace {

// The fixed default date lets nodes built in different places compare equal. With no name given,
// the saved files still show the title taken from the path: the round trip prints "a" for
// /Comics/a.cbz.
Ptr page(const std::string& path, int number, double date = 700000000.0) {
    return BookmarkNode::initWithPath(path, std::nullopt, number, fnd::Date(date), std::nullopt);
}

// Paths (or names) of the nodes, for compact expectations.
std::vector<std::string> labels(const BookmarkNode::Children& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) {
        // The label falls back from path to name to "?", and only page nodes get a "#number"
        // suffix. For example, a Page at /x.pdf on page 4 gives "/x.pdf#4", while a Folder "Web"
        // gives just "Web".
        std::string label = n->path().value_or(n->name().value_or("?"));
        if (n->nodeType() == BookmarkNode::BookmarkNodeTypePage) label.append("#").append(std::to_string(n->page()));
        out.push_back(label);
    }
    return out;
}

// Every node path in the tree, depth-first, book pages included.
void collect(const BookmarkNode& node, std::vector<std::string>& out) {
    // Pre-order: each node is listed before its children, so a book's pages follow it directly.
    // The root itself is never listed, only what lies below it.
    for (const auto& c : node.nodeChildren()) {
        out.push_back(std::string(BookmarkNode::nameOfNodeType(c->nodeType())) + ":" +
                      c->path().value_or(c->name().value_or("")));
        collect(*c, out);
    }
}
std::vector<std::string> tree(const BookmarksData& data) {
    std::vector<std::string> out;
    collect(*data.rootNode(), out);
    return out;
}

}  // namespace

class BookmarksDataTest : public kvtest::RecordsTest {
protected:
    // The result is dereferenced without a check, so callers pass only absolute paths that can
    // name a file. For "relative/x.pdf", bookFilePath gives no value.
    static std::string bookFile(const std::string& rel) { return *BookmarksData::bookFilePath(rel); }

    // Root: Folder "Comics" { Book a (/Comics/a.cbz: pages 3, 10) }, Folder "Web" { Web },
    // a loose Page.
    void buildSample(BookmarksData& data) {
        // A null parent puts the new node at the root, so Comics, Web and the loose page all sit
        // directly under "Bookmarks".
        Ptr comics = data.addFolder("Comics", std::nullopt, nullptr);
        Ptr book = data.addBookmark(BookmarkNode::initBook("a", "/Comics/a.cbz"), comics);
        data.addBookmark(page("/Comics/a.cbz", 3), book);
        data.addBookmark(page("/Comics/a.cbz", 10), book);
        Ptr web = data.addFolder("Web", std::nullopt, nullptr);
        data.addBookmark(BookmarkNode::initWithURL("http://w.test/?q=1&r=2", "W", fnd::Date(700000001.0),
                                                   fnd::Array{fnd::Value("tag")}),
                         web);
        data.addBookmark(page("/loose.pdf", 1), nullptr);
    }
};

TEST_F(BookmarksDataTest, TreeRoundTripsThroughItsTwoKindsOfFile) {
    BookmarksData data;
    // With autosave on, each change writes the files at once; that is why the main file already
    // exists right after buildSample.
    data.setAutosave(true);
    buildSample(data);
    EXPECT_EQ(readFile(BookmarksData::filePath()).substr(0, 5), "<?xml");

    // The main file holds the tree, books without their pages; the book's file holds the pages.
    EXPECT_EQ(python(R"(
def show(n, depth):
    keys = sorted(k for k in n if k not in ('nodeChildren',))
    print('  ' * depth + n['nodeType'], n.get('name'), n.get('path'), n['page'], 'children' if 'nodeChildren' in n else '-', keys)
    for c in n.get('nodeChildren', []):
        show(c, depth + 1)
for f in [os.path.join(HOME_DIR, 'Library', '_KorvaneBookmarks.xml'),
          os.path.join(HOME_DIR, 'Library', 'Korvane', 'ContentsInfo', 'Comics', 'a.cbz', 'Bookmarks.xml')]:
    env = plistlib.load(open(f, 'rb'))
    print(env['type'], env['version'], type(env['updatedDate']).__name__)
    show(env['data'], 0)
)"),
              "Bookmark 2 datetime\n"
              "Folder Bookmarks None 0 children ['name', 'nodeType', 'page', 'tags']\n"
              "  Folder Comics None 0 children ['name', 'nodeType', 'page', 'tags']\n"
              "    Book a /Comics/a.cbz 0 - ['name', 'nodeType', 'page', 'path', 'tags']\n"
              "  Folder Web None 0 children ['name', 'nodeType', 'page', 'tags']\n"
              "    Web W None 0 children ['URL', 'date', 'name', 'nodeType', 'page', 'tags']\n"
              "  Page loose /loose.pdf 1 children ['date', 'name', 'nodeType', 'page', 'path', 'tags']\n"
              "Bookmark 2 datetime\n"
              "Folder Bookmarks None 0 children ['name', 'nodeType', 'page', 'tags']\n"
              "  Page a /Comics/a.cbz 3 children ['date', 'name', 'nodeType', 'page', 'path', 'tags']\n"
              "  Page a /Comics/a.cbz 10 children ['date', 'name', 'nodeType', 'page', 'path', 'tags']\n");

    // A fresh object reads the same home, so everything it holds comes from the two kinds of file
    // written above.
    BookmarksData back;
    back.load();
    EXPECT_EQ(back.rootNode()->dict(), data.rootNode()->dict());
    // The book is found by its path regardless of letter case: "/comics/A.cbz" finds the book
    // added as "/Comics/a.cbz".
    Ptr book = back.getBookmarkNodeOfBook("/comics/A.cbz");
    ASSERT_TRUE(book);
    ASSERT_EQ(book->nodeChildren().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(book->nodeChildren()[i]->dict(), data.getBookmarkNodeOfBook("/Comics/a.cbz")->nodeChildren()[i]->dict());
        // Pages read from the book's own file are attached to the book node, with the book as
        // their parent.
        EXPECT_EQ(book->nodeChildren()[i]->nodeParent(), book.get());
    }
    // A node path names folders from the root separated by "/". The web link's "?" and "&" must
    // survive the XML escaping unchanged.
    Ptr web = back.getNodeByNodePath("/Web")->nodeChildren().at(0);
    EXPECT_EQ(web->URL(), "http://w.test/?q=1&r=2");
    EXPECT_EQ(web->tags(), fnd::Array{fnd::Value("tag")});
    EXPECT_EQ(web->date(), fnd::Date(700000001.0));
}

// A file in the same layout, written by Python's plistlib rather than by this code, including a
// Tag node that this code does not keep.
TEST_F(BookmarksDataTest, FilesWrittenByOtherToolsAreRead) {
    python(R"(
when = datetime.datetime(2024, 1, 2, 3, 4, 5)
def page(path, n): return {'nodeType': 'Page', 'path': path, 'name': 'p', 'page': n, 'date': when, 'tags': [], 'nodeChildren': []}
main = {'type': 'Bookmark', 'version': 2, 'updatedDate': when, 'data':
        {'nodeType': 'Folder', 'name': 'Bookmarks', 'page': 0, 'nodeChildren': [
            {'nodeType': 'Folder', 'name': 'Mine', 'page': 0, 'nodeChildren': [
                {'nodeType': 'Book', 'name': 'x', 'path': '/x.pdf', 'page': 0},
                {'nodeType': 'Tag', 'name': 't', 'page': 0, 'nodeChildren': [page('/under-tag.pdf', 1)]},
                {'nodeType': 'Web', 'name': 'w', 'URL': 'http://w.test/', 'page': 0, 'date': when, 'nodeChildren': []}]}]}}
info = os.path.join(HOME_DIR, 'Library', 'Korvane', 'ContentsInfo', 'x.pdf')
os.makedirs(info)
plistlib.dump(main, open(os.path.join(HOME_DIR, 'Library', '_KorvaneBookmarks.xml'), 'wb'))
plistlib.dump({'type': 'Bookmark', 'version': 2, 'updatedDate': when, 'data':
               {'nodeType': 'Folder', 'name': 'Bookmarks', 'page': 0, 'nodeChildren': [page('/x.pdf', 4), page('/x.pdf', 9)]}},
              open(os.path.join(info, 'Bookmarks.xml'), 'wb'))
)");
    BookmarksData data;
    data.load();
    // The Tag node goes with everything below it.
    EXPECT_EQ(tree(data), (std::vector<std::string>{"Folder:Mine", "Book:/x.pdf", "Page:/x.pdf", "Page:/x.pdf",
                                                    "Web:w"}));
    Ptr book = data.getBookmarkNodeOfBook("/x.pdf");
    EXPECT_EQ(labels(book->nodeChildren()), (std::vector<std::string>{"/x.pdf#4", "/x.pdf#9"}));
    // The naive datetime 2024-01-02 03:04:05 is read as UTC: 1704067200 for 2024-01-01 plus 86400
    // plus 11045 seconds gives 1704164645.
    EXPECT_EQ(book->nodeChildren()[0]->date(), fnd::Date::fromUnix(1704164645.0));
    // Index paths count positions from the root: Mine is child 0 of the root and the book is child
    // 0 of Mine, so {0, 0}; its second page is {0, 0, 1}.
    EXPECT_EQ(book->getNodePath(), (std::vector<int>{0, 0}));
    EXPECT_EQ(book->nodeChildren()[1]->getNodePath(), (std::vector<int>{0, 0, 1}));
}

// The older format is a flat list of page dicts with no tree. Loading groups them under one Book
// node per path, in order of first appearance: /A/book.zip with pages one and three, then
// /B/book.zip with page two.
TEST_F(BookmarksDataTest, EarlierFlatFormatGroupsPagesByBook) {
    python(R"(
when = datetime.datetime(2010, 1, 1)
plistlib.dump([{'path': '/A/book.zip', 'name': 'one', 'page': 1, 'date': when, 'tags': []},
               {'path': '/B/book.zip', 'name': 'two', 'page': 2, 'date': when, 'tags': []},
               {'path': '/A/book.zip', 'name': 'three', 'page': 3, 'date': when, 'tags': []}],
              open(os.path.join(HOME_DIR, 'Library', '_KorvaneBookmarks.xml'), 'wb'))
)");
    BookmarksData data;
    data.load();
    // Books of the same title in different folders keep apart, each with its own pages.
    EXPECT_EQ(tree(data), (std::vector<std::string>{"Book:/A/book.zip", "Page:/A/book.zip", "Page:/A/book.zip",
                                                    "Book:/B/book.zip", "Page:/B/book.zip"}));
    // The book's name is the title taken from its path: the file name without its extension.
    EXPECT_EQ(data.rootNode()->nodeChildren()[0]->name(), "book");

    // The first save writes the new format and each book's pages into its own file.
    ASSERT_TRUE(data.save());
    // Reading back what the first save wrote shows the new format holds the same tree, and the
    // pages of /B sit in a book file of their own.
    BookmarksData back;
    back.load();
    EXPECT_EQ(tree(back), tree(data));
    EXPECT_TRUE(fs::exists(bookFile("/B/book.zip")));
}

TEST_F(BookmarksDataTest, MovesAreRefusedIntoThemselvesAndOntoTheirParent) {
    BookmarksData data;
    Ptr a = data.addFolder("A", std::nullopt, nullptr);
    Ptr aSub = data.addFolder("Sub", std::nullopt, a);
    Ptr aSubSub = data.addFolder("Deeper", std::nullopt, aSub);
    Ptr b = data.addFolder("B", std::nullopt, nullptr);
    Ptr p = data.addBookmark(page("/p.pdf", 0), a);
    struct Case {
        const char* what;
        Ptr node, target;
        bool allowed;
    };
    const Case cases[] = {
        {"folder into its own sub-folder", a, aSub, false},
        {"folder two levels into itself", a, aSubSub, false},
        {"folder into itself", a, a, false},
        {"node onto the parent it is in", p, a, false},
        {"folder into the root it is in", a, data.rootNode(), false},
        {"node into another folder", p, b, true},
        {"sub-folder up to the root", aSub, data.rootNode(), true},
        {"folder into a sibling", a, b, true},
    };
    // A move is refused when the target is the node itself, lies anywhere below it, or is the
    // parent it already has; the root counts as a parent like any folder.
    for (const Case& c : cases) EXPECT_EQ(data.canBookmarkMove(c.node, c.target), c.allowed) << c.what;

    // A refused move returns false and leaves the tree as it was, which the next lines rely on.
    EXPECT_FALSE(data.moveBookmark(a, aSubSub));
    ASSERT_TRUE(data.moveBookmark(aSub, b));
    EXPECT_EQ(aSub->nodeParent(), b.get());
    EXPECT_EQ(data.getNodeByNodePath("/B/Sub/Deeper"), aSubSub);
    EXPECT_EQ(data.getNodeByNodePath("/A/Sub"), nullptr);
    EXPECT_EQ(data.getNodeByNodePath("/"), data.rootNode());
    // Index paths: A is child 0 and B child 1 of the root; Sub is child 0 of B and Deeper child 0
    // of Sub, giving {1, 0, 0}.
    EXPECT_EQ(aSubSub->getNodePath(), (std::vector<int>{1, 0, 0}));
    // existsInOther holds for any folder above the node: B is above Deeper after the move, while A
    // no longer is.
    EXPECT_TRUE(aSubSub->existsInOther(b.get()));
    EXPECT_FALSE(aSubSub->existsInOther(a.get()));
    // Adding a folder below itself would make a loop.
    EXPECT_EQ(data.addBookmark(b, aSubSub), nullptr);
    // Removing detaches the node, clearing its parent, and takes the node out of B's children.
    ASSERT_TRUE(data.removeBookmark(aSub));
    EXPECT_EQ(aSub->nodeParent(), nullptr);
    EXPECT_TRUE(b->nodeChildren().empty());
}

TEST_F(BookmarksDataTest, SortingByPathPageAndDate) {
    const BookmarkNode::Children nodes = {page("/b.pdf", 2, 30), page("/A.pdf", 9, 10), page("/c.pdf", 1, 20),
                                          page("/a.pdf", 5, 40)};
    // Mode 0 orders by path, mode 1 by page number (1, 2, 5, 9), and mode 2 by date (10, 20, 30,
    // 40).
    EXPECT_EQ(labels(*BookmarkNode::sort(nodes, 0)),
              (std::vector<std::string>{"/A.pdf#9", "/a.pdf#5", "/b.pdf#2", "/c.pdf#1"}));
    EXPECT_EQ(labels(*BookmarkNode::sort(nodes, 1)),
              (std::vector<std::string>{"/c.pdf#1", "/b.pdf#2", "/a.pdf#5", "/A.pdf#9"}));
    EXPECT_EQ(labels(*BookmarkNode::sort(nodes, 2)),
              (std::vector<std::string>{"/A.pdf#9", "/c.pdf#1", "/b.pdf#2", "/a.pdf#5"}));
    // A mode outside 0 to 2 gives no result at all rather than a list.
    EXPECT_FALSE(BookmarkNode::sort(nodes, 3));
    // sort returns a new list and leaves the one it was given in its original order.
    EXPECT_EQ(labels(nodes), (std::vector<std::string>{"/b.pdf#2", "/A.pdf#9", "/c.pdf#1", "/a.pdf#5"}));
}

TEST_F(BookmarksDataTest, RemovingAndRepointingMatchWholeComponents) {
    BookmarksData data;
    data.setAutosave(true);
    Ptr shelf = data.addFolder("Shelf", std::nullopt, nullptr);
    // Paths here differ in letter case and in component names that share a prefix, so the matching
    // below can be told apart from a plain string prefix test.
    for (const char* path : {"/Comics/a.cbz", "/comics/b/c.pdf", "/Comics2/a.cbz", "/Old/x.pdf"}) {
        Ptr book = data.addBookmark(BookmarkNode::initBook(getTitleFromPath(path), path), shelf);
        data.addBookmark(page(path, 1), book);
    }
    data.addBookmark(page("/COMICS/loose.pdf", 2), shelf);

    // "/old" matches "/Old" regardless of case, and the moved book's pages are written to a book
    // file under the new path.
    data.replaceBookPathFrom("/old", "/New");
    EXPECT_TRUE(fs::exists(bookFile("/New/x.pdf")));
    // "/Comics" removes /Comics/a.cbz, /comics/b/c.pdf and the loose page at /COMICS/loose.pdf,
    // matching without regard to case and at any depth. /Comics2/a.cbz stays, because "Comics2" is
    // a different path component.
    data.removeByBookPath("/Comics");
    EXPECT_EQ(tree(data), (std::vector<std::string>{"Folder:Shelf", "Book:/Comics2/a.cbz", "Page:/Comics2/a.cbz",
                                                    "Book:/New/x.pdf", "Page:/New/x.pdf"}));
    BookmarksData back;
    back.load();
    EXPECT_EQ(tree(back), tree(data));
}

TEST_F(BookmarksDataTest, OneBookNodePerBook) {
    BookmarksData data;
    data.setAutosave(true);
    Ptr first = data.addBookmark(BookmarkNode::initBook("x", "/A/x.pdf"), nullptr);
    // A book with no pages yet is still found by its path.
    EXPECT_EQ(data.getBookmarkNodeOfBook("/A/x.pdf"), first);  // found without pages

    // A second book node for the same book (other letter case) merges into the first.
    Ptr second = BookmarkNode::initBook("x", "/a/X.pdf");
    second->addChildNode(page("/a/X.pdf", 7));
    // The returned node is the existing book, whose pages gain page 7. No second book is placed in
    // Elsewhere, so that folder stays empty.
    EXPECT_EQ(data.addBookmark(second, data.addFolder("Elsewhere", std::nullopt, nullptr)), first);
    EXPECT_EQ(tree(data), (std::vector<std::string>{"Book:/A/x.pdf", "Page:/a/X.pdf", "Folder:Elsewhere"}));

    // Re-pointing that brings two books onto one path merges them too.
    Ptr other = data.addBookmark(BookmarkNode::initBook("x", "/B/x.pdf"), nullptr);
    data.addBookmark(page("/B/x.pdf", 8), other);
    // After the re-pointing, B's page 8 is appended to A's pages and the node for /B/x.pdf is
    // gone.
    data.replaceBookPathFrom("/B", "/A");
    EXPECT_EQ(tree(data), (std::vector<std::string>{"Book:/A/x.pdf", "Page:/a/X.pdf", "Page:/A/x.pdf",
                                                    "Folder:Elsewhere"}));

    // A file that names one book twice loads one node with the book's pages once.
    python(R"(
book = {'nodeType': 'Book', 'name': 'x', 'path': '/A/x.pdf', 'page': 0}
plistlib.dump({'type': 'Bookmark', 'version': 2, 'updatedDate': datetime.datetime(2024, 1, 1), 'data':
               {'nodeType': 'Folder', 'name': 'Bookmarks', 'page': 0, 'nodeChildren': [book, dict(book, path='/a/x.PDF')]}},
              open(os.path.join(HOME_DIR, 'Library', '_KorvaneBookmarks.xml'), 'wb'))
)");
    // The book file for /A/x.pdf, autosaved above, holds two pages, and they load once even though
    // the main file names the book twice.
    BookmarksData back;
    back.load();
    EXPECT_EQ(tree(back), (std::vector<std::string>{"Book:/A/x.pdf", "Page:/a/X.pdf", "Page:/A/x.pdf"}));

    // A book that still has pages is kept; only once its children are cleared does removeEmptyBook
    // take it out of the tree.
    data.removeEmptyBook(data.rootNode());
    EXPECT_EQ(data.getBookmarkNodeOfBook("/A/x.pdf"), first);
    first->setNodeChildren({});
    data.removeEmptyBook(data.rootNode());
    EXPECT_EQ(data.getBookmarkNodeOfBook("/A/x.pdf"), nullptr);
}

TEST_F(BookmarksDataTest, DamagedFilesLoadWhatTheyCanAndStayUntilChanged) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> loaded;
    };
    // The head opens the root's children and holds one good folder, "Kept", so each case shows
    // which parts survive the damage that follows.
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>data</key><dict><key>nodeType</key><string>Folder</string>
<key>name</key><string>Bookmarks</string><key>nodeChildren</key><array>
<dict><key>nodeType</key><string>Folder</string><key>name</key><string>Kept</string></dict>
)";
    const std::string tail = "</array></dict></dict></plist>\n";
    const Case cases[] = {
        {"not a property list", "garbage", {}},
        {"cut short", head, {}},
        {"top node is a page", R"(<plist><dict><key>data</key><dict><key>nodeType</key><string>Page</string>
<key>path</key><string>/a.pdf</string></dict></dict></plist>)", {}},
        {"unknown node type", head + "<dict><key>nodeType</key><string>Shelf</string></dict>" + tail, {"Folder:Kept"}},
        {"node is a string", head + "<string>x</string>" + tail, {"Folder:Kept"}},
        {"book path steps out", head + "<dict><key>nodeType</key><string>Book</string><key>path</key>"
                                       "<string>/../../../escape</string></dict>" + tail, {"Folder:Kept"}},
        {"children are a string", head + "<dict><key>nodeType</key><string>Folder</string><key>name</key>"
                                         "<string>F</string><key>nodeChildren</key><string>x</string></dict>" + tail,
         {"Folder:Kept", "Folder:F"}},
    };
    for (const Case& c : cases) {
        // Each case starts from nothing but this main file; the book files are left as they are.
        writeFile(BookmarksData::filePath(), c.bytes);
        BookmarksData data;
        data.setAutosave(true);
        data.load();
        EXPECT_EQ(tree(data), c.loaded) << c.name;
        // Saving with no change succeeds but must leave the damaged bytes exactly as they were, so
        // nothing that could not be read is lost.
        EXPECT_TRUE(data.save()) << c.name;
        EXPECT_TRUE(readFile(BookmarksData::filePath()) == c.bytes) << c.name << ": the file was overwritten";
        // The book path "/../../../escape" must never make anything be written outside the home.
        EXPECT_FALSE(fs::exists(home / "escape")) << c.name;

        // With autosave on, this first real change rewrites the file: what loaded, followed by the
        // new folder.
        data.addFolder("New", std::nullopt, nullptr);
        BookmarksData back;
        back.load();
        std::vector<std::string> expected = c.loaded;
        expected.push_back("Folder:New");
        EXPECT_EQ(tree(back), expected) << c.name;
    }
}

TEST_F(BookmarksDataTest, DamagedBookFileStaysUntilThatBookChanges) {
    BookmarksData data;
    data.setAutosave(true);
    Ptr x = data.addBookmark(BookmarkNode::initBook("x", "/x.pdf"), nullptr);
    data.addBookmark(page("/x.pdf", 1), x);
    Ptr y = data.addBookmark(BookmarkNode::initBook("y", "/y.pdf"), nullptr);
    data.addBookmark(page("/y.pdf", 2), y);
    // This book file is cut short, so reading it back yields no pages for /x.pdf.
    writeFile(bookFile("/x.pdf"), "<plist><dict><key>data</key>");

    BookmarksData back;
    back.setAutosave(true);
    back.load();
    Ptr bx = back.getBookmarkNodeOfBook("/x.pdf");
    ASSERT_TRUE(bx);
    EXPECT_TRUE(bx->nodeChildren().empty());
    // A change elsewhere saves the tree but leaves the damaged file alone...
    back.addBookmark(page("/y.pdf", 3), back.getBookmarkNodeOfBook("/y.pdf"));
    EXPECT_EQ(readFile(bookFile("/x.pdf")), "<plist><dict><key>data</key>");
    // ...until the user changes that book's pages.
    back.addBookmark(page("/x.pdf", 5), bx);
    BookmarksData again;
    again.load();
    EXPECT_EQ(labels(again.getBookmarkNodeOfBook("/x.pdf")->nodeChildren()), (std::vector<std::string>{"/x.pdf#5"}));
    EXPECT_EQ(labels(again.getBookmarkNodeOfBook("/y.pdf")->nodeChildren()),
              (std::vector<std::string>{"/y.pdf#2", "/y.pdf#3"}));
}

TEST_F(BookmarksDataTest, FailedSaveReportsFailureAndKeepsTheOldFiles) {
    BookmarksData data;
    data.setAutosave(true);
    buildSample(data);
    const std::string main = readFile(BookmarksData::filePath());
    const std::string pages = readFile(bookFile("/Comics/a.cbz"));

    // Autosave is turned off so that the bad page is not written by the add itself; only the
    // explicit save below tries to write.
    data.setAutosave(false);
    // The byte 0xff is not valid UTF-8, so the name cannot be written to an XML file and the save
    // fails.
    data.addBookmark(BookmarkNode::initWithPath("/Comics/a.cbz", std::string("bad \xff name"), 12, std::nullopt,
                                                std::nullopt),
                     data.getBookmarkNodeOfBook("/Comics/a.cbz"));
    // A failed save returns false and leaves both files on disk exactly as the last good save
    // wrote them.
    EXPECT_TRUE(data.save() == false);
    EXPECT_EQ(readFile(BookmarksData::filePath()), main);
    EXPECT_EQ(readFile(bookFile("/Comics/a.cbz")), pages);

    // A book path that cannot name a file is never written.
    EXPECT_FALSE(BookmarksData::saveBookmarkNodeOfBook("/../outside", *data.rootNode()));
    EXPECT_FALSE(BookmarksData::bookFilePath("relative/x.pdf"));
}
