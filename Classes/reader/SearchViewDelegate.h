#pragma once
#include <vector>

#include "engine/PDFSearchResult.h"

namespace korvane {

class SearchViewController;

// One entry per page with matches, in the order the pages were searched; each entry holds the
// matches of its page.
using SearchResults = std::vector<std::vector<PDFSearchResult>>;

// The reading screen's side of the search panel. Not owned by the panel.
class SearchViewDelegate {
public:
    virtual ~SearchViewDelegate() = default;
    // The page a new search starts at (0-based).
    virtual int searchViewPageFrom(SearchViewController& screen) = 0;
    // A row was chosen: its index in the whole list of results.
    virtual void searchViewSelectedIndex(SearchViewController& screen, int index, const SearchResults& results) = 0;
};

}  // namespace korvane
