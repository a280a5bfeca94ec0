#pragma once
#include <string>
#include <string_view>

namespace korvane {

// Which archive entries are pages, and in what order, for both archive formats.

// True for a UTF-8 name whose extension is an image extension and whose last component does not
// begin with "." (that also drops "__MACOSX/._x.jpg" shadows). The caller checks the entry's size.
bool isArchivePageName(std::string_view name);

// Page order: names as people read them (numbers by value, then the localized, case-insensitive
// comparison, then byte order), full names with their folders: "2.jpg" before "10.jpg".
int compareArchivePageNames(std::string_view a, std::string_view b);

// A ZIP entry's stored name as UTF-8: read as UTF-8 when the entry says so (general purpose flag
// bit 11; bad sequences become U+FFFD) or when the bytes are valid UTF-8, otherwise as code page
// 437, the format's own.
std::string zipEntryNameToUTF8(std::string_view stored, bool utf8Flag);

}  // namespace korvane
