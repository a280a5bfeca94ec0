// Loads outside bytes as a shelf layout file and counts pages with the result.
#include <cstddef>
#include <cstdint>

#include "shelf/BookshelfLayout.h"

using namespace korvane;

// Every input is handed to the loader whatever its content; loading's result is never checked, so
// each query below must cope with a layout that failed to load or loaded only in part.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BookshelfLayout layout;
    layout.loadXmlData(fnd::Data(data, data + size));
    for (int portrait : {0, 1}) {
        (void)layout.isUsable(portrait == 1);
        // Page counts are asked for negative, zero, small and very large values (1 << 30),
        // reaching the edges of the page arithmetic.
        for (int n : {-1, 0, 1, 7, 100, 1 << 30}) {
            (void)layout.countNumberOfPages(n, portrait);
            (void)layout.pageIndexOfContent(n, portrait);
        }
        if (const auto& pages = portrait ? layout.pagesPortrait() : layout.pagesLandscape()) {
            for (const auto& page : *pages) {
                if (page->cells())
                    for (const auto& cell : *page->cells()) (void)cell->rect();
            }
        }
    }
    return 0;
}
