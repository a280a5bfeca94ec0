#pragma once
#include <map>
#include <string>
#include <vector>

namespace kvtest {

// Writes small PDF files by hand, so tests control every byte: objects are added by number and
// the cross-reference table is computed on build().
class PdfBuilder {
public:
    // A new object number, filled later with set().
    int reserve() { return next_++; }
    int add(const std::string& body) {
        int n = reserve();
        set(n, body);
        return n;
    }
    void set(int num, const std::string& body) { objects_[num] = body; }
    // A stream object; `dict` holds the entries besides /Length ("/Subtype /Form ...").
    int addStream(const std::string& dict, const std::string& data) {
        int n = reserve();
        setStream(n, dict, data);
        return n;
    }
    void setStream(int num, const std::string& dict, const std::string& data);
    // Same, compressed with FlateDecode.
    int addFlateStream(const std::string& dict, const std::string& data);

    // The file: header, objects, xref, trailer with /Root (and /Info when given).
    std::string build(int root, int info = 0, const std::string& trailerExtra = "") const;

private:
    int next_ = 1;
    std::map<int, std::string> objects_;
};

struct PageDesc {
    std::string content;                        // content stream text
    std::string mediaBox = "[0 0 200 100]";     // empty: no MediaBox entry
    std::string resources = "";                 // dictionary text, empty for none
    std::string extra = "";                     // more page entries ("/Rotate 90 /CropBox [...]")
};

// A document of the given pages (one content stream each), with an optional Info dictionary
// and extra Pages-node entries (inherited attributes).
std::string makePdf(const std::vector<PageDesc>& pages, const std::string& info = "",
                    const std::string& pagesExtra = "");

// A PDF string literal with escapes for the given raw bytes: "(...)".
std::string pdfLiteral(const std::string& bytes);
std::string pdfHex(const std::string& bytes);

}  // namespace kvtest
