// Arbitrary bytes as a PDF: open, count, read the catalog, scan and draw the first page small.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/ContentStream.h"
#include "pdf/Document.h"
#include "pdf/OperatorTable.h"
#include "pdf/Page.h"
#include "pdf/Render.h"
#include "pdf/Scanner.h"
#include "FuzzSupport.h"

namespace {

// Text, state and marked-content operators pop every operand, reading strings as text and counting
// dictionaries, so operand decoding is reached for each of them.
std::shared_ptr<pdf::OperatorTable> makeTable() {
    auto table = std::make_shared<pdf::OperatorTable>();
    auto popAll = [](pdf::Scanner& s) {
        pdf::Object o;
        while (s.popObject(&o)) {
            pdf::String str;
            pdf::Dictionary d;
            if (o.getString(&str)) str.textString();
            if (o.getDictionary(&d)) d.count();
        }
    };
    for (const char* op : {"Tj", "TJ", "'", "\"", "Tf", "Td", "TD", "Tm", "cm", "q", "Q", "BDC", "re"})
        table->setCallback(op, popAll);
    // Do looks up the named XObject in the page resources and touches its stream dictionary,
    // without drawing the form.
    table->setCallback("Do", [](pdf::Scanner& s) {
        std::string name;
        pdf::Object o;
        pdf::Stream form;
        if (s.popName(&name) && s.contentStream()->getResource("XObject", name, &o) && o.getStream(&form)) {
            form.dictionary().count();
        }
    });
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Adds the PDF dictionary and a 2048-byte input cap, unless the command line already gives
    // them.
    kvfuzz::addDefaultOptions(argc, argv, {kvfuzz::pdfDictionary(), "-max_len=2048"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The table is built once per process and shared by every input.
    static const auto table = makeTable();
    auto doc = pdf::Document::openData(fnd::Data(data, data + size));
    if (!doc) return 0;
    int pages = doc->pageCount();
    doc->catalog().keys();
    pdf::String title;
    if (doc->info().getString("Title", &title)) title.textString();
    // Pages are numbered from 1, so a document with no pages stops here.
    if (pages < 1) return 0;
    auto page = doc->page(1);
    if (!page) return 0;
    if (auto cs = pdf::ContentStream::create(*page)) pdf::Scanner(cs, table).scan();
    // A white 32-by-32 buffer with 4 bytes per pixel, so each row spans 128 bytes.
    std::vector<std::uint8_t> pixels(32 * 32 * 4, 0xFF);
    auto t = page->drawingTransform(pdf::Box::Crop, gfx::Rect(0, 0, 32, 32), 0, true);
    pdf::renderPage(*page, t, pixels.data(), 32, 32, 32 * 4, 4);
    return 0;
}
