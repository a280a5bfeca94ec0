/*
 * Opens documentation PDFs from several producers that the install script puts on the machine, and
 * checks that real files read, scan and render. For each document it compares the page count with
 * an independent reader when one is available. For up to three pages it scans the content through
 * one TextCounter, whose table also descends into form XObjects, and it renders a 300 x 300
 * thumbnail to see whether ink lands. If any listed document is absent, the whole test is skipped
 * rather than run on a partial set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pdf/ContentStream.h"
#include "pdf/Document.h"
#include "pdf/OperatorTable.h"
#include "pdf/Page.h"
#include "pdf/Render.h"
#include "pdf/Scanner.h"
#include "platform/pdf/PdfTestUtil.h"
#include "support/TestSupport.h"

using namespace pdf;
namespace fs = std::filesystem;

namespace {

// Documentation PDFs that scripts/install-deps.sh installs, from four producers, each with text
// on its first pages. Not whatever the machine has: its smallest PDFs may hold no text at all (a
// TeX package's arrow drawings).
const char* const kDocuments[] = {
    "/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz",         // zlib1g-dev: MiKTeX's pdfTeX
    "/usr/share/doc/bzip2/manual.pdf.gz",                   // bzip2-doc: PassiveTeX
    "/usr/share/doc/libtasn1-doc/libtasn1.pdf",             // libtasn1-doc: Texinfo
    "/usr/share/debian-reference/debian-reference.ja.pdf",  // debian-reference-ja: DBLaTeX, xdvipdfmx
};

// Page count as an independent reader sees it; -1 when the tool is missing.
int otherPageCount(const fs::path& p) {
    std::string out;
    // The path is single-quoted for the shell. A non-zero exit status, which also covers a missing
    // tool, gives -1 so the caller skips the comparison; atoi then reads the leading number of the
    // output.
    if (kvtest::runCommand("qpdf --show-npages '" + p.string() + "' 2>/dev/null", &out) != 0) return -1;
    return std::atoi(out.c_str());
}

// One counter serves every page of a document, so its counts accumulate across pages. The table is
// a shared_ptr because the Do callback hands the same table to nested scanners, which then bump
// the same fields.
struct TextCounter {
    int shows = 0, fonts = 0, fontsFound = 0, forms = 0;
    std::shared_ptr<OperatorTable> table = std::make_shared<OperatorTable>();

    TextCounter() {
        // Registered for all four text-showing operators. Only the top operand is checked: it is
        // the array for TJ and the string for Tj, ' and ", since " takes its string last.
        auto show = [this](Scanner& s) {
            Object o;
            if (s.popObject(&o) && (o.type() == ObjectType::String || o.type() == ObjectType::Array)) ++shows;
        };
        for (const char* op : {"Tj", "TJ", "'", "\""}) table->setCallback(op, show);
        table->setCallback("Tf", [this](Scanner& s) {
            double size;
            std::string name;
            // Operands come off the top, so for "/F1 12 Tf" the size pops before the name. If
            // either pop fails, nothing is counted.
            if (!s.popNumber(&size) || !s.popName(&name)) return;
            ++fonts;
            Object font;
            Dictionary dict;
            std::string type;
            // A font counts as found only when the name resolves through this content stream's
            // resources to a dictionary with /Type /Font; the test demands this for every Tf.
            if (s.contentStream()->getResource("Font", name, &font) && font.getDictionary(&dict) &&
                dict.getName("Type", &type) && type == "Font")
                ++fontsFound;
        });
        table->setCallback("Do", [this](Scanner& s) {
            std::string name;
            Object o;
            Stream form;
            std::string subtype;
            // Only form XObjects are followed; unnamed operands, missing resources, non-streams
            // and images return early.
            if (!s.popName(&name) || !s.contentStream()->getResource("XObject", name, &o) || !o.getStream(&form) ||
                !form.dictionary().getName("Subtype", &subtype) || subtype != "Form")
                return;
            // An empty dictionary leaves the form with its own resources, and the current stream
            // is its parent for lookups. A null result ends the descent, as happens at the nesting
            // limit.
            if (auto nested = ContentStream::create(form, Dictionary(), s.contentStream())) {
                ++forms;
                Scanner(nested, table).scan();
            }
        });
    }
};

}  // namespace

TEST(RealDocuments, DebianDocumentationReadsScansAndRenders) {
    std::string missing;
    for (const char* document : kDocuments)
        if (!fs::exists(document)) missing += std::string(" ") + document;
    if (!missing.empty()) GTEST_SKIP() << "not installed (scripts/install-deps.sh):" << missing;
    kvtest::TempDir dir;
    for (const char* document : kDocuments) {
        SCOPED_TRACE(document);
        // Both this library and the independent reader get the path that kvtest::unpacked returns
        // inside the temporary directory.
        const fs::path file = kvtest::unpacked(dir, document);
        auto doc = Document::open(file.string());
        ASSERT_TRUE(doc);
        int pages = doc->pageCount();
        EXPECT_GT(pages, 0);
        int other = otherPageCount(file);
        // A negative value means the other reader could not run, so there is nothing to compare
        // against.
        if (other >= 0) {
            EXPECT_EQ(pages, other);
        }
        std::string type;
        EXPECT_TRUE(doc->catalog().getName("Type", &type));

        TextCounter counter;
        int rendered = 0;
        // std::min covers documents with fewer than three pages.
        for (int n = 1; n <= std::min(pages, 3); ++n) {
            auto page = doc->page(n);
            ASSERT_TRUE(page);
            gfx::Rect crop = page->boxRect(Box::Crop);
            EXPECT_GT(crop.size.width, 0);
            EXPECT_GT(crop.size.height, 0);
            auto cs = ContentStream::create(*page);
            ASSERT_TRUE(cs);
            EXPECT_TRUE(Scanner(cs, counter.table).scan());

            // Fitted into 300 x 300, as a thumbnail would be.
            kvtest::Bitmap bm(300, 300);
            // Maps the crop box into the 300 x 300 target, which is the same fit a thumbnail view
            // would ask for.
            auto t = page->drawingTransform(Box::Crop, gfx::Rect(0, 0, 300, 300), 0, true);
            ASSERT_TRUE(renderPage(*page, t, bm.pixels.data(), bm.width, bm.height, bm.stride, 8));
            int ink = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 300; ++x) ink += bm.at(x, y) != kvtest::Bitmap::RGBA{255, 255, 255, 255};
            // A page counts as rendered when more than 50 of its 90000 pixels differ from opaque
            // white. The test needs at least one such page per document.
            rendered += ink > 50;
        }
        EXPECT_GT(counter.shows, 0);
        EXPECT_GT(counter.fonts, 0);
        EXPECT_EQ(counter.fontsFound, counter.fonts);  // every Tf names a font of the resources
        EXPECT_GT(rendered, 0);
    }
}

