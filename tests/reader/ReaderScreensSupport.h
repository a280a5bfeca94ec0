#pragma once
// Books for the reader's secondary screens (search, table of contents, information, settings):
// PDFs with words on their pages or with an outline, written by hand.
#include <string>
#include <vector>

#include "engine/TextPdf.h"
#include "fnd/Files.h"
#include "platform/pdf/PdfBuilder.h"
#include "settings/SettingsScreenSupport.h"

namespace readerscreens {

inline std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// A PDF of pages whose text is the given lines, one line per entry at 72 points from the left,
// from the top down, in Helvetica 12 on a 612 x 792 page.
inline void writeTextPdf(const std::string& path, const std::vector<std::vector<std::string>>& pages) {
    kvtest::TextPdf pdf;
    const int font = pdf.standardFont("Helvetica");
    for (const auto& lines : pages) {
        std::string content = "BT /F1 12 Tf 14 TL 72 700 Td ";
        for (const auto& line : lines) content += kvtest::pdfLiteral(line) + " ' ";
        content += "ET";
        pdf.page(content, "/F1 " + ref(font));
    }
    fnd::writeFileAtomically(path, std::string_view(pdf.build()));
}

// A PDF of `pages` empty pages with an outline. Items are written in order as
// {depth, title, destination}; the destination is PDF text ("[5 0 R /Fit]"); "%P<n>" stands for
// an explicit destination to page n. Items may carry more entries after a "|" in the title
// ("Title|/A << /S /URI /URI (x) >>").
struct OutlineItem {
    int depth;
    std::string title;
    std::string dest;
};
void writeOutlinePdf(const std::string& path, int pages, const std::vector<OutlineItem>& items);

}  // namespace readerscreens
