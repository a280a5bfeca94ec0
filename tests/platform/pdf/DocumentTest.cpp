/*
 * Tests of the pdf Document and Page API, run against small PDFs built in memory by makePdf or
 * encrypted with the external qpdf tool. The first tests cover opening from a path and from bytes,
 * one-based page lookup, Info strings and dates, refusal of non-PDF input, repair of a broken
 * cross-reference table, and routing of engine messages to the diagnostic handler. The later
 * groups check how a page resolves its boxes and rotation, how drawingTransform fits a chosen box
 * into a rect, and how encrypted files stay locked until a password opens them. pageWith hands the
 * document back through its keep argument, so the caller holds it while using the page.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pdf/Diagnostics.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "platform/pdf/PdfBuilder.h"
#include "platform/pdf/PdfTestUtil.h"
#include "support/TestSupport.h"

using namespace pdf;
using kvtest::makePdf;
using kvtest::PageDesc;

namespace {

// Three pages with distinct content, plus an Info dictionary. The Title is a hex text string
// starting with the FEFF byte order mark, and the Author is a byte string holding 0xE9. The
// CreationDate uses the PDF date syntax, and the ModDate is a string that cannot be parsed as a
// date.
std::string threePages() {
    return makePdf({PageDesc{"0 0 m"}, PageDesc{"1 1 m"}, PageDesc{"2 2 m"}},
                   "<< /Title <FEFF004B006F007200760061006E0065> /Author (Ren\xE9) "
                   "/CreationDate (D:20230308202640Z) /ModDate (not a date) >>");
}

}  // namespace

// Both documents must report the same things: three pages, no encryption, full permissions,
// version 1.7, and a catalog whose Type is Catalog.
TEST(Document, OpensFilesAndDataAlike) {
    kvtest::TempDir dir;
    auto path = dir / "three.pdf";
    kvtest::writeFile(path, threePages());
    auto fromFile = Document::open(path.string());
    auto fromData = kvtest::openPdf(threePages());
    for (const auto& doc : {fromFile, fromData}) {
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->pageCount(), 3);
        EXPECT_FALSE(doc->isEncrypted());
        EXPECT_TRUE(doc->isUnlocked());
        EXPECT_TRUE(doc->allowsCopying());
        EXPECT_TRUE(doc->allowsPrinting());
        int major = 0, minor = 0;
        doc->version(&major, &minor);
        EXPECT_EQ(major, 1);
        EXPECT_EQ(minor, 7);
        std::string type;
        EXPECT_TRUE(doc->catalog().getName("Type", &type));
        EXPECT_EQ(type, "Catalog");
    }
}

// page(n) accepts only 1 through pageCount, so 0, 4 and -1 give null, and pageNumber echoes the
// one-based number asked for.
TEST(Document, PagesAreNumberedFromOne) {
    auto doc = kvtest::openPdf(threePages());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->page(0), nullptr);
    EXPECT_EQ(doc->page(4), nullptr);
    EXPECT_EQ(doc->page(-1), nullptr);
    for (int n = 1; n <= 3; ++n) {
        auto page = doc->page(n);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pageNumber(), n);
        std::string type;
        EXPECT_TRUE(page->dictionary().getName("Type", &type));
        EXPECT_EQ(type, "Page");
    }
}

TEST(Document, InfoDictionaryTextAndDates) {
    auto doc = kvtest::openPdf(threePages());
    ASSERT_TRUE(doc);
    Dictionary info = doc->info();
    ASSERT_TRUE(info.isValid());
    String s;
    ASSERT_TRUE(info.getString("Title", &s));
    EXPECT_EQ(s.textString(), "Korvane");
    ASSERT_TRUE(info.getString("Author", &s));
    EXPECT_EQ(s.textString(), "Ren\xC3\xA9");
    ASSERT_TRUE(info.getString("CreationDate", &s));
    ASSERT_TRUE(s.date());
    // The trailing Z reads as UTC, which gives exactly 1678307200 seconds, that is 19424 whole
    // days plus 73600 seconds for 20:26:40.
    EXPECT_EQ(s.date()->timeIntervalSince1970(), 1678307200.0);
    ASSERT_TRUE(info.getString("ModDate", &s));
    // ModDate is still returned as a string; only its date conversion fails.
    EXPECT_FALSE(s.date());

    // A file made without an Info dictionary yields an invalid Dictionary rather than null.
    auto bare = kvtest::openPdf(makePdf({PageDesc{}}));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->info().isValid());
}

// A path that cannot be opened gives null and fills error with the pdf domain, kErrorCannotOpen
// and a non-empty description.
TEST(Document, RefusesWhatIsNotAPDF) {
    fnd::Error error;
    EXPECT_EQ(Document::open("/nonexistent/file.pdf", &error), nullptr);
    EXPECT_EQ(error.domain, kErrorDomain);
    EXPECT_EQ(error.code, kErrorCannotOpen);
    EXPECT_FALSE(error.localizedDescription().empty());

    // Empty data, plain text, 4096 zero bytes and a header with no objects after it must all fail
    // with the same code.
    for (const std::string& junk : {std::string(), std::string("hello"), std::string(4096, '\0'),
                                    std::string("%PDF-1.4\n% nothing else\n")}) {
        // The error is reset on each pass so that a code left by an earlier input cannot satisfy
        // the check.
        error = fnd::Error();
        EXPECT_EQ(Document::openData(fnd::Data(junk.begin(), junk.end()), &error), nullptr);
        EXPECT_EQ(error.code, kErrorCannotOpen);
    }
}

TEST(Document, DamagedCrossReferenceIsRepaired) {
    std::string good = threePages();
    // Wrong offsets throughout the table and a startxref that points nowhere.
    std::string bad = good;
    // Each in-use entry ends in " 00000 n", and the character before it is the last digit of the
    // ten-digit offset. Raising that digit by one, with 9 wrapping to 0, moves every offset; for
    // example 0000000417 becomes 0000000418.
    for (std::size_t p = bad.find(" 00000 n"); p != std::string::npos; p = bad.find(" 00000 n", p + 1))
        bad[p - 1] = bad[p - 1] == '9' ? '0' : static_cast<char>(bad[p - 1] + 1);
    std::size_t startxref = bad.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    // Ten characters past "startxref\n" is the first digit of the offset, which is overwritten
    // with 9.
    bad[startxref + 10] = '9';
    auto doc = kvtest::openPdf(bad);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 3);
    // Cut off the table and trailer altogether.
    std::string cut = good.substr(0, good.find("xref\n"));
    // With no table and no trailer left, the objects can only be found by the repair path.
    doc = kvtest::openPdf(cut);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 3);
}

// The handler is installed only while the damaged file opens, and it is cleared before the
// lambda's reference to messages can outlive the vector.
TEST(Document, EngineMessagesGoToTheDiagnosticHandler) {
    std::vector<std::string> messages;
    setDiagnosticHandler([&](Severity, const std::string& message) { messages.push_back(message); });
    std::string good = threePages();
    auto doc = kvtest::openPdf(good.substr(0, good.find("xref\n")));  // needs repair
    setDiagnosticHandler(nullptr);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(messages.empty());
    // Opening the same damaged bytes again with no handler must add nothing to messages.
    std::size_t seen = messages.size();
    EXPECT_TRUE(kvtest::openPdf(good.substr(0, good.find("xref\n"))));
    EXPECT_EQ(messages.size(), seen);  // no handler, nothing delivered
}

// ---- boxes and rotation ----

namespace {

// Expected rects are origin plus size, whereas the PDF arrays in the strings are corner pairs. For
// example, [10 20 300 400] becomes {10, 20, 290, 380}.
struct BoxCase {
    const char* name;
    std::string pageEntries;   // besides /MediaBox
    std::string mediaBox;      // empty: none on the page
    std::string pagesEntries;  // inherited from the Pages node
    gfx::Rect media, crop, bleed, trim, art;
    int rotation;
};

// Each component is compared with EXPECT_DOUBLE_EQ, and the trace names which box failed.
void expectRect(const gfx::Rect& got, const gfx::Rect& want, const char* which) {
    SCOPED_TRACE(which);
    EXPECT_DOUBLE_EQ(got.origin.x, want.origin.x);
    EXPECT_DOUBLE_EQ(got.origin.y, want.origin.y);
    EXPECT_DOUBLE_EQ(got.size.width, want.size.width);
    EXPECT_DOUBLE_EQ(got.size.height, want.size.height);
}

}  // namespace

// Bleed, Trim and Art fall back to the crop box and are cut to the media box, not to the crop box.
// In "bleed trim art", the ArtBox [550 700 650 900] keeps 50 x 100 inside the 600 x 800 media box.
// Rotation comes out in the range 0 to 270: -90 gives 270, 450 gives 90, 100 gives 90, and a name
// gives 0.
TEST(PageBoxes, FallbacksIntersectionAndRotation) {
    const gfx::Rect letter(0, 0, 612, 792);
    const gfx::Rect m(0, 0, 600, 800);
    const BoxCase cases[] = {
        {"media only", "", "[0 0 600 800]", "", m, m, m, m, m, 0},
        {"reversed corners", "", "[600 800 0 0]", "", m, m, m, m, m, 0},
        {"crop inside", "/CropBox [10 20 300 400]", "[0 0 600 800]", "", m, {10, 20, 290, 380},
         {10, 20, 290, 380}, {10, 20, 290, 380}, {10, 20, 290, 380}, 0},
        {"crop beyond media is cut", "/CropBox [-50 -50 300 900]", "[0 0 600 800]", "", m, {0, 0, 300, 800},
         {0, 0, 300, 800}, {0, 0, 300, 800}, {0, 0, 300, 800}, 0},
        {"crop outside media falls back", "/CropBox [700 900 800 1000]", "[0 0 600 800]", "", m, m, m, m, m, 0},
        {"bleed trim art", "/CropBox [10 10 500 500] /BleedBox [5 5 505 505] /TrimBox [20 20 30 30] "
                           "/ArtBox [550 700 650 900]",
         "[0 0 600 800]", "", m, {10, 10, 490, 490}, {5, 5, 500, 500}, {20, 20, 10, 10}, {550, 700, 50, 100}, 0},
        {"malformed boxes ignored", "/CropBox [1 2 3] /TrimBox (x)", "[0 0 600 800]", "", m, m, m, m, m, 0},
        {"no media box is Letter", "", "", "", letter, letter, letter, letter, letter, 0},
        {"empty media box is Letter", "", "[0 0 0 0]", "", letter, letter, letter, letter, letter, 0},
        {"inherited media crop rotate", "", "", "/MediaBox [0 0 600 800] /CropBox [0 0 100 100] /Rotate 90",
         m, {0, 0, 100, 100}, {0, 0, 100, 100}, {0, 0, 100, 100}, {0, 0, 100, 100}, 90},
        {"own rotate wins", "/Rotate 180", "[0 0 600 800]", "/Rotate 90", m, m, m, m, m, 180},
        {"negative rotate", "/Rotate -90", "[0 0 600 800]", "", m, m, m, m, m, 270},
        {"rotate beyond a turn", "/Rotate 450", "[0 0 600 800]", "", m, m, m, m, m, 90},
        {"rotate not a multiple of 90", "/Rotate 100", "[0 0 600 800]", "", m, m, m, m, m, 90},
        {"rotate real", "/Rotate 270.0", "[0 0 600 800]", "", m, m, m, m, m, 270},
        {"rotate junk", "/Rotate /Ninety", "[0 0 600 800]", "", m, m, m, m, m, 0},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        PageDesc desc{"", c.mediaBox, "", c.pageEntries};
        // pagesEntries go on the Pages node, so the page inherits them unless it has its own, as
        // "own rotate wins" checks.
        auto doc = kvtest::openPdf(makePdf({desc}, "", c.pagesEntries));
        ASSERT_TRUE(doc);
        auto page = doc->page(1);
        ASSERT_TRUE(page);
        expectRect(page->boxRect(Box::Media), c.media, "media");
        expectRect(page->boxRect(Box::Crop), c.crop, "crop");
        expectRect(page->boxRect(Box::Bleed), c.bleed, "bleed");
        expectRect(page->boxRect(Box::Trim), c.trim, "trim");
        expectRect(page->boxRect(Box::Art), c.art, "art");
        EXPECT_EQ(page->rotationAngle(), c.rotation);
    }
}

// ---- drawing transform ----

namespace {

// Maps a point in the same convention the tests assume for the transform: x' = a x + c y + tx and
// y' = b x + d y + ty.
gfx::Point apply(const gfx::AffineTransform& t, double x, double y) {
    return {t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty};
}

void expectPoint(const gfx::Point& got, double x, double y) {
    EXPECT_NEAR(got.x, x, 1e-9);
    EXPECT_NEAR(got.y, y, 1e-9);
}

// A single page with a 200 x 100 media box. The document is handed back through keep so the caller
// can hold it while using the page.
std::shared_ptr<Page> pageWith(const std::string& entries, std::shared_ptr<Document>* keep) {
    *keep = kvtest::openPdf(makePdf({PageDesc{"", "[0 0 200 100]", "", entries}}));
    return *keep ? (*keep)->page(1) : nullptr;
}

}  // namespace

// With aspect kept, the scale is min(1, rect/box) on both axes. For a 400 x 300 rect the box stays
// 200 x 100 and is centred at ((400-200)/2, (300-100)/2) = (100, 100). For a 100 x 100 rect the
// scale is 0.5, giving 100 x 50 centred at y 25. Without aspect, each axis is capped at 1 on its
// own, so 400 x 50 scales x by 1 and y by 0.5.
TEST(DrawingTransform, FitsCentresAndNeverScalesUp) {
    std::shared_ptr<Document> keep;
    auto page = pageWith("", &keep);
    ASSERT_TRUE(page);
    struct Case {
        const char* name;
        gfx::Rect rect;
        bool preserve;
        // Where the box's lower-left and upper-right corners land.
        double llx, lly, urx, ury;
    };
    const Case cases[] = {
        {"same size", {0, 0, 200, 100}, true, 0, 0, 200, 100},
        {"larger rect: centred, not scaled", {0, 0, 400, 300}, true, 100, 100, 300, 200},
        {"offset rect", {50, 60, 200, 100}, true, 50, 60, 250, 160},
        {"half width: scaled by half", {0, 0, 100, 100}, true, 0, 25, 100, 75},
        {"half height", {0, 0, 200, 50}, true, 50, 0, 150, 50},
        {"stretch off: each axis fitted", {0, 0, 100, 80}, false, 0, 0, 100, 80},
        {"stretch off, larger: not scaled", {0, 0, 400, 50}, false, 100, 0, 300, 50},
        {"negative size is standardized", {200, 100, -200, -100}, true, 0, 0, 200, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = page->drawingTransform(Box::Media, c.rect, 0, c.preserve);
        expectPoint(apply(t, 0, 0), c.llx, c.lly);
        expectPoint(apply(t, 200, 100), c.urx, c.ury);
    }
}

// Page rotation and the extra angle add up modulo 360. For example, 90 - 180 = -90 behaves as 270,
// and 90 + 360 behaves as 90.
TEST(DrawingTransform, TurnsClockwiseByPageAndExtraRotation) {
    struct Case {
        std::string entries;
        int extra;
        // The box's top-left corner (0, 100) lands on this corner of a 100 x 200 rect.
        double x, y;
    };
    const Case cases[] = {
        {"/Rotate 90", 0, 100, 200},   // turned clockwise: the top edge is on the right
        {"", 90, 100, 200},
        {"/Rotate 180", 90, 0, 0},     // 270 in total
        {"/Rotate 270", 0, 0, 0},
        {"/Rotate 90", -180, 0, 0},
        {"/Rotate 90", 360, 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries + " + " + std::to_string(c.extra));
        std::shared_ptr<Document> keep;
        auto page = pageWith(c.entries, &keep);
        ASSERT_TRUE(page);
        auto t = page->drawingTransform(Box::Media, {0, 0, 100, 200}, c.extra, true);
        // Sideways, the 200 x 100 box fits the 100 x 200 rect exactly.
        expectPoint(apply(t, 0, 100), c.x, c.y);
        // The box centre (100, 50) must land on the rect centre (50, 100) whatever the turn.
        expectPoint(apply(t, 100, 50), 50, 100);  // centre to centre
    }
}

// The 100 x 50 crop box fits the 100 x 50 rect at scale 1, so its corners land on the rect's
// corners.
TEST(DrawingTransform, UsesTheChosenBox) {
    std::shared_ptr<Document> keep;
    auto page = pageWith("/CropBox [50 25 150 75]", &keep);
    ASSERT_TRUE(page);
    auto t = page->drawingTransform(Box::Crop, {0, 0, 100, 50}, 0, true);
    expectPoint(apply(t, 50, 25), 0, 0);
    expectPoint(apply(t, 150, 75), 100, 50);
}

// ---- encryption ----

namespace {

// qpdf counts as present only if its version command exits with 0.
bool haveQpdf() { return kvtest::runCommand("qpdf --version >/dev/null 2>&1") == 0; }

// The plain input is rewritten on each call. The output name hashes the passwords and options so
// that each combination gets its own file in the shared directory. A qpdf failure is recorded, but
// the path is still returned.
std::string encrypt(const kvtest::TempDir& dir, const std::string& user, const std::string& owner,
                    const std::string& options) {
    auto in = dir / "plain.pdf";
    auto out = dir / ("enc-" + std::to_string(std::hash<std::string>()(user + owner + options)) + ".pdf");
    kvtest::writeFile(in, makePdf({PageDesc{"0 0 m"}, PageDesc{"1 1 m"}}, "<< /Title (Secret Title) >>"));
    // Passwords are single-quoted so that an empty one still reaches qpdf as an argument.
    std::string cmd = "qpdf --allow-weak-crypto --encrypt '" + user + "' '" + owner + "' " + options + " -- " + in.string() + " " +
                      out.string() + " 2>&1";
    std::string output;
    int rc = kvtest::runCommand(cmd, &output);
    EXPECT_EQ(rc, 0) << output;
    return out.string();
}

}  // namespace

// Each of the four schemes is opened once per password, and a fresh document is opened each time
// so that the owner try never starts from an unlocked document. Before unlocking, pages, catalog
// and Info are hidden, and wrong or empty passwords are refused.
TEST(Encryption, LockedUntilUnlockedWithUserOrOwnerPassword) {
    if (!haveQpdf()) GTEST_SKIP() << "qpdf is not installed (scripts/install-deps.sh installs it)";
    kvtest::TempDir dir;
    for (const char* options : {"128 --use-aes=y", "256", "128 --use-aes=n", "40"}) {
        SCOPED_TRACE(options);
        std::string path = encrypt(dir, "user", "owner", options);
        for (const char* password : {"user", "owner"}) {
            auto doc = Document::open(path);
            ASSERT_TRUE(doc);
            EXPECT_TRUE(doc->isEncrypted());
            EXPECT_FALSE(doc->isUnlocked());
            EXPECT_EQ(doc->pageCount(), 0);
            EXPECT_EQ(doc->page(1), nullptr);
            EXPECT_FALSE(doc->catalog().isValid());
            EXPECT_FALSE(doc->info().isValid());
            EXPECT_FALSE(doc->allowsCopying());
            EXPECT_FALSE(doc->unlockWithPassword("wrong"));
            EXPECT_FALSE(doc->unlockWithPassword(""));
            EXPECT_FALSE(doc->isUnlocked());
            EXPECT_TRUE(doc->unlockWithPassword(password));
            EXPECT_TRUE(doc->isUnlocked());
            EXPECT_TRUE(doc->isEncrypted());
            EXPECT_EQ(doc->pageCount(), 2);
            String title;
            ASSERT_TRUE(doc->info().getString("Title", &title));
            EXPECT_EQ(title.textString(), "Secret Title");  // strings come out decrypted
        }
    }
}

// With an empty user password the file opens already unlocked. Its permissions follow the qpdf
// flags until the owner password is given.
TEST(Encryption, EmptyUserPasswordOpensUnlockedWithItsPermissions) {
    if (!haveQpdf()) GTEST_SKIP() << "qpdf is not installed (scripts/install-deps.sh installs it)";
    kvtest::TempDir dir;
    auto doc = Document::open(encrypt(dir, "", "owner", "256 --print=none --extract=n"));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->isEncrypted());
    EXPECT_TRUE(doc->isUnlocked());
    EXPECT_EQ(doc->pageCount(), 2);
    EXPECT_FALSE(doc->allowsPrinting());
    EXPECT_FALSE(doc->allowsCopying());
    // The owner password lifts the restrictions.
    EXPECT_TRUE(doc->unlockWithPassword("owner"));
    EXPECT_TRUE(doc->allowsPrinting());
    EXPECT_TRUE(doc->allowsCopying());

    // Without restriction flags, printing and copying are both allowed even though the file is
    // encrypted.
    auto open = Document::open(encrypt(dir, "", "owner", "256"));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->allowsPrinting());
    EXPECT_TRUE(open->allowsCopying());
}
