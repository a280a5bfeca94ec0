// Arbitrary bytes as a PDF file given to the document model: page count, Info fields, the
// name-tree skeleton, outline, viewer preferences, page layout, a named destination, and the
// page index of every page, by both page-tree walks. Loops and deep nesting must end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/PDFData.h"
#include "engine/PDFObjectValues.h"
#include "engine/ResourceCGPDFDocument.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "FuzzSupport.h"

namespace {

const std::string& scratchPath() {
    static const std::string path = kvfuzz::scratchDir() + "/input.pdf";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kvfuzz::addDefaultOptions(argc, argv, {kvfuzz::pdfDictionary(), "-max_len=2048"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchPath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    korvane::PDFData model(path);
    model.parseDocumentInfo();
    model.names();
    model.outlines();
    model.viewerPreferences();
    model.pageLayout();
    model.getDestinationPageNumber("a");
    if (model.pdfDocument() && model.pdfDocument()->cgPDFDocument()) {
        const auto& document = model.pdfDocument()->cgPDFDocument();
        const int pages = document->pageCount();
        for (int i = 1; i <= pages && i <= 50; ++i) {
            auto page = document->page(i);
            if (!page) continue;
            const pdf::Dictionary dictionary = page->dictionary();
            model.getPageNumberOfPage(dictionary);
            int index = 0;
            model.getPageIndexInPageTree(model.getRootPageNode(dictionary), dictionary, &index);
        }
        fnd::Array keys;
        fnd::Dictionary entries;
        document->catalog().applyFunction([&](const std::string& key, const pdf::Object& value) {
            korvane::collectPDFDictionaryKey(key, value, keys);
            korvane::pdfDictionaryEntryToValue(key, value, entries);
            korvane::pdfObjectToValue(value);
        });
    }
    return 0;
}
