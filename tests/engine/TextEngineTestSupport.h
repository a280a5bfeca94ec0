#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "engine/PDFTextProperty.h"

namespace kvtest {

// One character as an independent reader (MuPDF's structured text) places it: the glyph's
// bounding quad and origin, in PDF page space (y up).
struct ReferenceChar {
    std::u32string c;
    double x0, y0, x1, y1;    // bounding box
    double originX, originY;  // pen position
};

// mutool's characters of one page (1-based); empty when mutool is missing.
std::vector<ReferenceChar> referenceChars(const std::string& pdfPath, int pageNumber);
bool haveTool(const char* name);

// A page text as the tools give it: `pdftotext` (one page; raw keeps the content-stream order,
// otherwise the layout mode puts right-to-left text into reading order) and `mutool draw -F txt`.
std::string pdftotextPage(const std::string& pdfPath, int pageNumber, bool raw = true);
std::string mutoolTextPage(const std::string& pdfPath, int pageNumber);
// The same texts of several pages (1-based, ascending), each exactly as the one-page run gives
// it, from one run of each tool: a tool's start costs more than a page.
std::map<int, std::string> pdftotextPages(const std::string& pdfPath, const std::vector<int>& pageNumbers);
std::map<int, std::string> mutoolTextPages(const std::string& pdfPath, const std::vector<int>& pageNumbers);

// Text in the form the accuracy figures compare: NFKC, without white space.
std::u32string comparableText(const std::string& utf8);
// The words of a text as the word figures compare them: NFKC, split at white space, without
// control characters, bidirectional marks and U+FFFD (a glyph whose text no reader knows); each
// distinct word becomes one symbol of `vocabulary`, so that word sequences compare with lcsLength.
std::u32string comparableWords(const std::string& utf8, std::map<std::u32string, char32_t>& vocabulary);
// Length of the longest common subsequence.
std::size_t lcsLength(const std::u32string& a, const std::u32string& b);

// A page's text and box cache files as the text engine writes them: the text file (its header,
// the text in UTF-16 and folded for search); a 24-byte header (u32 0, the crop box, u32 count) and
// one 20-byte record per character (x, y, width, height as f32, u32 vertical), here the
// characters side by side on one line.
void writePageTextCaches(const std::string& pdfPath, int page, const std::u16string& text);
// The text file alone.
void writePageTextFile(const std::string& pdfPath, int page, const std::u16string& text);

// Shell-quoted for runCommand.
std::string shellQuote(const std::string& s);

}  // namespace kvtest
