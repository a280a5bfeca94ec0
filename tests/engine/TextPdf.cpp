#include "engine/TextPdf.h"

#include "support/TestSupport.h"

namespace kvtest {

int TextPdf::fontFile(const std::string& path, const std::string& lengthKey) {
    std::string bytes = readFile(path);
    return b_.addFlateStream(lengthKey + " " + std::to_string(bytes.size()), bytes);
}

int TextPdf::cidFont(const std::string& baseFont, const std::string& encoding, const std::string& descendantExtra,
                     const std::string& type0Extra) {
    int descendant = b_.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + baseFont +
                            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> " +
                            descendantExtra + " >>");
    return font("/Subtype /Type0 /BaseFont /" + baseFont + " /Encoding " + encoding + " /DescendantFonts [" +
                std::to_string(descendant) + " 0 R] " + type0Extra);
}

int TextPdf::page(const std::string& content, const std::string& fonts, const std::string& moreResources,
                  const std::string& pageExtra, const std::string& mediaBox, int number) {
    if (!pagesNode_) pagesNode_ = b_.reserve();
    int c = b_.addStream("", content);
    if (!number) number = b_.reserve();
    b_.set(number, "<< /Type /Page /Parent " + std::to_string(pagesNode_) + " 0 R /MediaBox " + mediaBox +
                       " /Resources << /Font << " + fonts + " >> " + moreResources + " >> /Contents " +
                       std::to_string(c) + " 0 R " + pageExtra + " >>");
    pages_.push_back(number);
    return number;
}

std::string TextPdf::build() {
    if (!pagesNode_) pagesNode_ = b_.reserve();
    std::string kids;
    for (int p : pages_) kids += std::to_string(p) + " 0 R ";
    b_.set(pagesNode_, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>");
    int catalog = b_.add("<< /Type /Catalog /Pages " + std::to_string(pagesNode_) + " 0 R >>");
    return b_.build(catalog);
}

std::string toUnicodeCMap(const std::string& codespace, const std::vector<std::string>& bfchars) {
    std::string s =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Test-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n" + codespace + "\nendcodespacerange\n" + std::to_string(bfchars.size()) +
        " beginbfchar\n";
    for (const std::string& e : bfchars) s += e + "\n";
    s += "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return s;
}

}  // namespace kvtest
