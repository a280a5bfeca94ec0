/*
 * Writes PDF bytes for tests: object bodies are stored by number in `objects_`, stream helpers
 * derive /Length from the data, and `build` lays the objects out in order, records each one's byte
 * offset and emits a cross-reference table and a trailer. `makePdf` builds a whole page tree from
 * page descriptions, while `pdfLiteral` and `pdfHex` encode raw bytes as PDF string syntax.
 */
#include "platform/pdf/PdfBuilder.h"

#include <cstdio>
#include <stdexcept>
#include <zlib.h>

namespace kvtest {

// /Length is the exact byte count of `data`; the newline after `stream` and the one before
// `endstream` are not counted.
void PdfBuilder::setStream(int num, const std::string& dict, const std::string& data) {
    set(num, "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
}

int PdfBuilder::addFlateStream(const std::string& dict, const std::string& data) {
    // `compressBound` gives the worst-case output size, and `compress` lowers `len` to the bytes
    // actually written, hence the resize.
    uLongf len = compressBound(data.size());
    std::string out(len, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
                 data.size()) != Z_OK)
        throw std::runtime_error("compress failed");
    out.resize(len);
    return addStream(dict + " /Filter /FlateDecode", out);
}

std::string PdfBuilder::build(int root, int info, const std::string& trailerExtra) const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    int size = next_;
    // Offsets are indexed by object number from 0 to `next_` - 1; -1 marks a number that was never
    // given a body.
    std::vector<long> offsets(static_cast<size_t>(size), -1);
    for (const auto& [num, body] : objects_) {
        // The offset recorded is where the `N 0 obj` line starts.
        offsets[static_cast<size_t>(num)] = static_cast<long>(out.size());
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    long xref = static_cast<long>(out.size());
    out += "xref\n0 " + std::to_string(size) + "\n";
    char line[32];
    // Every entry is exactly 20 bytes: ten digits, a space, five digits, a space, the type letter,
    // a space and a newline. Entry 0 heads the free list with generation 65535.
    std::snprintf(line, sizeof line, "%010d %05d f \n", 0, 65535);
    out += line;
    for (int i = 1; i < size; ++i) {
        long off = offsets[static_cast<size_t>(i)];
        // Numbers that were reserved but never set are written as free entries with generation 0.
        if (off < 0) std::snprintf(line, sizeof line, "%010d %05d f \n", 0, 0);
        else std::snprintf(line, sizeof line, "%010ld %05d n \n", off, 0);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R";
    // An `info` of 0 leaves /Info out of the trailer.
    if (info) out += " /Info " + std::to_string(info) + " 0 R";
    // startxref gives the byte offset of the `xref` keyword recorded above.
    out += " " + trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Each page gets its own uncompressed content stream; /MediaBox and /Resources are written only
// when given, and `extra` is appended to the page dictionary as it stands.
std::string makePdf(const std::vector<PageDesc>& pages, const std::string& info, const std::string& pagesExtra) {
    PdfBuilder b;
    int catalog = b.reserve();
    int pagesNode = b.reserve();
    std::string kids;
    for (const PageDesc& p : pages) {
        int content = b.addStream("", p.content);
        std::string dict = "<< /Type /Page /Parent " + std::to_string(pagesNode) + " 0 R";
        if (!p.mediaBox.empty()) dict += " /MediaBox " + p.mediaBox;
        if (!p.resources.empty()) dict += " /Resources " + p.resources;
        dict += " /Contents " + std::to_string(content) + " 0 R " + p.extra + " >>";
        kids += std::to_string(b.add(dict)) + " 0 R ";
    }
    b.set(pagesNode, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " " +
                         pagesExtra + " >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pagesNode) + " 0 R >>");
    // An empty `info` string gives number 0, which `build` treats as no Info dictionary.
    int infoNum = info.empty() ? 0 : b.add(info);
    return b.build(catalog, infoNum);
}

// Parentheses and backslashes get a backslash; bytes below 0x20 or from 0x7F up become three-digit
// octal escapes, so a newline (0x0A) is written as \012.
std::string pdfLiteral(const std::string& bytes) {
    std::string out = "(";
    for (unsigned char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            // The largest byte, 255, is \377: four characters plus the terminator fit in `esc`.
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

// Each byte becomes two uppercase hex digits, high nibble first, so 0xA5 is written as A5.
std::string pdfHex(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + ">";
}

}  // namespace kvtest
