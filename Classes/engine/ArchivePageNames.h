#pragma once
#include <string_view>

namespace korvane {

// Which archive entries are pages, and in what order, for both archive formats.

// True for a name whose bytes are all 7-bit ASCII, whose extension is an image extension and
// whose last component does not begin with "." (that also drops "__MACOSX/._x.jpg" shadows).
// The caller checks the entry's size.
bool isArchivePageName(std::string_view name);

// Page order: the localized, case-insensitive comparison of the full names, folders included
// (not numeric: "10.jpg" comes before "2.jpg").
int compareArchivePageNames(std::string_view a, std::string_view b);

}  // namespace korvane
