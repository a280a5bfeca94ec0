#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PDFTextProperty.h"
#include "gfx/Geometry.h"

namespace korvane {

// One link of a page: a web address found in its text or a link annotation.
class PDFLink {
public:
    std::optional<std::string> URL;  // none for a page link
    int targetPage = -1;             // -1 for an address found in text; an annotation's page (0 for URI actions)
    std::vector<PDFTextProperty> rects;
    gfx::Rect cropBox;

    // Only http and https addresses may be opened: a PDF can carry any scheme.
    static bool isOpenableURL(std::string_view url);
    bool canOpenURL() const { return URL && isOpenableURL(*URL); }
};

}  // namespace korvane
