#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/Date.h"
#include "gfx/Image.h"

namespace korvane {

class CloudMetadata;
class ContentInfo;
class DownloadContent;
class FileProperty;
class FolderProperty;
class RemoteContentInfo;
class UploadContent;

// Starts the transfers of library entries. The transfer subsystem installs one
// (ContentInfo::setTransferStarter); until then entries start nothing. For a remote download or
// an upload the starter makes the entry an observer of the transfer, and tells it the outcome
// through ContentInfo::remoteDownloadFinished / remoteUploadFinished. It holds the entry weakly:
// an entry that goes away first stops observing (stopObserving).
class ContentTransferStarter {
public:
    virtual ~ContentTransferStarter() = default;
    // A download of a URL into path, overwriting; the entry does not observe it.
    virtual std::shared_ptr<DownloadContent> downloadURL(const std::string& url, const std::string& path) = 0;
    // A download of the online item into path, overwriting, observed by the entry.
    virtual std::shared_ptr<DownloadContent> downloadRemote(const std::shared_ptr<ContentInfo>& entry,
                                                            const std::shared_ptr<RemoteContentInfo>& remote,
                                                            const std::string& path) = 0;
    // An upload of path to the online item, observed by the entry.
    virtual std::shared_ptr<UploadContent> uploadRemote(const std::shared_ptr<ContentInfo>& entry,
                                                        const std::shared_ptr<RemoteContentInfo>& remote,
                                                        const std::string& path) = 0;
    // The entry no longer observes these transfers (either may be null).
    virtual void stopObserving(const ContentInfo& entry, const std::shared_ptr<DownloadContent>& download,
                               const std::shared_ptr<UploadContent>& upload) = 0;
};

// One entry of a folder listing: a book or a folder under Documents. What it knows is read
// lazily in groups, each on the first call of one of its getters: the file attributes (date,
// type, size), the book's property record (page count, last page, last date), the folder's
// property record, the child counts and the page direction a PDF declares. Setters change
// memory only and do not mark a group as read: the group's first getter still reads the disk.
//
// An entry of an online folder is paired with its online item (remoteContentInfo), from which
// the sync state follows; such an entry starts its own download or upload and keeps the sync
// state when the transfer ends.
//
// Safe to use from several threads; each group is read under the entry's lock.
class ContentInfo : public std::enable_shared_from_this<ContentInfo> {
public:
    static constexpr const char* kTypePDF = "PDF";
    static constexpr const char* kTypeZIP = "ZIP";
    static constexpr const char* kTypeCBZ = "CBZ";
    static constexpr const char* kTypeRAR = "RAR";
    static constexpr const char* kTypeCBR = "CBR";
    static constexpr const char* kTypePart = "part";
    static constexpr const char* kTypeUnknown = "Unknown";
    static constexpr const char* kTypeFolder = "folder";
    static constexpr const char* kTypeNotFound = "NotFound";
    // Posted with the renamed entry as object and {"oldPath": the old path}.
    static constexpr const char* kNotificationChangedNameOfContent = "ContentInfoNotificationChangedNameOfContent";

    // The type of a file name or path by its extension (ignoring case): "PDF", "ZIP", "CBZ",
    // "RAR", "CBR", "part"; "Unknown" for anything else, an empty name or a hidden name.
    static std::string getContentType(std::string_view fileName);
    // The icon of a type string.
    static gfx::ImagePtr getFileIcon(std::string_view type);
    static std::string getFileIconName(std::string_view type);
    // Sorted by name as people read names (numbers by value, localized, ignoring case, then byte
    // order); descending with reverse. The sort key is accepted and not used.
    static std::vector<std::shared_ptr<ContentInfo>> sortContents(std::vector<std::shared_ptr<ContentInfo>> contents,
                                                                  int sortKey, bool reverse);

    // An entry with only a name.
    static std::shared_ptr<ContentInfo> initWithName(std::string name);
    // An entry for a path, named by the path's title; nothing is read yet.
    static std::shared_ptr<ContentInfo> initWithPath(std::string path);
    // An entry for a path paired with its online item; the item is marked synced when both the
    // local item and the online one exist (neither is "NotFound").
    static std::shared_ptr<ContentInfo> initWithPath(std::string path, std::shared_ptr<RemoteContentInfo> remote);

    // Values of syncStat.
    static constexpr int kSyncStatNone = 0;        // no online item, or a local-only entry
    static constexpr int kSyncStatNotSynced = 1;   // online only
    static constexpr int kSyncStatUpToDate = 2;
    static constexpr int kSyncStatModified = 4;    // no local revision, or an older one

    // Installs the starter of transfers (nullptr removes it).
    static void setTransferStarter(std::shared_ptr<ContentTransferStarter> starter);
    static std::shared_ptr<ContentTransferStarter> transferStarter();

    ContentInfo();
    ~ContentInfo();
    ContentInfo(const ContentInfo&) = delete;
    ContentInfo& operator=(const ContentInfo&) = delete;

    std::string name() const;
    void setName(std::string name);
    std::string path() const;
    void setPath(std::string path);

    // File attributes. A missing item has no date, size 0 and type "NotFound"; a folder has
    // type "folder". A final symbolic link is described itself, not followed.
    std::optional<fnd::Date> date();
    void setDate(std::optional<fnd::Date> date);
    std::string type();
    void setType(std::string type);
    std::uint64_t size();
    bool loadedFileAttributes() const;
    void updateFileAttr();

    // The book's property record (made, and its pages counted, for a book that has none).
    std::shared_ptr<FileProperty> fileProperty();
    void setFileProperty(std::shared_ptr<FileProperty> fileProperty);
    int numberOfPages();
    void setNumberOfPages(int numberOfPages);
    int lastPage();
    void setLastPage(int lastPage);
    std::optional<fnd::Date> lastDate();
    void setLastDate(std::optional<fnd::Date> lastDate);
    // Read through from the record on each call; -1 for none.
    std::int64_t revision();
    // Sets the record's revision and saves the record at once.
    void setRevision(std::int64_t revision);
    bool loadedFileProperty() const;
    void loadFileProperty();

    std::shared_ptr<FolderProperty> folderProperty();
    bool loadedFolderProperty() const;
    void loadFolderProperty();

    // Direct children of a folder entry that exist, hidden ones included; 0 and 0 for anything
    // that is not an existing folder.
    int numberOfFiles();
    int numberOfSubDirectories();
    bool loadedNumberOfFilesAndSubDirectories() const;

    // The reading direction a PDF declares in its viewer preferences: 0 none, 1 left to right,
    // 2 right to left. 0 for other types. Worked out once.
    int pageDirection();
    bool loadedPageDirection() const;

    // Set by the online sources.
    bool downloadable() const;
    void setDownloadable(bool downloadable);
    std::optional<std::string> url() const;
    void setUrl(std::optional<std::string> url);
    std::optional<std::string> urlThumbnail() const;
    void setUrlThumbnail(std::optional<std::string> urlThumbnail);

    // The paired online item; nullptr for a purely local entry.
    std::shared_ptr<RemoteContentInfo> remoteContentInfo() const;
    void setRemoteContentInfo(std::shared_ptr<RemoteContentInfo> remote);
    // 0 without an online item or when its type is "NotFound"; 1 when it is not marked synced;
    // 4 when the saved revision is -1 or lower than the online one; 2 otherwise.
    int syncStat();

    // Transfers. With a URL set, a download of it into path that this entry does not observe;
    // otherwise this entry stops observing an earlier download and starts one of its online
    // item, which it keeps. nullptr when nothing could be started.
    std::shared_ptr<DownloadContent> startDownloading();
    // nullptr without an online item; otherwise as above, for an upload of path.
    std::shared_ptr<UploadContent> startUploading();
    std::shared_ptr<DownloadContent> downloadContent() const;
    void setDownloadContent(std::shared_ptr<DownloadContent> download);
    std::shared_ptr<UploadContent> uploadContent() const;
    void setUploadContent(std::shared_ptr<UploadContent> upload);
    // Stops observing the kept download and upload and drops them.
    void releaseSelfFromDownloadUploadDelegate();
    // Outcomes told by the transfer starter. A finished download saves the online revision as
    // the local one and marks the item synced; a finished Cloud upload first takes the record
    // the server returned (when there is one) as the online item.
    void remoteDownloadFinished();
    void remoteUploadFinished(const CloudMetadata* uploadedMetadata);

    // Reads the attributes and both records again now; the child counts on next use.
    void reload();
    // False when nothing exists at the path; an entry that was "NotFound" is reloaded first.
    bool downloaded();
    // The book's cache folder; nothing outside Documents.
    std::optional<std::string> pathCacheDirectory() const;
    // Renames the item (keeping its extension) with its information and cache folders,
    // bookmarks and history. False, with nothing changed, for a name that only differs in case,
    // a name that is not a plain file name, or a failed rename.
    bool rename(const std::string& newName);

private:
    void updateFileAttrLocked();
    void loadFilePropertyLocked();
    void loadFolderPropertyLocked();
    void countChildrenLocked();

    mutable std::recursive_mutex lock_;
    std::string name_;
    std::string path_;
    std::optional<fnd::Date> date_;
    std::string type_;
    std::uint64_t size_ = 0;
    bool loadedFileAttributes_ = false;
    bool loadedFileProperty_ = false;
    std::shared_ptr<FileProperty> fileProperty_;
    std::optional<fnd::Date> lastDate_;
    int numberOfPages_ = 0;
    int lastPage_ = 0;
    bool loadedPageDirection_ = false;
    int pageDirection_ = 0;
    bool loadedFolderProperty_ = false;
    std::shared_ptr<FolderProperty> folderProperty_;
    bool downloadable_ = false;
    std::optional<std::string> url_;
    bool loadedNumberOfFilesAndSubDirectories_ = false;
    int numberOfFiles_ = 0;
    int numberOfSubDirectories_ = 0;
    std::optional<std::string> urlThumbnail_;
    std::shared_ptr<RemoteContentInfo> remoteContentInfo_;
    std::shared_ptr<DownloadContent> downloadContent_;
    std::shared_ptr<UploadContent> uploadContent_;
};

}  // namespace korvane
