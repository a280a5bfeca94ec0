// The PDF document model: page indexes from the page tree, named destinations, the outline tree,
// viewer preferences, the Info fields, and files whose links loop.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/WorkTally.h"
#include "engine/OpenedBook.h"
#include "engine/PDFData.h"
#include "engine/PDFObjectValues.h"
#include "engine/PageBookSupport.h"
#include "engine/ResourceCGPDFDocument.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "platform/pdf/PdfBuilder.h"
#include "support/TestSupport.h"

using korvane::PDFData;
using kvtest::PdfBuilder;

namespace {

// Builds an indirect reference to object n with generation 0. For example, ref(7) gives "7 0 R".
// Every builder object a test links to is named this way.
std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// A book of 13 pages in a two-level page tree: the root's kids are a Pages node holding pages
// 0 to 9 and a Pages node holding pages 10 to 12. Tests add objects and catalog entries, then
// write the file.
class TreeBook {
public:
    // The catalog and root are reserved first so their numbers exist before any object that points
    // at them. The two Pages nodes are reserved as well, because each page names its parent before
    // that parent's body is set.
    TreeBook() {
        catalog = b.reserve();
        root = b.reserve();
        int first = b.reserve(), second = b.reserve();
        std::string firstKids, secondKids;
        for (int i = 0; i < 13; ++i) {
            // Indexes 0 to 9 go under the first node and 10 to 12 under the second, which matches
            // the counts 10 and 3 set below, summing to the root's 13.
            const int parent = i < 10 ? first : second;
            // pages records each leaf's object number in document order, so pages[i] is page index
            // i; dest() depends on this.
            pages.push_back(b.add("<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 100 150] >>"));
            (i < 10 ? firstKids : secondKids) += ref(pages.back()) + " ";
        }
        // Each parent's body is set only after the loop, because its Kids list needs the leaf
        // numbers gathered above.
        b.set(first, "<< /Type /Pages /Parent " + ref(root) + " /Kids [" + firstKids + "] /Count 10 >>");
        b.set(second, "<< /Type /Pages /Parent " + ref(root) + " /Kids [" + secondKids + "] /Count 3 >>");
        // The root has no Parent entry; this is what marks it as the top of the tree.
        b.set(root, "<< /Type /Pages /Kids [" + ref(first) + " " + ref(second) + "] /Count 13 >>");
    }

    // An explicit destination to page i.
    std::string dest(int i) const { return "[" + ref(pages[static_cast<std::size_t>(i)]) + " /Fit]"; }

    // The catalog body is set only here, so any entry a test wants must come through catalogExtra.
    // info goes to build with the catalog; tests that add no Info dictionary keep the default 0.
    // The path is returned so the call can feed PDFData's constructor directly.
    std::string write(const std::string& path, const std::string& catalogExtra, int info = 0) {
        b.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + " " + catalogExtra + " >>");
        kvtest::writeFile(path, b.build(catalog, info));
        return path;
    }

    // Public so tests can add their own objects to the same file before write.
    PdfBuilder b;
    // Object numbers of the catalog and the root Pages node; 0 until the constructor reserves
    // them.
    int catalog = 0, root = 0;
    std::vector<int> pages;
};

// Gives each test its own temporary directory, so the same file names can be reused across tests.
class PDFDataTest : public ::testing::Test {
protected:
    // Joins a file name onto the test's temporary directory.
    std::string path(const std::string& name) const { return (dir / name).string(); }
    kvtest::TempDir dir;
};

// Counts the nodes of an outline tree, following "First" and "Next".
int countOutlineNodes(const fnd::Dictionary& node) {
    // Walks with an explicit stack rather than recursion, so a sibling chain of thousands of items
    // does not deepen the call stack. A key is followed only when its value is a dictionary.
    int n = 0;
    std::vector<const fnd::Dictionary*> pending{&node};
    while (!pending.empty()) {
        const fnd::Dictionary* d = pending.back();
        pending.pop_back();
        ++n;
        for (const char* key : {"First", "Next"})
            if (auto it = d->find(key); it != d->end() && it->second.dictionary()) pending.push_back(it->second.dictionary());
    }
    return n;
}

// Returns kNullValue for a missing key instead of inserting one, so comparisons against an absent
// entry just fail.
const fnd::Value& at(const fnd::Dictionary& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? fnd::kNullValue : it->second;
}

TEST_F(PDFDataTest, PageIndexesComeFromThePageTree) {
    TreeBook book;
    PDFData data(book.write(path("tree.pdf"), ""));
    // ASSERT rather than EXPECT, so the loop below never asks for pages the document lacks.
    ASSERT_EQ(data.numOfPages(), 13);
    // The static form counts pages from the path alone, without a model.
    EXPECT_EQ(PDFData::getNumPages(path("tree.pdf")), 13);

    const auto& document = data.pdfDocument()->cgPDFDocument();
    // The document's page() is one-based while PDFData's indexes are zero-based, so page 1 here is
    // index 0.
    const pdf::Dictionary root = data.getRootPageNode(document->page(1)->dictionary());
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        const pdf::Dictionary page = document->page(i + 1)->dictionary();
        // The third leaf under the second Pages kid, whose sibling counts 10, is page 12.
        EXPECT_EQ(data.getPageNumberOfPage(page), i);
        int index = 0;
        // Walks down from the root to find the page, writes its zero-based position into index,
        // and reports whether it was found.
        EXPECT_TRUE(data.getPageIndexInPageTree(root, page, &index));
        EXPECT_EQ(index, i);
        // Every page, following its Parent chain, must arrive at the very same root object, not
        // just an equal one.
        EXPECT_TRUE(data.getRootPageNode(page).isSameObject(root));
    }
}

TEST_F(PDFDataTest, NamedDestinationsFollowTheNameTreeAndItsLimits) {
    TreeBook book;
    // The first kid's limits leave out "c" although its Names hold it: the lookup must not look
    // inside. The second holds a string key and a dictionary value, the third a name key and a
    // key whose first value has no page.
    const int liar = book.b.add("<< /Limits [(x) (y)] /Names [(c) " + book.dest(3) + "] >>");
    // The value for "m" is a dictionary whose D holds the destination; case {"m", 5} shows the
    // lookup unwraps D.
    const int left = book.b.add("<< /Limits [(a) (m)] /Names [(a) " + book.dest(0) + " (m) << /D [" +
                                ref(book.pages[5]) + " /XYZ 0 0 0] >>] >>");
    // "q" appears twice. Its first value, 99, is no destination, so the expected 7 means the
    // lookup moves on to the second entry with the same key.
    const int right = book.b.add("<< /Limits [(n) (z)] /Names [/n " + book.dest(12) + " (q) 99 (q) " + book.dest(7) +
                                 " (z) " + book.dest(9) + "] >>");
    // Limits a to z cover both children, so names from either half pass this node.
    const int middle = book.b.add("<< /Limits [(a) (z)] /Kids [" + ref(left) + " " + ref(right) + "] >>");
    // The root has no Limits. liar comes first, so the lookup must rule it out by its limits
    // rather than by what it holds.
    const int dests = book.b.add("<< /Kids [" + ref(liar) + " " + ref(middle) + "] >>");
    PDFData data(book.write(path("names.pdf"), "/Names << /Dests " + ref(dests) + " >>"));

    const struct {
        const char* name;
        int page;
    } cases[] = {{"a", 0}, {"m", 5}, {"n", 12}, {"q", 7}, {"z", 9}, {"c", -1}, {"b", -1}, {"zz", -1}, {"", -1}};
    // "c" gives -1 because only the liar holds it. "b" falls inside left's limits but is absent.
    // "zz" sorts after right's upper limit "z".
    for (const auto& c : cases) EXPECT_EQ(data.getDestinationPageNumber(c.name), c.page) << c.name;

    // The skeleton keeps the tree's shape and limits, not the names.
    const fnd::Dictionary* names = data.names();
    ASSERT_NE(names, nullptr);
    const fnd::Value& top = at(*names, "Dests");
    // The skeleton keeps both of the root's kids, the liar included.
    ASSERT_EQ(top["Kids"].size(), 2u);
    EXPECT_EQ(top["Kids"].at(0)["Limits"], fnd::Value::makeArray({"x", "y"}));
    EXPECT_EQ(top["Kids"].at(1)["Kids"].size(), 2u);
    EXPECT_FALSE(top["Kids"].at(0).contains("Names"));
    // A second call returns the same pointer, so the skeleton is built once and then cached in the
    // model.
    EXPECT_EQ(data.names(), names) << "built once";
}

// Name trees as no producer means to write them: every read ends, answers what the well-formed
// part holds, and a name it cannot place is -1 (its links make no area).
TEST_F(PDFDataTest, MalformedNameTreesEndTheReadAndPlaceNothingWrong) {
    struct Case {
        const char* what;
        std::function<std::string(TreeBook&)> dests;  // the catalog's /Names value
        std::vector<std::pair<std::string, int>> expected;
    };
    // Adds a leaf node with the given Names entries and returns a reference to it, ready to drop
    // into a Kids array.
    auto leaf = [](TreeBook& b, const std::string& entries) { return ref(b.b.add("<< /Names [" + entries + "] >>")); };
    const std::vector<Case> cases = {
        {"a kid that holds its parent and itself",
         [&](TreeBook& b) {
             // root and loop are reserved so each can name the other. loop lists root and itself,
             // and it comes before the real leaf, so the walk must leave the loop before it can
             // find "x"; "y" being -1 shows the walk ends.
             const int root = b.b.reserve(), loop = b.b.reserve();
             b.b.set(loop, "<< /Kids [" + ref(root) + " " + ref(loop) + "] >>");
             b.b.set(root, "<< /Kids [" + ref(loop) + " " + leaf(b, "(x) " + b.dest(2)) + "] >>");
             return "<< /Dests " + ref(root) + " >>";
         },
         {{"x", 2}, {"y", -1}}},
        {"one leaf listed 100000 times and as many entries that are no nodes",
         [&](TreeBook& b) {
             // The same leaf reference, followed by 0, null and a string, is repeated 100000
             // times, making 400000 Kids entries. "m" in the last kid must still be reached after
             // all of them.
             const std::string same = leaf(b, "(a) " + b.dest(1)) + " ";
             std::string kids;
             for (int i = 0; i < 100000; ++i) kids += same + "0 null (k) ";
             return "<< /Dests << /Kids [" + kids + leaf(b, "(m) " + b.dest(3)) + "] >> >>";
         },
         {{"a", 1}, {"m", 3}}},
        {"kids and names of the wrong types",
         [&](TreeBook& b) {
             // Here Kids and Names are dictionaries instead of arrays. Keys 1 and null are not
             // strings. The values are an integer, a name, a dictionary with no D, a D that is a
             // name, and an array that starts with a number instead of a page. Only "good" is
             // placed, and "odd" has no value because the count of entries is odd.
             return "<< /Dests << /Kids [<< /Kids << /a 1 >> >> << /Names << /b 2 >> >> " +
                    leaf(b, "1 " + b.dest(4) + " null " + b.dest(4) +
                                " (int) 7 (name) /page (noD) << /S /GoTo >> "
                                "(nameD) << /D /x >> (number) [3 /Fit] (good) " +
                                b.dest(6) + " (odd)") +
                    "] >> >>";
         },
         {{"a", -1},
          {"b", -1},
          {"int", -1},
          {"name", -1},
          {"noD", -1},
          {"nameD", -1},
          {"number", -1},
          {"good", 6},
          {"odd", -1}}},
        {"limits that are no text, or only one",
         [&](TreeBook& b) {
             // The top Limits are numbers and the child's Limits have a single element. "c" is
             // still found on page 7, so limits that cannot be read do not exclude a kid.
             return "<< /Dests << /Limits [1 2] /Kids [<< /Limits [(zz)] /Names [(c) " + b.dest(7) + "] >>] >> >>";
         },
         {{"c", 7}}},
        {"a Dests tree that is an array, and a tree deeper than the read goes",
         [&](TreeBook& b) {
             std::string deep = "<< /Names [(deep) " + b.dest(8) + "] >>";
             // The deep tree sits under Other, wrapped kMaxNameTreeDepth + 10 times, so the read
             // must stop on it. Because Dests is an array here, "arr" is not placed either, even
             // though its leaf holds it.
             for (int i = 0; i < PDFData::kMaxNameTreeDepth + 10; ++i) deep = "<< /Kids [" + deep + "] >>";
             return "<< /Dests [" + leaf(b, "(arr) " + b.dest(9)) + "] /Other " + deep + " >>";
         },
         {{"arr", -1}, {"deep", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh book and rewrites the same file.
        TreeBook book;
        const std::string names = c.dests(book);
        PDFData data(book.write(path("malformed.pdf"), "/Names " + names));
        for (const auto& [name, page] : c.expected) EXPECT_EQ(data.getDestinationPageNumber(name), page) << name;
    }

    // The same tree with the deep leaf where the read still reaches it.
    TreeBook book;
    std::string deep = "<< /Names [(deep) " + book.dest(8) + "] >>";
    // Only kMaxNameTreeDepth - 1 wrappers, and placed under Dests, so the leaf is within the limit
    // and page 8 is found; this is 11 wrappers fewer than the case above.
    for (int i = 0; i < PDFData::kMaxNameTreeDepth - 1; ++i) deep = "<< /Kids [" + deep + "] >>";
    PDFData data(book.write(path("deep.pdf"), "/Names << /Dests " + deep + " >>"));
    EXPECT_EQ(data.getDestinationPageNumber("deep"), 8);
}

// A manual of hundreds of pages whose name tree xdvipdfmx wrote four kids to a node: every name
// its links use is placed where the tree's own lookup places it.
TEST_F(PDFDataTest, ARealManualsNamedDestinationsMatchTheTreesLookup) {
    const std::string manual = "/usr/share/debian-reference/debian-reference.en.pdf";
    // The file must be installed on the machine; ASSERT ends the test if it is not.
    ASSERT_TRUE(fnd::fileExists(manual)) << "scripts/install-deps.sh installs it";
    PDFData data(manual);
    const auto& document = data.pdfDocument()->cgPDFDocument();
    pdf::Dictionary namesDict, dests;
    // Both the catalog's Names dictionary and its Dests entry must exist for the comparison below
    // to mean anything.
    ASSERT_TRUE(document->catalog().getDictionary("Names", &namesDict) && namesDict.getDictionary("Dests", &dests));
    const fnd::Dictionary* skeleton = data.names();
    ASSERT_TRUE(skeleton && skeleton->count("Dests"));
    // This is the skeleton's Dests node, which getPageNumber takes together with the document's
    // Dests dictionary and a name.
    const fnd::Dictionary& root = *skeleton->at("Dests").dictionary();
    int named = 0, placed = 0;
    for (int p = 1; p <= data.numOfPages(); ++p) {
        pdf::Array annots;
        // Pages without an Annots array are skipped.
        if (!document->page(p)->dictionary().getArray("Annots", &annots)) continue;
        for (std::size_t i = 0; i < annots.count(); ++i) {
            pdf::Dictionary annot, action;
            std::string name;
            if (!annots.getDictionary(i, &annot) || !annot.getDictionary("A", &action)) continue;
            pdf::String target;
            // Only actions whose D is a string, meaning a named destination, are counted; explicit
            // array destinations are skipped.
            if (!action.getString("D", &target)) continue;
            name = target.textString();
            ++named;
            const int page = data.getDestinationPageNumber(name);
            // A bool adds 0 or 1, so placed counts the names that found a page.
            placed += page >= 0;
            // The cached per-model lookup must give the same answer as the direct walk of the
            // document's tree for every name.
            ASSERT_EQ(page, data.getPageNumber(dests, root, name)) << name;
        }
    }
    // Over 800 names are checked, and every one of them must land on a page.
    EXPECT_GT(named, 800);
    EXPECT_EQ(placed, named);
}

// The reader's open book reads a PDF's name tree once for every model of the file made while it
// is open, on any thread; a file changed on disk is read afresh, and without an open book each
// model reads it once.
TEST_F(PDFDataTest, TheNameTreeIsReadOncePerOpenedBook) {
    using korvane::WorkTally;
    const std::string file = path("linked.pdf");
    // Writes an 8-page file whose names page.0 to page.7 lead to pages 0 to 7, as the checks below
    // expect.
    kvtest::writeCairoLinkedBook(file, 8, {});
    auto reads = [] { return WorkTally::total(WorkTally::kNameTreeRead); };

    auto book = korvane::OpenedBook::open(file);
    // Taken after the book is opened, so the differences below count only reads from this point
    // on.
    const auto before = reads();
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    // Four threads each build their own model and ask all 8 names, starting at offset t, so the
    // threads begin with different names. That gives 4 × 8 = 32 right answers.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            PDFData data(file);
            for (int page = 0; page < 8; ++page)
                right += data.getDestinationPageNumber(fnd::format("page.%d", (page + t) % 8)) == (page + t) % 8;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(right.load(), 32);
    EXPECT_EQ(PDFData(file).getDestinationPageNumber("page.7"), 7);
    // Five models in total, four threads plus one, yet the tree was read once.
    EXPECT_EQ(reads() - before, 1u);

    // Another book at the path: its own tree, read for it.
    kvtest::writeCairoLinkedBook(file, 5, {});
    // page.7 is gone from the 5-page file, showing that the new tree was read rather than the open
    // book's old one.
    EXPECT_EQ(PDFData(file).getDestinationPageNumber("page.7"), -1);
    EXPECT_EQ(PDFData(file).getDestinationPageNumber("page.4"), 4);
    // Two models against the stale book make two reads, for 3 in all.
    EXPECT_EQ(reads() - before, 3u) << "one read for each model while the open book is stale";

    // Once the book is closed, the model is left to read on its own.
    book.reset();
    PDFData alone(file);
    EXPECT_EQ(alone.getDestinationPageNumber("page.1"), 1);
    EXPECT_EQ(alone.getDestinationPageNumber("page.2"), 2);
    // Two lookups on one model cost a single read, so the model keeps what it read.
    EXPECT_EQ(reads() - before, 4u) << "once for the model";
}

TEST_F(PDFDataTest, OutlineTreeResolvesDestinations) {
    TreeBook book;
    // A name tree mapping ch1 to page 5 and intro to page 0.
    const int dests = book.b.add("<< /Names [(ch1) " + book.dest(5) + " (intro) " + book.dest(0) + "] >>");
    // All items are reserved first, so First, Next, Parent and Last can point forward.
    const int top = book.b.reserve(), first = book.b.reserve(), child = book.b.reserve(), second = book.b.reserve(),
              third = book.b.reserve(), fourth = book.b.reserve();
    book.b.set(top, "<< /Type /Outlines /First " + ref(first) + " /Last " + ref(fourth) + " >>");
    // Dest is a string name here, resolved through the name tree.
    book.b.set(first, "<< /Title (Chapter 1) /Parent " + ref(top) + " /Dest (ch1) /First " + ref(child) +
                          " /Next " + ref(second) + " >>");
    book.b.set(child, "<< /Title (Section) /Parent " + ref(first) + " /Dest " + book.dest(12) + " >>");
    // A UTF-16 title, a named destination given as a name, and a GoTo action.
    book.b.set(second, "<< /Title <FEFF00C90074006500B2> /Dest /intro /A << /S /GoTo /D (ch1) >> /Next " +
                           ref(third) + " >>");
    // Only in the old catalog Dests dictionary, which is not consulted; then a URI action.
    book.b.set(third, "<< /Title (Old) /Dest /legacy /Next " + ref(fourth) + " >>");
    book.b.set(fourth, "<< /Title (Web) /A << /S /URI /URI (http://example.com/) >> >>");
    // The old-style catalog Dests maps legacy to page 2. The test expects no page for it, as
    // described above.
    PDFData data(book.write(path("outline.pdf"), "/Outlines " + ref(top) + " /Names << /Dests " + ref(dests) +
                                                     " >> /Dests << /legacy " + book.dest(2) + " >>"));

    const fnd::Dictionary* outline = data.outlines();
    ASSERT_NE(outline, nullptr);
    // The converted outline's top level is the first item, Chapter 1; the Outlines dictionary's
    // own entries are not part of it.
    const fnd::Value root(*outline);
    EXPECT_EQ(root["Title"], fnd::Value("Chapter 1"));
    // Dest becomes a dictionary that carries the resolved PageNumber.
    EXPECT_EQ(root["Dest"]["PageNumber"], fnd::Value(5));
    EXPECT_EQ(root["First"]["Title"], fnd::Value("Section"));
    EXPECT_EQ(root["First"]["Dest"]["PageNumber"], fnd::Value(12));
    EXPECT_FALSE(root["First"].contains("Next"));

    const fnd::Value& two = root["Next"];
    // The UTF-16 title comes back as UTF-8 bytes.
    EXPECT_EQ(two["Title"], fnd::Value("\xC3\x89te\xC2\xB2"));
    EXPECT_EQ(two["Dest"]["PageNumber"], fnd::Value(0));
    // The GoTo action's string D is resolved as well, so A gains PageNumber 5 while Dest keeps
    // page 0.
    EXPECT_EQ(two["A"]["PageNumber"], fnd::Value(5));

    const fnd::Value& three = two["Next"];
    EXPECT_EQ(three["Title"], fnd::Value("Old"));
    ASSERT_TRUE(three["Dest"].isDictionary());
    // A Dest that does not resolve is still kept as a dictionary, just without PageNumber.
    EXPECT_FALSE(three["Dest"].contains("PageNumber"));

    const fnd::Value& four = three["Next"];
    EXPECT_EQ(four["Title"], fnd::Value("Web"));
    ASSERT_TRUE(four["A"].isDictionary());
    EXPECT_FALSE(four["A"].contains("PageNumber"));
    EXPECT_FALSE(four.contains("Dest"));
    EXPECT_FALSE(four.contains("Next"));
    // The five nodes are Chapter 1, Section, the UTF-16 item, Old and Web.
    EXPECT_EQ(countOutlineNodes(*outline), 5);
}

TEST_F(PDFDataTest, ViewerPreferencesAndLayoutBecomePlainValues) {
    TreeBook book;
    const std::string prefs =
        "<< /Direction /R2L /HideToolbar true /NumCopies 2 /Scale 1.5 /PrintPageRange [1 3] /Note (t\\351) "
        "/Nested << /A 1 >> /List [<< /K /V /Deep << /X 1 >> >> [1 [2]] null] >>";
    PDFData data(book.write(path("prefs.pdf"), "/ViewerPreferences " + prefs + " /PageLayout /TwoPageRight"));

    const fnd::Dictionary* vp = data.viewerPreferences();
    ASSERT_NE(vp, nullptr);
    const fnd::Value v(*vp);
    EXPECT_EQ(v["Direction"], fnd::Value("R2L"));
    EXPECT_EQ(v["HideToolbar"], fnd::Value(true));
    EXPECT_EQ(v["NumCopies"], fnd::Value(2));
    // Reals are compared with DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(v["Scale"].toReal(), 1.5);
    EXPECT_EQ(v["PrintPageRange"], fnd::Value::makeArray({1, 3}));
    EXPECT_EQ(v["Note"], fnd::Value("t\xC3\xA9"));
    // A dictionary inside the dictionary is not descended into; one inside an array is, one level.
    EXPECT_EQ(v["Nested"], fnd::Value::makeDictionary());
    fnd::Value element;
    element["K"] = "V";
    element["Deep"] = fnd::Value::makeDictionary();
    // The null in List is dropped, leaving two elements. The array nested inside the inner array
    // is kept.
    EXPECT_EQ(v["List"], fnd::Value::makeArray({element, fnd::Value::makeArray({1, fnd::Value::makeArray({2})})}));
    // PageLayout comes from the catalog, apart from the preferences, as the name without its
    // slash.
    EXPECT_EQ(data.pageLayout(), std::optional<std::string>("TwoPageRight"));
}

TEST_F(PDFDataTest, DocumentInfoFields) {
    TreeBook book;
    const int info = book.b.add(
        "<< /Title <FEFF65E5672C> /Author (A. Writer) /Subject (S) /Creator (C) /Producer (P) /Trapped /True "
        "/CreationDate (D:20200102030405Z) /ModDate (yesterday) >>");
    PDFData data(book.write(path("info.pdf"), "", info));
    // Info fields stay empty until parseDocumentInfo is called; building the model does not fill
    // them.
    EXPECT_FALSE(data.title());
    data.parseDocumentInfo();
    // The UTF-16 title is returned as UTF-8 bytes.
    EXPECT_EQ(data.title(), std::optional<std::string>("\xE6\x97\xA5\xE6\x9C\xAC"));
    EXPECT_EQ(data.author(), std::optional<std::string>("A. Writer"));
    EXPECT_EQ(data.subject(), std::optional<std::string>("S"));
    EXPECT_EQ(data.creator(), std::optional<std::string>("C"));
    EXPECT_EQ(data.producer(), std::optional<std::string>("P"));
    // Trapped is a name, returned as its text.
    EXPECT_EQ(data.trapped(), std::optional<std::string>("True"));
    ASSERT_TRUE(data.creationDate());
    // The D: string is converted to a date measured from 1970.
    EXPECT_DOUBLE_EQ(data.creationDate()->timeIntervalSince1970(), 1577934245.0);
    EXPECT_FALSE(data.modDate()) << "a date string that does not convert";
}

TEST_F(PDFDataTest, AFileThatDoesNotOpenHasNothing) {
    kvtest::writeFile(path("junk.pdf"), "%PDF-1.4 this is not a document");
    // An unparsable file and a missing path must both give the same empty model.
    for (const std::string& p : {path("junk.pdf"), path("missing.pdf")}) {
        PDFData data(p);
        EXPECT_EQ(data.numOfPages(), 0);
        EXPECT_EQ(data.pdfDocument(), nullptr);
        EXPECT_EQ(data.names(), nullptr);
        EXPECT_EQ(data.outlines(), nullptr);
        EXPECT_EQ(data.viewerPreferences(), nullptr);
        EXPECT_FALSE(data.pageLayout());
        EXPECT_EQ(data.getDestinationPageNumber("a"), -1);
        // Called on a model with no document, it leaves every field empty.
        data.parseDocumentInfo();
        EXPECT_FALSE(data.title());
        EXPECT_EQ(PDFData::getNumPages(p), 0);
    }
}

TEST_F(PDFDataTest, ADocumentIsOpenedUncachedForEveryModel) {
    TreeBook book;
    const std::string p = book.write(path("own.pdf"), "");
    // The cache is emptied first, so the entry count below reflects only this test.
    korvane::ResourceCacheManager::releaseAllCache();
    PDFData a(p), b(p);
    ASSERT_TRUE(a.pdfDocument() && b.pdfDocument());
    // Each model opens its own document object.
    EXPECT_NE(a.pdfDocument()->cgPDFDocument(), b.pdfDocument()->cgPDFDocument());
    // Two models leave nothing behind in the cache.
    EXPECT_EQ(korvane::ResourceCacheManager::numberOfEntries(korvane::ResourceKind::PDFDocument), 0u);
    // The cached call shares one document.
    auto c1 = korvane::ResourceCacheManager::createCGPDFDocument(p);
    auto c2 = korvane::ResourceCacheManager::createCGPDFDocument(p);
    ASSERT_TRUE(c1);
    // The cached call returns the same pointer for the same path.
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(korvane::ResourceCacheManager::createCGPDFDocument(path("none.pdf")), nullptr);
    // The cache is emptied again so later tests start from nothing.
    korvane::ResourceCacheManager::releaseAllCache();
}

// Files whose links loop or go absurdly deep: every walk ends, and the well-formed part of the
// answer is still there.
TEST_F(PDFDataTest, LoopingAndDeepLinksEndTheWalk) {
    TreeBook book;
    // Outline: two items whose Next links point at each other, the first also its own First.
    const int top = book.b.reserve(), one = book.b.reserve(), two = book.b.reserve();
    book.b.set(top, "<< /First " + ref(one) + " >>");
    book.b.set(one, "<< /Title (One) /First " + ref(one) + " /Next " + ref(two) + " /Dest " + book.dest(1) + " >>");
    book.b.set(two, "<< /Title (Two) /Next " + ref(one) + " /First " + ref(top) + " >>");
    // Name tree: a kid whose Kids hold the root again; a kid shared by every level would
    // multiply the walk without the seen-set.
    const int namesRoot = book.b.reserve(), loopKid = book.b.reserve();
    book.b.set(loopKid, "<< /Kids [" + ref(namesRoot) + " " + ref(loopKid) + "] >>");
    // The root lists loopKid twice, and loopKid lists both the root and itself.
    book.b.set(namesRoot, "<< /Kids [" + ref(loopKid) + " " + ref(loopKid) + "] >>");
    // A page whose Parent chain loops: two Pages nodes that are each other's parent.
    const int pa = book.b.reserve(), pb = book.b.reserve(), stray = book.b.reserve();
    book.b.set(pa, "<< /Type /Pages /Parent " + ref(pb) + " /Kids [" + ref(stray) + "] /Count 1 >>");
    book.b.set(pb, "<< /Type /Pages /Parent " + ref(pa) + " /Kids [" + ref(pa) + "] /Count 1 >>");
    // This page is not in the catalog's page tree; it is reachable only through the Other name
    // tree below.
    book.b.set(stray, "<< /Type /Page /Parent " + ref(pa) + " >>");
    // Kept under Other so the test can fetch the stray page from the catalog.
    const int strayDests = book.b.add("<< /Names [(stray) [" + ref(stray) + " /Fit]] >>");
    // Viewer preferences: an array that holds itself twice.
    const int selfArray = book.b.reserve();
    book.b.set(selfArray, "[" + ref(selfArray) + " " + ref(selfArray) + " 1]");
    PDFData data(book.write(path("loops.pdf"), "/Outlines " + ref(top) + " /Names << /Dests " + ref(namesRoot) +
                                                   " /Other " + ref(strayDests) + " >> /ViewerPreferences << /Loop " +
                                                   ref(selfArray) + " /Direction /L2R >>"));

    const fnd::Dictionary* outline = data.outlines();
    ASSERT_NE(outline, nullptr);
    // Only One and Two survive; every repeated link is left out.
    EXPECT_EQ(countOutlineNodes(*outline), 2);
    const fnd::Value root(*outline);
    EXPECT_EQ(root["Title"], fnd::Value("One"));
    EXPECT_EQ(root["Dest"]["PageNumber"], fnd::Value(1));
    EXPECT_EQ(root["Next"]["Title"], fnd::Value("Two"));

    // The looped name tree holds no names; the lookup ends and gives -1.
    EXPECT_EQ(data.getDestinationPageNumber("anything"), -1);
    ASSERT_NE(data.names(), nullptr);

    const auto& document = data.pdfDocument()->cgPDFDocument();
    pdf::Dictionary strayPage;
    // strayPage holds the catalog's Names dictionary. From there the path is Other, then Names,
    // then the value at index 1 (the destination array after the key), then that array's first
    // element, the page.
    ASSERT_TRUE(document->catalog().getDictionary("Names", &strayPage));
    pdf::Dictionary other;
    ASSERT_TRUE(strayPage.getDictionary("Other", &other));
    pdf::Array pairs, target;
    ASSERT_TRUE(other.getArray("Names", &pairs) && pairs.getArray(1, &target));
    pdf::Dictionary page;
    ASSERT_TRUE(target.getDictionary(0, &page));
    // Despite the Parent loop, a non-negative number comes back.
    EXPECT_GE(data.getPageNumberOfPage(page), 0);
    int index = 0;
    // The test here is that this call returns despite the loop in the Parent chain.
    data.getPageIndexInPageTree(data.getRootPageNode(page), page, &index);

    const fnd::Dictionary* prefs = data.viewerPreferences();
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(at(*prefs, "Direction"), fnd::Value("L2R"));
    // Loop is kept as an array, and the conversion ends despite the self-reference.
    EXPECT_TRUE(at(*prefs, "Loop").isArray());
}

TEST_F(PDFDataTest, AnEndlessSiblingChainIsCut) {
    TreeBook book;
    // 500 items beyond the cap, so the cut is plain to see.
    const int count = PDFData::kMaxOutlineNesting + 500;
    const int top = book.b.reserve();
    std::vector<int> items(static_cast<std::size_t>(count));
    for (int& n : items) n = book.b.reserve();
    for (int i = 0; i < count; ++i) {
        std::string body = "<< /Title (" + std::to_string(i) + ")";
        // The last item has no Next, so the chain is finite but longer than the cap.
        if (i + 1 < count) body += " /Next " + ref(items[static_cast<std::size_t>(i) + 1]);
        book.b.set(items[static_cast<std::size_t>(i)], body + " >>");
    }
    book.b.set(top, "<< /First " + ref(items[0]) + " >>");
    PDFData data(book.write(path("long.pdf"), "/Outlines " + ref(top)));
    const fnd::Dictionary* outline = data.outlines();
    ASSERT_NE(outline, nullptr);
    // Exactly kMaxOutlineNesting siblings are kept, counted from the first.
    EXPECT_EQ(countOutlineNodes(*outline), PDFData::kMaxOutlineNesting);
    EXPECT_EQ(at(*outline, "Title"), fnd::Value("0"));
}

TEST(PDFObjectValues, PlainConversions) {
    PdfBuilder b;
    const int pages = b.reserve();
    // The length 9 is passed so the string keeps its bytes past the NUL. The expected "text" shows
    // the conversion stops at the NUL.
    const int stream = b.addStream("", std::string("text\0tail", 9));
    // Two non-ASCII bytes; its conversion gives null.
    const int binary = b.addStream("", "\xff\xfe");
    const int catalog = b.add("<< /Type /Catalog /Pages " + ref(pages) + " /T true /I -7 /R 0.25 /N /Name /S (str) "
                              "/A [1 /x null (y) << /k 1 >>] /D << /k 1 >> /St " + ref(stream) + " /Bin " + ref(binary) +
                              " /Hi /caf#C3#A9 /Nul null >>");
    b.set(pages, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The file is opened from memory, with the data built by a lambda that is called right away.
    auto document = pdf::Document::openData([&] {
        std::string s = b.build(catalog);
        return fnd::Data(s.begin(), s.end());
    }());
    ASSERT_TRUE(document);
    const pdf::Dictionary c = document->catalog();

    using korvane::pdfDictionaryValueForKey;
    EXPECT_EQ(pdfDictionaryValueForKey(c, "T"), fnd::Value(true));
    EXPECT_EQ(pdfDictionaryValueForKey(c, "I"), fnd::Value(-7));
    EXPECT_DOUBLE_EQ(pdfDictionaryValueForKey(c, "R").toReal(), 0.25);
    EXPECT_EQ(pdfDictionaryValueForKey(c, "N"), fnd::Value("Name"));
    EXPECT_EQ(pdfDictionaryValueForKey(c, "S"), fnd::Value("str"));
    // Arrays fetched through pdfDictionaryValueForKey come back empty; pdfArrayToArray below is
    // the call that fills them.
    EXPECT_EQ(pdfDictionaryValueForKey(c, "A"), fnd::Value(fnd::Array{})) << "arrays are not filled";
    EXPECT_EQ(pdfDictionaryValueForKey(c, "D"), fnd::Value::makeDictionary());
    EXPECT_EQ(pdfDictionaryValueForKey(c, "St"), fnd::Value("text"));
    EXPECT_TRUE(pdfDictionaryValueForKey(c, "Bin").isNull()) << "not ASCII";
    EXPECT_TRUE(pdfDictionaryValueForKey(c, "Hi").isNull()) << "a name that is not ASCII";
    EXPECT_TRUE(pdfDictionaryValueForKey(c, "Nul").isNull());
    EXPECT_TRUE(pdfDictionaryValueForKey(c, "Missing").isNull());

    pdf::Array a;
    ASSERT_TRUE(c.getArray("A", &a));
    // The null element is dropped, and the inner dictionary becomes an empty one.
    EXPECT_EQ(korvane::pdfArrayToArray(a),
              (fnd::Array{fnd::Value(1), fnd::Value("x"), fnd::Value("y"), fnd::Value::makeDictionary()}));

    fnd::Dictionary entries;
    fnd::Array keys;
    // applyFunction visits each catalog entry. One call stores the converted value, and the other
    // appends the key.
    c.applyFunction([&](const std::string& key, const pdf::Object& value) {
        korvane::pdfDictionaryEntryToValue(key, value, entries);
        korvane::collectPDFDictionaryKey(key, value, keys);
    });
    // Every key is collected, including those whose value does not convert.
    EXPECT_EQ(keys.size(), c.count());
    // The same #-escaped name that gave null through pdfDictionaryValueForKey is read here as
    // UTF-8.
    EXPECT_EQ(entries["Hi"], fnd::Value("caf\xC3\xA9")) << "names read as UTF-8 here";
    // Entries that convert to nothing are left out rather than stored as null.
    EXPECT_FALSE(entries.count("Nul"));
    EXPECT_FALSE(entries.count("Bin"));
}

TEST_F(PDFDataTest, EndlesslyNestedChildrenAreCut) {
    TreeBook book;
    // 36 levels beyond the cap.
    const int count = PDFData::kMaxOutlineDepth + 36;
    const int top = book.b.reserve();
    std::vector<int> items(static_cast<std::size_t>(count));
    for (int& n : items) n = book.b.reserve();
    for (int i = 0; i < count; ++i) {
        std::string body = "<< /Title (" + std::to_string(i) + ")";
        // Each item's First is the next item, so the nesting grows one level per item.
        if (i + 1 < count) body += " /First " + ref(items[static_cast<std::size_t>(i) + 1]);
        book.b.set(items[static_cast<std::size_t>(i)], body + " >>");
    }
    book.b.set(top, "<< /First " + ref(items[0]) + " >>");
    PDFData data(book.write(path("deep.pdf"), "/Outlines " + ref(top)));
    ASSERT_NE(data.outlines(), nullptr);
    // The nesting is cut at exactly kMaxOutlineDepth nodes.
    EXPECT_EQ(countOutlineNodes(*data.outlines()), PDFData::kMaxOutlineDepth);
}

}  // namespace
