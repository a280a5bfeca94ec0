#pragma once
#include <string>

namespace korvane {

// Counts the pages of one document for a book that has no property file yet. Only the path, the
// name and the page count are filled; size, type and date stay 0.
class FileInfo {
public:
    FileInfo() = default;
    explicit FileInfo(std::string path);  // sets path and name, then counts the pages
    FileInfo(std::string path, int numPages);  // for a book whose pages are counted already

    const std::string& path() const { return path_; }
    int numPages() const { return numPages_; }
    const std::string& name() const { return name_; }
    int size() const { return size_; }
    int type() const { return type_; }
    int date() const { return date_; }

    // The document's page count (PDF pages, or image entries of a ZIP/CBZ or RAR/CBR archive);
    // 0 for other types and for documents that do not open. The book open in the reader answers
    // from its open while the file is unchanged.
    static int countPagesOfDocument(const std::string& path);

private:
    std::string path_;
    int numPages_ = 0;
    std::string name_;
    int size_ = 0;
    int type_ = 0;
    int date_ = 0;
};

}  // namespace korvane
