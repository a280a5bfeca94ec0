#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Value.h"

namespace korvane {

// One page image of a RAR archive: its name and its position among all entries (folders and
// other files included), counted from 0 in the archive's own order.
struct NameIndexMapping {
    std::string name;
    std::int32_t index = 0;
};

// A RAR/CBR archive as a numbered list of page images (names from the header, as UTF-8), chosen
// and ordered as for ZIP archives.
// No library handle is kept between calls: each page read opens the archive, skips to the
// entry and extracts it into memory. In a solid archive a late page costs the pages before it.
class RarPageArchive {
public:
    // No entry larger than this is read into memory.
    static constexpr std::uint64_t kMaxEntrySize = 256ull * 1024 * 1024;

    // Keeps the path and lists the pages. False when the archive cannot be listed; it then has
    // no pages.
    bool RarOpenFile(const std::string& path);
    // Lists the pages into fileNameList. False when the archive cannot be opened.
    bool RarParseFileNames();
    int RarGetNumImages() const { return numFiles_; }
    // The page's bytes, or nothing when the index is out of range, or the entry is encrypted,
    // damaged, larger than kMaxEntrySize or no longer where the listing found it.
    std::optional<fnd::Data> RarFileWithIndex(int index) const;
    // Forgets the path and the list.
    bool RarCloseFile();
    // Unpacking a whole RAR archive is not offered; answers true and does nothing.
    bool RarFileTo(const std::string& folder, bool overwrite);

    const std::string& path() const { return path_; }
    const std::vector<NameIndexMapping>& fileNameList() const { return fileNameList_; }

    // Page order of two entry names.
    static bool compareArchiveEntryNames(const NameIndexMapping& a, const NameIndexMapping& b);

private:
    std::string path_;
    std::vector<NameIndexMapping> fileNameList_;
    int numFiles_ = 0;
};

}  // namespace korvane
