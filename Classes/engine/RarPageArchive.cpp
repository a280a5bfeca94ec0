/*
 * Lists and extracts the page images of a RAR archive through the unrar library, opening the
 * archive afresh for each listing and each page read. Listing walks every header in list mode and
 * keeps the entries that are not folders, are not empty and pass the page-name test. It sorts them
 * into page order, each with its header position. Reading a page reopens in extract mode, skips
 * that many headers and checks the name again before extracting into memory. OpenArchive ties the
 * handle's release to the scope it is opened in.
 */
#include "engine/RarPageArchive.h"

#include <algorithm>
#include <limits>

#include "core/WorkTally.h"
#include "engine/ArchivePageNames.h"
#include "unrar/Unrar.h"

namespace korvane {

namespace {

// Closes the archive on every way out.
class OpenArchive {
public:
    OpenArchive(const std::string& path, std::uint32_t mode) {
        data_.ArcName = path;
        data_.OpenMode = mode;
        handle_ = unrar::RAROpenArchiveEx(&data_);
    }
    ~OpenArchive() {
        if (handle_) unrar::RARCloseArchive(handle_);
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    bool ok() const { return handle_ && data_.OpenResult == unrar::Success; }
    unrar::ArchiveHandle handle() const { return handle_; }

private:
    unrar::OpenArchiveDataEx data_;
    unrar::ArchiveHandle handle_ = nullptr;
};

}  // namespace

bool RarPageArchive::compareArchiveEntryNames(const NameIndexMapping& a, const NameIndexMapping& b) {
    return compareArchivePageNames(a.name, b.name) < 0;
}

bool RarPageArchive::RarOpenFile(const std::string& path) {
    path_ = path;
    fileNameList_.clear();
    numFiles_ = 0;
    // A failed listing is reported: the archive has no pages.
    bool listed = RarParseFileNames();
    numFiles_ = static_cast<int>(fileNameList_.size());
    return listed;
}

bool RarPageArchive::RarParseFileNames() {
    WorkTally::count(WorkTally::kArchiveListing);
    OpenArchive archive(path_, unrar::OpenModeList);
    if (!archive.ok()) return false;
    std::vector<NameIndexMapping> found;
    unrar::HeaderDataEx header;
    for (std::int64_t index = 0; unrar::RARReadHeaderEx(archive.handle(), &header) == unrar::Success; ++index) {
        // Positions past the largest int32 cannot be stored in NameIndexMapping::index, so listing
        // stops there and keeps what it found so far.
        if (index > std::numeric_limits<std::int32_t>::max()) break;
        // The size test looks at the low 32 bits only, as the archive's header field does.
        if (!header.isDirectory() && header.UnpSize != 0 && isArchivePageName(header.FileName))
            found.push_back({header.FileName, static_cast<std::int32_t>(index)});
        // Each entry's data is skipped so that the next RARReadHeaderEx reads the following
        // header; the loop ends at the first read that is not Success, whether the archive ended
        // or is damaged.
        unrar::RARProcessFile(archive.handle(), unrar::OperationSkip, nullptr, nullptr);
    }
    // The entries read before any damage stay listed. Entries of the very same name keep their
    // archive order.
    std::stable_sort(found.begin(), found.end(), compareArchiveEntryNames);
    fileNameList_ = std::move(found);
    // The count is set here as well, so a direct call to RarParseFileNames leaves it matching the
    // list.
    numFiles_ = static_cast<int>(fileNameList_.size());
    return true;
}

std::optional<fnd::Data> RarPageArchive::RarFileWithIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(fileNameList_.size())) return std::nullopt;
    const NameIndexMapping& page = fileNameList_[static_cast<std::size_t>(index)];
    OpenArchive archive(path_, unrar::OpenModeExtract);
    if (!archive.ok()) return std::nullopt;
    unrar::HeaderDataEx header;
    // page.index counts every entry before the page, folders included, so the entry at index 3
    // takes three header reads and skips before its own header is read.
    for (std::int32_t i = 0; i < page.index; ++i) {
        if (unrar::RARReadHeaderEx(archive.handle(), &header) != unrar::Success) return std::nullopt;
        if (unrar::RARProcessFile(archive.handle(), unrar::OperationSkip, nullptr, nullptr) != unrar::Success)
            return std::nullopt;
    }
    if (unrar::RARReadHeaderEx(archive.handle(), &header) != unrar::Success) return std::nullopt;
    // The file may have changed since it was listed: never hand out another entry's bytes.
    if (header.FileName != page.name || header.isDirectory() || header.unpackedSize() == 0 ||
        header.unpackedSize() > kMaxEntrySize)
        return std::nullopt;
    fnd::Data bytes;
    // An empty extraction counts as a failure, as the listing already leaves out entries of size
    // zero.
    if (unrar::RARProcessFileToMemory(archive.handle(), bytes) != unrar::Success || bytes.empty())
        return std::nullopt;
    return bytes;
}

bool RarPageArchive::RarCloseFile() {
    path_.clear();
    fileNameList_.clear();
    numFiles_ = 0;
    return true;
}

bool RarPageArchive::RarFileTo(const std::string&, bool) { return true; }

}  // namespace korvane
