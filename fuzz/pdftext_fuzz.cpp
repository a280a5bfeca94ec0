// The PDF text engine on hostile input. The first byte chooses what the rest is:
//   0: a CMap (ToUnicode stream), decoded against its own bytes;
//   1: a PDF document, whose first pages are extracted, cached, searched and scanned for links;
//   2, 3, 4: the page-text, character-box or annotation cache file of a small valid document;
//   5: an embedded font program, whose built-in encoding is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/PathUtils.h"
#include "engine/PDFCMap.h"
#include "engine/PDFPage.h"
#include "fnd/Files.h"
#include "pdf/FontProgram.h"
#include "FuzzSupport.h"

namespace {

std::string gDocuments;
std::string gSmallPdf;

const char kSmallPdf[] =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> "
    "/Contents 4 0 R /Annots [<< /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (http://a.b) >> >>] >> endobj\n"
    "4 0 obj << /Length 44 >> stream\nBT /F1 12 Tf 10 10 Td (see http://x.y) Tj ET\nendstream endobj\n"
    "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

void setUp() {
    const std::string& home = kvfuzz::scratchDir();
    std::filesystem::create_directories(home + "/Documents");
    std::filesystem::create_directories(home + "/Library/Caches");
    fnd::setHomeDirectory(home);
    korvane::initGlobalPaths();
    gDocuments = korvane::getDocumentsPath();
    gSmallPdf = gDocuments + "/small.pdf";
    fnd::writeFileAtomically(gSmallPdf, std::string_view(kSmallPdf, sizeof kSmallPdf - 1));
}

void useAll(korvane::PDFPage& page) {
    page.search(u"http");
    page.findLinks();
    page.getLinks();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kvfuzz::addDefaultOptions(argc, argv, {kvfuzz::pdfDictionary(), "-max_len=2048"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = (setUp(), true);
    (void)ready;
    if (size < 1) return 0;
    const std::uint8_t mode = data[0] % 6;
    ++data;
    --size;

    if (mode == 0) {
        korvane::PDFCMap cmap;
        cmap.initWithStream(data, size);
        const std::uint8_t* p = data;
        const std::uint8_t* end = data + size;
        for (int i = 0; p < end && i < 4096; ++i) {
            std::u16string text;
            std::uint32_t code = 0, cid = 0;
            cmap.decodeCIDFromCharCodes(p, end, &cid);
            p = cmap.decodeUnicodeFromCharCodes(p, end, &text, &code);
        }
        cmap.lookup(0x41);
        return 0;
    }

    if (mode == 5) {
        pdf::builtinEncoding(fnd::Data(data, data + size));
        return 0;
    }

    if (mode == 1) {
        std::string path = gDocuments + "/fuzz.pdf";
        fnd::writeFileAtomically(path, data, size);
        // The pages in one build run, as the cache generator builds them: fonts shared.
        korvane::PDFPage::BuildRun run(path);
        for (int n = 0; n < 2; ++n) {
            korvane::PDFPage page(path, n);
            if (!page.generatePageTextCache()) break;
            page.generateAnnotationCache();
            korvane::PDFPage reader(path, n);
            useAll(reader);
        }
        fnd::removeItem(*korvane::getCacheDirectoryOfPath(path));
        return 0;
    }

    // A cache file of the small document, made to look valid, then read (and rebuilt when damaged).
    std::optional<std::string> file = mode == 2   ? korvane::PDFPage::getPageTextCachePath(gSmallPdf, 0)
                                      : mode == 3 ? korvane::PDFPage::getPageTextPropertyCachePath(gSmallPdf, 0)
                                                  : korvane::PDFPage::getAnnotationCachePath(gSmallPdf, 0);
    {
        korvane::PDFPage builder(gSmallPdf, 0);
        builder.generatePageTextCache();
        builder.generateAnnotationCache();
    }
    fnd::writeFileAtomically(*file, data, size);
    korvane::PDFPage page(gSmallPdf, 0);
    useAll(page);
    return 0;
}
