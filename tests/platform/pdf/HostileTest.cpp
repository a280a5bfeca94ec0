/*
 * Checks that the reader survives hostile input: `richPdf` builds a two-page document with many
 * kinds of structure, and `exercise` drives every reader path on any bytes (Info, page lookup,
 * transforms, content scanning through an operator table, rendering). A document that fails to
 * open is an accepted outcome. The tests feed `exercise` truncations and seeded byte damage, and
 * build page-tree loops, reference cycles, an image claiming huge dimensions, a deflate bomb and
 * broken content syntax. Each check expects the reader to stay up and to refuse limits with errors
 * rather than allocations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <zlib.h>

#include "pdf/ContentStream.h"
#include "pdf/Document.h"
#include "pdf/OperatorTable.h"
#include "pdf/Page.h"
#include "pdf/Render.h"
#include "pdf/Scanner.h"
#include "platform/pdf/PdfBuilder.h"
#include "platform/pdf/PdfTestUtil.h"

using namespace pdf;
using kvtest::PdfBuilder;

namespace {

// Two pages with text, an image, a form with its own resources, an inline image, compressed
// streams, a cropped and rotated page and an Info dictionary: many structures to damage.
std::string richPdf() {
    PdfBuilder b;
    int catalog = b.reserve(), pages = b.reserve();
    int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string rgb;
    // 64 pixels of three bytes each give the 192 bytes an 8 x 8 DeviceRGB image at 8 bits needs; i
    // * 4 peaks at 252, so every value fits a byte.
    for (int i = 0; i < 64; ++i) rgb += std::string{char(i * 4), char(255 - i * 4), char(i * 2)};
    int image = b.addFlateStream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8",
                                 rgb);
    int form = b.addFlateStream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /Font << /F2 " +
                                    std::to_string(font) + " 0 R >> >>",
                                "BT /F2 8 Tf 2 2 Td (form text) Tj ET 0 0 1 RG 0 0 50 50 re S");
    std::string res = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im0 " + std::to_string(image) +
                      " 0 R /Fm0 " + std::to_string(form) + " 0 R >> >>";
    // The inline image is 2 x 2 gray at 8 bits, so exactly the four bytes between ID and EI are
    // its samples.
    int c1 = b.addFlateStream("", "BT /F1 24 Tf 20 150 Td (Hello hostile world) Tj [(A) -200 (B)] TJ ET "
                                  "q 60 0 0 60 20 20 cm /Im0 Do Q q 1 0 0 1 100 20 cm /Fm0 Do Q "
                                  "q 10 0 0 10 150 150 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x10\x80\xF0\x01 EI Q");
    // The second page's content is left uncompressed and referenced through a one-element array,
    // so both forms of /Contents are present to be damaged.
    int c2 = b.addStream("", "1 0 0 rg 0 0 100 100 re f /Fm0 Do");
    int p1 = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 300 200] /Resources " +
                   res + " /Contents " + std::to_string(c1) + " 0 R >>");
    int p2 = b.add("<< /Type /Page /Parent " + std::to_string(pages) +
                   " 0 R /MediaBox [0 0 300 200] /CropBox [10 10 290 190] /Rotate 90 /Resources " + res +
                   " /Contents [" + std::to_string(c2) + " 0 R] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(p1) + " 0 R " + std::to_string(p2) + " 0 R] /Count 2 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    int info = b.add("<< /Title (Hostile) /CreationDate (D:20230101000000Z) >>");
    return b.build(catalog, info);
}

// Everything a reader does with a document: count, boxes, objects, scanning, rendering.
void exercise(const std::string& bytes) {
    auto doc = kvtest::openPdf(bytes);
    // Failing to open is a valid answer for damaged bytes; only a crash or hang fails the test.
    if (!doc) return;
    // At most three pages are visited, so a damaged /Count that claims a million pages cannot make
    // one call take long.
    int pages = std::min(doc->pageCount(), 3);
    // Asking each Info value for its type makes the reader resolve every entry, references
    // included.
    doc->info().applyFunction([](const std::string&, const Object& o) { o.type(); });
    auto table = std::make_shared<OperatorTable>();
    // The callback pops every operand the scanner holds for the operator and counts any array
    // among them, such as the one TJ takes.
    auto popAll = [](Scanner& s) {
        Object o;
        while (s.popObject(&o)) {
            Array a;
            if (o.getArray(&a)) a.count();
        }
    };
    for (const char* op : {"Tj", "TJ", "Tf", "Td", "cm", "Do", "re", "BT", "ET"}) table->setCallback(op, popAll);
    for (int n = 1; n <= pages; ++n) {
        auto page = doc->page(n);
        if (!page) continue;
        // The transform is computed once on its own before scanning, then again for rendering, so
        // both paths run on the page.
        page->drawingTransform(Box::Crop, gfx::Rect(0, 0, 64, 64), 0, true);
        if (auto cs = ContentStream::create(*page)) Scanner(cs, table).scan();
        kvtest::Bitmap bm(64, 64);
        auto t = page->drawingTransform(Box::Crop, gfx::Rect(0, 0, 64, 64), 0, true);
        renderPage(*page, t, bm.pixels.data(), bm.width, bm.height, bm.stride, 4);
    }
}

// `repeat` times `block`, then `tail`, deflated a block at a time: a bomb of a hundred megabytes
// without those megabytes ever in memory.
std::string deflateRepeated(const std::string& block, int repeat, const std::string& tail) {
    // zlib return codes are not inspected here; the level 9 stream is built incrementally into
    // `out`.
    z_stream z{};
    deflateInit(&z, 9);
    std::string out;
    // Output goes through a 64 KiB buffer that is appended to `out` after each deflate call.
    char buffer[1 << 16];
    auto feed = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            ::deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    // With a 1 MiB block and 100 repeats, 100 MiB pass through deflate, but only one block and the
    // compressed output are held at once.
    for (int i = 0; i < repeat; ++i) feed(block, Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// The document written here has no xref section or startxref, only the objects and a trailer;
// `contentsEntry` and `resources` are pasted verbatim into the page dictionary.
std::string onePage(const std::string& contentsEntry, const std::string& extraObjects, const std::string& resources = "") {
    return "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] " + resources + " /Contents " +
           contentsEntry + " >> endobj\n" + extraObjects + "trailer << /Root 1 0 R >>\n%%EOF\n";
}

}  // namespace

TEST(Hostile, TruncatedAndCorruptedFilesNeverCrash) {
    const std::string good = richPdf();
    exercise(good);
    // Every cut, then deterministic byte damage: flips, zeroes and bracket swaps.
    for (std::size_t cut = 0; cut < good.size(); cut += good.size() / 60 + 1) exercise(good.substr(0, cut));
    std::uint32_t seed = 12345;
    // A fixed seed and a linear congruential step that wraps modulo 2^32 make every run apply the
    // same damage.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; ++round) {
        std::string bad = good;
        // Each round applies between one and eight edits.
        int edits = 1 + static_cast<int>(next() % 8);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = next() % bad.size();
            switch (next() % 4) {
                case 0: bad[at] = static_cast<char>(next()); break;
                case 1: bad[at] = '\0'; break;
                case 2: bad[at] = "[]<>()/"[next() % 7]; break;
                // Inserting up to five digits shifts every later byte, so the xref offsets no
                // longer point at their objects.
                default: bad.insert(at, std::to_string(next() % 100000)); break;
            }
        }
        exercise(bad);
    }
}

TEST(Hostile, LoopsAndLiesInThePageTree) {
    // Kids that point back at their own node, a Count far beyond the Kids, a Page as its own Parent.
    const std::string loops =
        "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [2 0 R 3 0 R 4 0 R] /Count 1000000 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] >> endobj\n"
        "4 0 obj << /Type /Pages /Kids [4 0 R 2 0 R] /Count 5 /Parent 2 0 R >> endobj\n"
        "trailer << /Root 1 0 R >>\n%%EOF\n";
    auto doc = kvtest::openPdf(loops);
    ASSERT_TRUE(doc);
    int n = doc->pageCount();
    // Only a non-negative count is required; which pages a looped tree yields is left to the
    // reader.
    EXPECT_GE(n, 0);
    // The indices include one past the counted end and a number far beyond it; any returned page
    // must still answer for its crop box.
    for (int i : {1, 2, 3, n, n + 1, 999999}) {
        auto page = doc->page(i);
        if (page) page->boxRect(Box::Crop);
    }
    exercise(loops);
    // Objects whose values refer to each other.
    const std::string refLoop = onePage("5 0 R", "5 0 obj 6 0 R endobj\n6 0 obj 5 0 R endobj\n");
    doc = kvtest::openPdf(refLoop);
    ASSERT_TRUE(doc);
    Object o;
    auto page = doc->page(1);
    ASSERT_TRUE(page);
    // A cycle of references resolves to no value, so the entry reads as absent.
    EXPECT_FALSE(page->dictionary().getObject("Contents", &o));
    exercise(refLoop);
}

TEST(Hostile, ImagesClaimingHugeSizes) {
    const std::string pdf = onePage(
        "4 0 R",
        "4 0 obj << /Length 55 >> stream\nq 100 0 0 100 0 0 cm /Im Do Q 1 0 0 rg 10 10 20 20 re f\nendstream endobj\n"
        "5 0 obj << /Type /XObject /Subtype /Image /Width 200000 /Height 200000 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Length 3 >> stream\nabc\nendstream endobj\n",
        "/Resources << /XObject << /Im 5 0 R >> >>");
    auto doc = kvtest::openPdf(pdf);
    ASSERT_TRUE(doc);
    kvtest::Bitmap bm(100, 100);
    auto page = doc->page(1);
    ASSERT_TRUE(page);
    // The page is refused for its image before the engine decodes anything: an error, and no
    // allocation of its pixels.
    fnd::Error error;
    EXPECT_FALSE(renderPage(*page, gfx::AffineTransform(), bm.pixels.data(), 100, 100, bm.stride, 8, &error));
    EXPECT_EQ(error.code, kErrorTooLarge);
    // Scanning the page is unaffected.
    int ops = 0;
    auto table = std::make_shared<OperatorTable>();
    table->setCallback("re", [&](Scanner&) { ++ops; });
    EXPECT_TRUE(Scanner(ContentStream::create(*page), table).scan());
    // The one `re` in the content is still reached although the image before it cannot be drawn.
    EXPECT_EQ(ops, 1);
}

TEST(Hostile, DecompressionBombInContent) {
    // 100 MB of spaces, deflated to a few hundred kilobytes.
    const std::string bomb = deflateRepeated(std::string(1u << 20, ' '), 100, "(end) Tj");
    const std::string pdf = onePage("4 0 R", "4 0 obj << /Filter /FlateDecode /Length " + std::to_string(bomb.size()) +
                                                 " >> stream\n" + bomb + "\nendstream endobj\n");
    auto doc = kvtest::openPdf(pdf);
    ASSERT_TRUE(doc);
    auto cs = ContentStream::create(*doc->page(1));
    ASSERT_TRUE(cs);
    int shown = 0;
    auto table = std::make_shared<OperatorTable>();
    table->setCallback("Tj", [&](Scanner&) { ++shown; });
    EXPECT_FALSE(Scanner(cs, table).scan());  // refused beyond the budget, not buffered whole
    EXPECT_EQ(shown, 0);
    Stream s;
    ASSERT_TRUE(doc->page(1)->dictionary().getStream("Contents", &s));
    fnd::Data data;
    // With the default cap the stream's decoded size is refused, and `data` is left empty rather
    // than partly filled.
    EXPECT_FALSE(s.data(&data));  // over the default cap
    EXPECT_TRUE(data.empty());
}

TEST(Hostile, ContentErrorsDoNotStopTheRestOfThePage) {
    // The stray `5 0 obj ] >> }`, the unknown /Im9 and the undefined /NoFont sit between two fills
    // that are valid.
    const std::string content = "1 0 0 rg 10 10 20 20 re f 5 0 obj ] >> } /Im9 Do BT /NoFont 12 Tf (x) Tj ET "
                                "0 0 1 rg 50 50 20 20 re f";
    const std::string pdf = onePage("4 0 R", "4 0 obj << /Length " + std::to_string(content.size()) + " >> stream\n" +
                                                 content + "\nendstream endobj\n");
    auto doc = kvtest::openPdf(pdf);
    ASSERT_TRUE(doc);
    kvtest::Bitmap bm(100, 100);
    // An identity transform maps page units one to one onto the 100 x 100 bitmap.
    EXPECT_TRUE(renderPage(*doc->page(1), gfx::AffineTransform(), bm.pixels.data(), 100, 100, bm.stride, 8));
    // One pixel is checked inside each square: the fill from before the broken run and the fill
    // from after it.
    EXPECT_EQ(bm.at(20, 20), (kvtest::Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(bm.at(60, 60), (kvtest::Bitmap::RGBA{0, 0, 255, 255}));
}
