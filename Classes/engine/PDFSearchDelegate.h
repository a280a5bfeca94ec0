#pragma once
#include <memory>
#include <vector>

#include "engine/PDFLink.h"
#include "engine/PDFSearchResult.h"

namespace korvane {

class PDFSearch;

// Receives the progress of a PDFSearch run. Calls come on the run's thread (the cancel report
// comes on the thread that cancelled); receivers hand over to the main thread themselves and
// must not wait for it.
class PDFSearchDelegate {
public:
    virtual ~PDFSearchDelegate() = default;

    // Before each page is searched or scanned.
    virtual void pdfSearchBegin(PDFSearch& search, int page) = 0;
    // After a page that produced results: search results, or links for a detection run.
    virtual void pdfSearchResult(PDFSearch& search, const std::vector<PDFSearchResult>& results) = 0;
    virtual void pdfSearchLinks(PDFSearch& search, const std::vector<PDFLink>& links) = 0;
    // The run finished without being cancelled.
    virtual void pdfSearchEnd(PDFSearch& search) = 0;
    // The run was cancelled.
    virtual void pdfSearchCancelled(PDFSearch& search) = 0;
};

}  // namespace korvane
