#include "engine/TextPdf.h"

#include <cstdio>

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

namespace {

// The characters of scriptsFont(), from code 0x80 on.
const std::u16string& scriptsCharacters() {
    static const std::u16string chars = [] {
        std::u16string s;
        for (char16_t c = 0x05D0; c <= 0x05EA; ++c) s.push_back(c);  // Hebrew
        for (char16_t c = 0x0627; c <= 0x063A; ++c) s.push_back(c);  // Arabic
        for (char16_t c = 0x0641; c <= 0x064A; ++c) s.push_back(c);
        s.push_back(0xFEFB);
        s += u"\u0E20\u0E32\u0E29\u0E44\u0E17\u0E22";  // Thai
        return s;
    }();
    return chars;
}

}  // namespace

int TextPdf::scriptsFont() {
    std::vector<std::string> entries;
    const std::u16string& chars = scriptsCharacters();
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char e[32];
        if (chars[i] == 0xFEFB)
            std::snprintf(e, sizeof e, "<%02zX> <06440627>", 0x80 + i);
        else
            std::snprintf(e, sizeof e, "<%02zX> <%04X>", 0x80 + i, static_cast<unsigned>(chars[i]));
        entries.push_back(e);
    }
    const int map = stream("", toUnicodeCMap("<00> <FF>", entries));
    return font("/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " + std::to_string(map) +
                " 0 R");
}

std::string scriptsString(const std::u16string& drawn) {
    std::string bytes;
    for (char16_t c : drawn) {
        const std::size_t at = scriptsCharacters().find(c);
        bytes.push_back(static_cast<char>(c < 0x80 ? c : 0x80 + at));
    }
    return pdfLiteral(bytes);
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
