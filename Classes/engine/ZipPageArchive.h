#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Value.h"

namespace korvane {

// One page image of a ZIP archive: its name and its position among all entries of the archive
// (folders and other files included), counted from 0 in the archive's own order.
struct ZipNameIndexMapping {
    std::string filename;
    std::int32_t index = 0;
};

// Asked before an existing file is replaced while a whole archive is unpacked.
class ZipPageArchiveDelegate {
public:
    virtual ~ZipPageArchiveDelegate() = default;
    virtual bool shouldOverwriteFile(const std::string& path) = 0;
};

// A ZIP/CBZ archive as a numbered list of page images. Names are read as UTF-8 (flagged, or
// valid as such) or else as code page 437. The entries that are images (non-empty, image
// extension, last component not starting with ".") are sorted into page order as people read
// their full names (compareArchivePageNames). The archive's directory is read once when it
// opens; each page is then reached directly from its remembered position.
//
// One object serves one thread at a time: it holds the reader's position.
class ZipPageArchive {
public:
    // No entry larger than this is read into memory.
    static constexpr std::uint64_t kMaxEntrySize = 256ull * 1024 * 1024;

    struct GlobalInfo {
        std::uint64_t numberEntry = 0;
        std::uint64_t sizeComment = 0;
    };
    // Where an entry's record sits in the central directory, for direct access.
    struct EntryPosition {
        std::uint64_t posInZipDirectory = 0;
        std::uint64_t numOfFile = 0;
    };
    // The pages as listed, with their places, so the same file can be opened again unlisted.
    struct PageList {
        std::vector<ZipNameIndexMapping> names;
        std::vector<EntryPosition> positions;  // parallel to names
    };

    ZipPageArchive();
    // Opens the archive at once; an archive that fails to open has no pages.
    explicit ZipPageArchive(const std::string& path);
    virtual ~ZipPageArchive();
    ZipPageArchive(const ZipPageArchive&) = delete;
    ZipPageArchive& operator=(const ZipPageArchive&) = delete;

    // Opens the archive and lists its pages. False when it cannot be opened or listed; it then
    // has no pages.
    bool ZipOpenFile(const std::string& path);
    // Opens the archive with the pages an earlier open of the same file listed (pageList), so
    // it is not listed again. Each page read still checks its entry's name at the place, so a
    // list the file no longer fits gives no page, never another entry's bytes.
    bool ZipOpenFile(const std::string& path, const PageList& listed);
    PageList pageList() const { return {fileNameList_, positions_}; }
    // Lists the open archive's pages into fileNameList. False (and the old list kept) on failure.
    bool ZipParseFileNames();
    int ZipGetNumImages() const;
    // The page's bytes, or nothing when the index is out of range, the entry is encrypted,
    // damaged, empty, larger than kMaxEntrySize or its data ends early.
    std::optional<fnd::Data> ZipFileWithIndex(int index);
    // Closes the reader and forgets the list.
    bool ZipCloseFile();

    // Unpacks every entry below folder. Names that are absolute or hold ".." are refused (that
    // entry fails, the others go on). An existing file is replaced when overwrite is set, else
    // when the delegate agrees (or there is no delegate).
    bool ZipFileTo(const std::string& folder, bool overwrite);

    // Writes a new ZIP file: create, add files under new names (deflated), close.
    bool CreateZipFile2(const std::string& zipPath);
    bool addFileToZip(const std::string& file, const std::string& newname);
    bool CloseZipFile2();

    // Receives failure messages. Does nothing; a subclass may listen.
    virtual void OutputErrorMessage(const std::string& message);

    const std::vector<ZipNameIndexMapping>& fileNameList() const { return fileNameList_; }
    const GlobalInfo& globalInfo() const { return globalInfo_; }
    bool isOpen() const { return unzFile_ != nullptr; }

    void setDelegate(std::shared_ptr<ZipPageArchiveDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<ZipPageArchiveDelegate>& delegate() const { return delegate_; }

    // Page order of two entry names.
    static bool compareZipEntryNames(const ZipNameIndexMapping& a, const ZipNameIndexMapping& b);

private:
    // Opens the reader and reads the archive's global information; nothing is listed.
    bool openUnlisted(const std::string& path);
    bool unpackCurrentEntry(const std::string& folder, bool overwrite);

    void* unzFile_ = nullptr;
    void* file_ = nullptr;  // unzFile_'s open file, owned by it
    void* zipFile_ = nullptr;
    GlobalInfo globalInfo_;
    std::vector<ZipNameIndexMapping> fileNameList_;
    std::vector<EntryPosition> positions_;  // parallel to fileNameList_
    std::shared_ptr<ZipPageArchiveDelegate> delegate_;
};

}  // namespace korvane
