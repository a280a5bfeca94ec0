/*
 * Tests the shelf layout reader. It parses XML into portrait and landscape settings: bar picture
 * paths and colours, and page templates whose cells hold slot rectangles. It then counts pages and
 * places entries by cycling through those templates. Small helpers turn slot counts into XML and
 * read slot counts back, so most cases are written as numbers. File cases check that the package's
 * real layouts are complete and that unreadable, oversized or hostile input leaves a layout as it
 * was, or with no usable slots.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "fnd/Bundle.h"
#include "gfx/NamedImages.h"
#include "shelf/BookshelfLayout.h"

using namespace korvane;

namespace {

// Copies the characters byte for byte, so XML text can go to loadXmlData without writing a file.
fnd::Data bytes(const std::string& text) { return fnd::Data(text.begin(), text.end()); }

// Starts from a default layout, so anything the XML does not set stays absent; the load's result
// is not checked here.
BookshelfLayout layoutFrom(const std::string& xml) {
    BookshelfLayout layout;
    layout.loadXmlData(bytes(xml));
    return layout;
}

// A layout whose orientation has templates with these slot counts (all slots at the origin).
std::string templatesXml(const std::string& mode, const std::vector<int>& slots) {
    // Each page gets a `cells` element even when n is 0. For example, mode "portrait" with {2, 0}
    // gives two pages: the first has two "0 0 1 1" cells, the second an empty `cells`.
    std::string xml = "<r><layout mode='" + mode + "'><pages>";
    for (int n : slots) {
        xml += "<page><cells>";
        for (int i = 0; i < n; ++i) xml += "<cell><rect>0 0 1 1</rect></cell>";
        xml += "</cells></page>";
    }
    return xml + "</pages></layout></r>";
}

// An absent page list gives an empty vector, the same as a list with no pages, so callers that
// must tell these apart check pagesPortrait() directly.
std::vector<std::size_t> slotCounts(const std::optional<BookshelfLayoutPageList>& pages) {
    std::vector<std::size_t> out;
    if (pages)
        for (const auto& p : *pages) out.push_back(p->numberOfCells());
    return out;
}

// Components are compared with a tolerance because they are fractions of 255. ASSERT_TRUE ends
// only this helper, not the calling test.
void expectColor(const std::optional<gfx::Color>& c, double r, double g, double b) {
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->red, r, 1e-6);
    EXPECT_NEAR(c->green, g, 1e-6);
    EXPECT_NEAR(c->blue, b, 1e-6);
    EXPECT_EQ(c->alpha, 1.0);
}

// Fixture for cases that read or write files in a per-test home folder.
class BookshelfLayoutFileTest : public kvtest::HomeTest {};

// The package's own files: both orientations complete, every slot inside its shelf page.
TEST_F(BookshelfLayoutFileTest, PackageFilesDescribeBothOrientationsOfEachDevice) {
    // The width and height are the page size that every slot of the first page must fit inside.
    struct Case {
        const char* file;
        std::size_t portraitSlots, landscapeSlots;
        double portraitW, portraitH, landscapeW, landscapeH;
    };
    for (const Case& c : {Case{"bookshelflayout_iPhone.xml", 9, 10, 320, 372, 480, 236},
                          Case{"bookshelflayout.xml", 16, 18, 768, 916, 1024, 660}}) {
        SCOPED_TRACE(c.file);
        const auto path = getBundleResourcePath(c.file);
        ASSERT_TRUE(path);
        BookshelfLayout layout;
        EXPECT_TRUE(layout.loadXml(*path));
        EXPECT_EQ(slotCounts(layout.pagesPortrait()), std::vector<std::size_t>{c.portraitSlots});
        EXPECT_EQ(slotCounts(layout.pagesLandscape()), std::vector<std::size_t>{c.landscapeSlots});
        EXPECT_TRUE(layout.navigationbarImageFilePathPortrait());
        EXPECT_TRUE(layout.toolbarImageFilePathLandscape());
        EXPECT_TRUE(layout.navigationbarColorPortrait());
        EXPECT_TRUE(layout.toolbarColorLandscape());
        EXPECT_TRUE((*layout.pagesPortrait())[0]->backgroundImageFilePath());
        // Only the first page is checked. The bounds treat origin.x as the slot's horizontal
        // centre and origin.y as its bottom edge, with the slot rising by its height.
        const auto inside = [](const BookshelfLayoutPageList& pages, double w, double h) {
            for (const auto& cell : *pages[0]->cells()) {
                const gfx::Rect& r = cell->rect();
                EXPECT_GT(r.size.width, 0);
                EXPECT_GE(r.origin.x - r.size.width / 2, 0);
                EXPECT_LE(r.origin.x + r.size.width / 2, w);
                EXPECT_GE(r.origin.y - r.size.height, 0);
                EXPECT_LE(r.origin.y, h);
            }
        };
        inside(*layout.pagesPortrait(), c.portraitW, c.portraitH);
        inside(*layout.pagesLandscape(), c.landscapeW, c.landscapeH);
        // One entry more than the portrait slots spills onto a second page, while exactly the
        // landscape slot count fits on one. The second argument is 1 for portrait and 0 for
        // landscape.
        EXPECT_EQ(layout.countNumberOfPages(static_cast<int>(c.portraitSlots) + 1, 1), 2);
        EXPECT_EQ(layout.countNumberOfPages(static_cast<int>(c.landscapeSlots), 0), 1);
    }
}

TEST_F(BookshelfLayoutFileTest, BarPicturesAreLoadedByNameFromThePackage) {
    kvtest::TempDir bundle;
    // The main bundle path is saved so the end of the test can restore it, and the named-image
    // cache is cleared so pictures from earlier lookups cannot answer for this bundle.
    const std::string previous = fnd::Bundle::main().bundlePath();
    fnd::Bundle::setMainBundlePath(bundle.str());
    const fnd::Data png = gfx::Image::filled(4, 3, 0xff112233)->encodePNG();
    kvtest::writeFile(bundle / "nav.png", std::string(png.begin(), png.end()));
    kvtest::writeFile(bundle / "bg.png", std::string(png.begin(), png.end()));
    gfx::clearNamedImageCache();

    auto layout = layoutFrom(
        "<r><layout><navigationbarimage src='nav.png' color='1 2 3'/><toolbarimage src='gone.png'/>"
        "<pages><page><backgroundimage src='bg.png'/></page></pages></layout></r>");
    ASSERT_TRUE(layout.navigationbarImagePortrait());
    EXPECT_EQ(layout.navigationbarImagePortrait()->pixelWidth(), 4);
    // The path is kept as written even though no such file exists; only the picture is missing.
    EXPECT_EQ(layout.toolbarImageFilePathPortrait(), "gone.png");
    EXPECT_FALSE(layout.toolbarImagePortrait());  // named but absent: no picture
    ASSERT_TRUE(layout.pagesPortrait());
    EXPECT_TRUE((*layout.pagesPortrait())[0]->backgroundImage());
    EXPECT_FALSE((*layout.pagesPortrait())[0]->cells());  // a page without `cells` has no slots

    gfx::clearNamedImageCache();
    fnd::Bundle::setMainBundlePath(previous);
}

TEST(BookshelfLayoutTest, ModeChoosesTheOrientationIgnoringCase) {
    // Element names and the mode value match in any case. `MODE` is not the `mode` attribute, so
    // that last layout counts as portrait and overrides the earlier ones.
    auto layout = layoutFrom(
        "<Shelf>"
        "<LAYOUT><navigationbarimage src='p.png' color='1 1 1'/></LAYOUT>"
        "<layout mode='LandScape'><NavigationBarImage src='l.png' color='2 2 2'/></layout>"
        "<layout mode='sideways'><navigationbarimage src='x.png' color='3 3 3'/></layout>"
        "<layout MODE='landscape'><navigationbarimage src='y.png' color='4 4 4'/></layout>"
        "</Shelf>");
    // No `mode` (an upper-case attribute name is not `mode`) counts as portrait; the last portrait wins.
    EXPECT_EQ(layout.navigationbarImageFilePathPortrait(), "y.png");
    EXPECT_EQ(layout.navigationbarImageFilePathLandscape(), "l.png");
    // Colour numbers are on a 0–255 scale: 2 becomes 2/255.
    expectColor(layout.navigationbarColorLandscape(), 2 / 255.0, 2 / 255.0, 2 / 255.0);
}

TEST(BookshelfLayoutTest, ALaterLayoutOfTheSameOrientationReplacesAllItsValues) {
    auto layout = layoutFrom(
        "<r><layout mode='portrait'>"
        "  <navigationbarimage src='n1.png' color='10 20 30'/><toolbarimage src='t1.png' color='1 2 3'/>"
        "  <pages><page><cells><cell><rect>1 2 3 4</rect></cell></cells></page></pages>"
        "</layout>"
        "<layout mode='landscape'><toolbarimage src='tl.png' color='0 0 0'/></layout>"
        "<layout mode='portrait'><toolbarimage src='t2.png' color='4 5 6'/><toolbarimage src='t3.png'/></layout></r>");
    // The second portrait layout replaces the first one entirely, so its bar picture, colour and
    // pages are gone even though the later layout never mentions them.
    EXPECT_FALSE(layout.navigationbarImageFilePathPortrait());
    EXPECT_FALSE(layout.navigationbarColorPortrait());
    EXPECT_FALSE(layout.pagesPortrait());
    // The last of repeated children counts, and a missing colour attribute is black.
    EXPECT_EQ(layout.toolbarImageFilePathPortrait(), "t3.png");
    expectColor(layout.toolbarColorPortrait(), 0, 0, 0);
    EXPECT_EQ(layout.toolbarImageFilePathLandscape(), "tl.png");
}

TEST(BookshelfLayoutTest, ColoursNeedExactlyThreeNumbersAtSingleBlanks) {
    struct Case {
        std::optional<std::string> text;
        double r, g, b;
    };
    // "x 51 12.75" gives 0, 51/255 = 0.2 and 12.75/255 = 0.05. "51abc" reads its leading 51, and
    // 1e1 gives 10/255. Values that are not finite give 0. Any blank spacing other than single
    // spaces between exactly three parts gives black.
    const Case cases[] = {
        {"255 128 0", 1, 128 / 255.0, 0},
        {"255  128 0", 0, 0, 0},  // doubled blank
        {" 255 128 0", 0, 0, 0},  // blank before
        {"255 128 0 ", 0, 0, 0},  // blank after
        {"255 128", 0, 0, 0},
        {"255\t128 0", 0, 0, 0},
        {"x 51 12.75", 0, 0.2, 0.05},  // a part that is no number is 0; decimals are read
        {"51abc 1e1 -0", 0.2, 10 / 255.0, 0},
        {"nan inf 1e999", 0, 0, 0},
        {"", 0, 0, 0},
        {std::nullopt, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        expectColor(BookshelfLayout::parseColor(c.text), c.r, c.g, c.b);
    }
}

TEST(BookshelfLayoutTest, SlotsComeFromTheLastRectOfEachCell) {
    // The first cell's second rect wins. The empty cell gives a zero rect. `Rect` matches in any
    // case and the `note` beside it is ignored. `other` and `notapage` are skipped, which leaves
    // two pages and three cells.
    auto layout = layoutFrom(
        "<r><layout><pages>"
        "<page><backgroundimage src='a.png'/><backgroundimage/><cells>"
        "  <cell><rect>10 20 30 40</rect><rect>1.5 -2 3e1 4</rect></cell>"
        "  <cell/>"
        "  <cell><Rect>7 8 9 10</Rect><note>x</note></cell>"
        "  <other><rect>bad</rect></other>"
        "</cells></page>"
        "<notapage/>"
        "<page><cells></cells></page>"
        "</pages></layout></r>");
    ASSERT_TRUE(layout.pagesPortrait());
    const auto& pages = *layout.pagesPortrait();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_FALSE(pages[0]->backgroundImageFilePath());  // the last background element has no src
    ASSERT_TRUE(pages[0]->cells());
    const auto& cells = *pages[0]->cells();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0]->rect(), gfx::Rect(1.5, -2, 30, 4));
    EXPECT_EQ(cells[1]->rect(), gfx::Rect(0, 0, 0, 0));
    EXPECT_EQ(cells[2]->rect(), gfx::Rect(7, 8, 9, 10));
    EXPECT_EQ(cells[0]->angle(), 0);
    EXPECT_EQ(pages[0]->page(), 0);
    ASSERT_TRUE(pages[1]->cells());
    EXPECT_TRUE(pages[1]->cells()->empty());
}

TEST(BookshelfLayoutTest, OneMalformedRectEmptiesItsPageOnly) {
    // One bad rect, even the last rect of a cell, removes the cells of its whole page. The next
    // page keeps its single slot. Padding with newlines also counts as malformed.
    for (const std::string bad : {"1 2 3", "1 2 3 4 5", "1  2 3 4", "\n    1 2 3 4\n  ", ""}) {
        SCOPED_TRACE(bad);
        auto layout = layoutFrom(
            "<r><layout><pages>"
            "<page><cells><cell><rect>1 2 3 4</rect></cell><cell><rect>1 2 3 4</rect><rect>" + bad +
            "</rect></cell></cells></page>"
            "<page><cells><cell><rect>5 6 7 8</rect></cell></cells></page>"
            "</pages></layout></r>");
        ASSERT_TRUE(layout.pagesPortrait());
        EXPECT_FALSE((*layout.pagesPortrait())[0]->cells());
        EXPECT_EQ(slotCounts(layout.pagesPortrait()), (std::vector<std::size_t>{0, 1}));
    }
}

TEST_F(BookshelfLayoutFileTest, UnreadableFilesLeaveTheLayoutAsItWas) {
    BookshelfLayout layout;
    // The layout is preloaded with one 3-slot portrait page. Each failing load below still returns
    // true and keeps those three slots.
    layout.loadXmlData(bytes(templatesXml("portrait", {3})));
    kvtest::writeFile(home / "broken.xml", "<r><layout><pages>");
    kvtest::writeFile(home / "other.xml", "<r><nothing/></r>");
    // One byte past the size limit, so only the length makes this file unreadable.
    kvtest::writeFile(home / "huge.xml", std::string(BookshelfLayout::kMaxFileLength + 1, ' '));
    // The empty name points loadXml at the home folder itself.
    for (const char* name : {"missing.xml", "broken.xml", "other.xml", "huge.xml", ""}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(layout.loadXml((home / name).string()));
        EXPECT_EQ(slotCounts(layout.pagesPortrait()), std::vector<std::size_t>{3});
    }
    // A fresh layout stays without pages after a broken file and then counts a single page.
    BookshelfLayout fresh;
    EXPECT_TRUE(fresh.loadXml((home / "broken.xml").string()));
    EXPECT_FALSE(fresh.pagesPortrait());
    EXPECT_EQ(fresh.countNumberOfPages(5, 1), 1);
}

TEST(BookshelfLayoutTest, PagesAreCountedCyclingThroughTheTemplates) {
    struct Case {
        std::vector<int> slots;
        std::int32_t entries;
        std::int32_t pages;
    };
    // The templates cycle until the entries are placed. With {10, 6}, 17 entries fill 10 + 6 and
    // put the 17th on a third page. With {0, 4}, 5 entries need 0, 4, 0, 1, which is four pages.
    // With {2, 0, 0}, 3 entries need 2, 0, 0, 1, also four pages. Zero or negative entries still
    // give one page.
    const Case cases[] = {
        {{12}, 0, 1},        {{12}, -5, 1},      {{12}, 1, 1},      {{12}, 12, 1},
        {{12}, 13, 2},       {{12}, 24, 2},      {{12}, 25, 3},     {{10, 6}, 16, 2},
        {{10, 6}, 17, 3},    {{10, 6}, 32, 4},   {{10, 6}, 33, 5},  {{0, 4}, 4, 2},
        {{0, 4}, 5, 4},      {{4, 0}, 5, 3},     {{2, 0, 0}, 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.slots) + " entries " + std::to_string(c.entries));
        auto layout = layoutFrom(templatesXml("landscape", c.slots));
        EXPECT_EQ(layout.countNumberOfPages(c.entries, 0), c.pages);
        // Only 1 selects portrait; 0, 2 or any other value reads the landscape templates.
        EXPECT_EQ(layout.countNumberOfPages(c.entries, 2), c.pages);  // anything but 1 is landscape
        EXPECT_EQ(layout.countNumberOfPages(c.entries, 1), 1);        // no portrait templates
    }
}

TEST(BookshelfLayoutTest, EntriesFallOnThePagesTheCountGives) {
    struct Case {
        std::vector<int> slots;
        std::int32_t index;
        std::int32_t page;
    };
    // Negative indexes fall on page 0. With {0, 4}, index 0 skips the empty first page and lands
    // on page 1, and index 4 skips empty page 2 to land on page 3.
    const Case cases[] = {
        {{12}, -1, 0},     {{12}, -7, 0},     {{12}, 0, 0},      {{12}, 11, 0},    {{12}, 12, 1},
        {{10, 6}, 9, 0},   {{10, 6}, 10, 1},  {{10, 6}, 15, 1},  {{10, 6}, 16, 2}, {{10, 6}, 32, 4},
        {{0, 4}, 0, 1},    {{0, 4}, 4, 3},    {{4, 0}, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.slots) + " index " + std::to_string(c.index));
        auto layout = layoutFrom(templatesXml("portrait", c.slots));
        EXPECT_EQ(layout.pageIndexOfContent(c.index, 1), c.page);
    }
    // Every entry lies on a page that the count of entries up to it includes.
    auto layout = layoutFrom(templatesXml("portrait", {3, 0, 5, 1}));
    // Templates include empty pages, so the check walks across zero-slot pages while indexing and
    // counting stay consistent.
    for (std::int32_t i = 0; i < 60; ++i) EXPECT_EQ(layout.pageIndexOfContent(i, 1) + 1, layout.countNumberOfPages(i + 1, 1));
}

TEST(BookshelfLayoutTest, LayoutsWithoutSlotsCountOnePageAndHugeCountsStayInRange) {
    // With no slot anywhere, or no layout at all, the layout is unusable, counts one page and puts
    // every index on page 0.
    for (const auto& xml : {templatesXml("portrait", {}), templatesXml("portrait", {0, 0}), std::string("<r/>")}) {
        auto layout = layoutFrom(xml);
        EXPECT_FALSE(layout.isUsable(true));
        EXPECT_EQ(layout.countNumberOfPages(1000, 1), 1);
        EXPECT_EQ(layout.pageIndexOfContent(999, 1), 0);
    }
    auto one = layoutFrom(templatesXml("portrait", {1}));
    EXPECT_TRUE(one.isUsable(true));
    // With one slot per page, the largest 32-bit entry count maps straight to that many pages.
    EXPECT_EQ(one.countNumberOfPages(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(one.pageIndexOfContent(INT32_MAX, 1), INT32_MAX);
    // One slot in a thousand templates: the page count passes the 32-bit range and is capped.
    std::vector<int> sparse(1000, 0);
    sparse[0] = 1;
    auto wide = layoutFrom(templatesXml("portrait", sparse));
    EXPECT_EQ(wide.countNumberOfPages(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(wide.countNumberOfPages(3, 1), 2001);
}

// Hostile input: deep nesting, entity tricks and bad bytes give an empty or partial layout.
TEST(BookshelfLayoutTest, HostileFilesGiveNoLayout) {
    kvtest::TempDir dir;
    // A marker file: if an external entity were read, its text would appear in a loaded path.
    kvtest::writeFile(dir / "secret.txt", "SECRET-MARKER");
    std::string deep = "<r><layout><pages><page><cells><cell>";
    // A hundred thousand nested, unclosed rect elements.
    for (int i = 0; i < 100000; ++i) deep += "<rect>";
    // Each entity repeats the previous one ten times, so `h` would expand to ten million copies of
    // `a`.
    const std::string laughs =
        "<!DOCTYPE r [<!ENTITY a '1 1 1 1 '><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
        "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
        "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'><!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>"
        "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'><!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'>]>"
        "<r><layout><pages><page><cells><cell><rect>&h;</rect></cell></cells></page></pages></layout></r>";
    const std::string external = "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + (dir / "secret.txt").string() +
                                 "'>]><r><layout><navigationbarimage src='a&x;' color='1 2 3'/>"
                                 "<toolbarimage src='b'>&x;</toolbarimage></layout></r>";
    // Bytes that are not valid UTF-8 inside an attribute.
    const std::string badBytes = "<r><layout><navigationbarimage src='\xff\xfe' color='1 2 3'/></layout></r>";
    for (const auto& xml : {deep, laughs, external, badBytes}) {
        BookshelfLayout layout;
        layout.loadXmlData(bytes(xml));
        // One page for ten entries means no usable slots came through, and the picture path never
        // carries the marker text.
        EXPECT_EQ(layout.countNumberOfPages(10, 1), 1);
        EXPECT_EQ(layout.navigationbarImageFilePathPortrait().value_or("").find("SECRET"), std::string::npos);
    }
}

}  // namespace
