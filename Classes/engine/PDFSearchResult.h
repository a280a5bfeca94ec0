#pragma once
#include <string>
#include <vector>

#include "engine/PDFTextProperty.h"
#include "gfx/Geometry.h"

namespace korvane {

// One match of a search in a page's text.
class PDFSearchResult {
public:
    std::string path;           // document path
    int page = 0;               // 0-based page index
    int location = 0;           // the match's range in the page text (UTF-16 units)
    int length = 0;
    std::u16string neighborText;  // the snippet around the match
    std::vector<PDFTextProperty> rects;  // one box per character of the match, page space
    gfx::Rect cropBox;          // the page's crop box

    std::string neighborTextUTF8() const;
};

}  // namespace korvane
