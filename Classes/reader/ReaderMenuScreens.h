#pragma once

namespace korvane {

// Gives the reader's overlay menu its table of contents, book information sheet and in-book
// settings: the table of contents reports to the reading screen (when it takes chapters), the
// sheet is made for the open book, and the settings report to the menu. Screens of the other
// tools keep their hooks. Runs at launch; running it again changes nothing. Main thread only.
void installReaderMenuScreens();

}  // namespace korvane
