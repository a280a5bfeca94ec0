#pragma once
#include <optional>
#include <string>

namespace korvane {

// The action of a link annotation: a web address, or a page of the same document.
class PDFAction {
public:
    const std::optional<std::string>& URI() const { return URI_; }
    void setURI(std::optional<std::string> uri) { URI_ = std::move(uri); }
    // 0-based page index; 0 for URI actions.
    int pageNumber() const { return pageNumber_; }
    void setPageNumber(int page) { pageNumber_ = page; }

private:
    std::optional<std::string> URI_;
    int pageNumber_ = 0;
};

}  // namespace korvane
