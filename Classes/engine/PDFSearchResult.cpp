/*
 * Converts a result's UTF-16 snippet to UTF-8.
 */
#include "engine/PDFSearchResult.h"

#include "fnd/Strings.h"

namespace korvane {

std::string PDFSearchResult::neighborTextUTF8() const { return fnd::utf16ToUtf8(neighborText); }

}  // namespace korvane
