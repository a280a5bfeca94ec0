/*
 * Describes one library entry, a file or a folder, with an optional remote counterpart. Its file
 * attributes, book property, folder property, child counts and page direction are each read from
 * disk the first time they are asked for. After that they are cached behind a loaded flag, all
 * under the one mutex lock_. The *Locked helpers expect the caller to hold lock_. Downloads and
 * uploads go through one starter object shared by the whole process. Transfer methods copy what
 * they need under the lock, then call the starter outside it. A successful rename posts a
 * notification carrying the old path.
 */
#include "core/ContentInfo.h"

#include <algorithm>
#include <map>

#include "core/FileProperty.h"
#include "core/FileUtil.h"
#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "engine/PDFData.h"
#include "fnd/Files.h"
#include "fnd/NotificationCenter.h"
#include "fnd/Strings.h"
#include "online/Cloud/CloudMetadata.h"
#include "online/RemoteContentInfo.h"

namespace korvane {

namespace {

const std::map<std::string, std::string, std::less<>>& contentTypes() {
    // Allocated once and never freed, so the table is still valid for callers during static
    // destruction.
    static const auto* table = new std::map<std::string, std::string, std::less<>>{
        {"pdf", ContentInfo::kTypePDF}, {"zip", ContentInfo::kTypeZIP}, {"cbz", ContentInfo::kTypeCBZ},
        {"rar", ContentInfo::kTypeRAR}, {"cbr", ContentInfo::kTypeCBR}, {"part", ContentInfo::kTypePart},
    };
    return *table;
}

const std::map<std::string, std::string, std::less<>>& fileIcons() {
    static const auto* table = new std::map<std::string, std::string, std::less<>>{
        {ContentInfo::kTypePDF, "icon_pdf.png"},         {ContentInfo::kTypeZIP, "icon_zip.png"},
        {ContentInfo::kTypeCBZ, "icon_cbz.png"},         {ContentInfo::kTypeRAR, "icon_rar.png"},
        {ContentInfo::kTypeCBR, "icon_cbr.png"},         {ContentInfo::kTypePart, "icon_part.png"},
        {ContentInfo::kTypeUnknown, "icon_unknown.png"}, {ContentInfo::kTypeFolder, "icon_folder.png"},
        {ContentInfo::kTypeNotFound, "icon_notfound.png"},
    };
    return *table;
}

}  // namespace

// ---- class operations ----

std::string ContentInfo::getContentType(std::string_view fileName) {
    const std::string last = fnd::lastPathComponent(fileName);
    // Empty names and names starting with a dot are unknown even when the extension is known; for
    // example ".notes.pdf" gives kTypeUnknown, not PDF.
    if (last.empty() || last.front() == '.') return kTypeUnknown;
    const auto& table = contentTypes();
    // The extension is lower-cased, so "Book.PDF" matches "pdf". A name without an extension looks
    // up "" and is unknown.
    auto it = table.find(fnd::toLower(fnd::pathExtension(last)));
    return it == table.end() ? std::string(kTypeUnknown) : it->second;
}

std::string ContentInfo::getFileIconName(std::string_view type) {
    const auto& table = fileIcons();
    // The transparent comparator lets the string_view be looked up without building a string. A
    // type missing from the table gets the generic icon.
    auto it = table.find(type);
    return it == table.end() ? std::string("icon_common.png") : it->second;
}

gfx::ImagePtr ContentInfo::getFileIcon(std::string_view type) { return loadImageNamed(getFileIconName(type)); }

// sortKey is ignored: entries are always ordered by name with a localized natural comparison.
// Because reverse flips the comparison instead of reversing the result, equal names keep their
// input order in both directions.
std::vector<std::shared_ptr<ContentInfo>> ContentInfo::sortContents(std::vector<std::shared_ptr<ContentInfo>> contents,
                                                                    int /*sortKey*/, bool reverse) {
    // Names are read once: an entry's name is behind its lock.
    std::vector<std::pair<std::string, std::shared_ptr<ContentInfo>>> keyed;
    keyed.reserve(contents.size());
    // Null entries are kept and sort as if their name were empty.
    for (auto& c : contents) keyed.emplace_back(c ? c->name() : std::string(), std::move(c));
    std::stable_sort(keyed.begin(), keyed.end(), [reverse](const auto& a, const auto& b) {
        const int order = fnd::localizedNaturalCompare(a.first, b.first);
        return reverse ? order > 0 : order < 0;
    });
    std::vector<std::shared_ptr<ContentInfo>> sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed) sorted.push_back(std::move(k.second));
    return sorted;
}

// ---- making entries ----

ContentInfo::ContentInfo() = default;
// Any download or upload still attached is detached from the starter before the entry goes away.
ContentInfo::~ContentInfo() { releaseSelfFromDownloadUploadDelegate(); }

std::shared_ptr<ContentInfo> ContentInfo::initWithName(std::string name) {
    auto info = std::make_shared<ContentInfo>();
    info->name_ = std::move(name);
    return info;
}

std::shared_ptr<ContentInfo> ContentInfo::initWithPath(std::string path) {
    auto info = std::make_shared<ContentInfo>();
    info->name_ = getTitleFromPath(path);
    info->path_ = std::move(path);
    return info;
}

std::shared_ptr<ContentInfo> ContentInfo::initWithPath(std::string path, std::shared_ptr<RemoteContentInfo> remote) {
    auto info = initWithPath(std::move(path));
    // Calling info->type() here reads the local file's attributes at once. The remote is marked
    // synced only when both the remote file and the local file exist.
    if (remote && remote->fileType() != kTypeNotFound && info->type() != kTypeNotFound) remote->setSynced(true);
    info->remoteContentInfo_ = std::move(remote);
    return info;
}

// ---- online pairing and transfers ----

namespace {
std::mutex& starterLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::shared_ptr<ContentTransferStarter>& starterSlot() {
    // One starter serves every entry. The mutex lets it be replaced while other threads read it.
    static auto* slot = new std::shared_ptr<ContentTransferStarter>;
    return *slot;
}
}  // namespace

void ContentInfo::setTransferStarter(std::shared_ptr<ContentTransferStarter> starter) {
    std::lock_guard guard(starterLock());
    starterSlot() = std::move(starter);
}
std::shared_ptr<ContentTransferStarter> ContentInfo::transferStarter() {
    std::lock_guard guard(starterLock());
    return starterSlot();
}

std::shared_ptr<RemoteContentInfo> ContentInfo::remoteContentInfo() const {
    std::lock_guard guard(lock_);
    return remoteContentInfo_;
}
void ContentInfo::setRemoteContentInfo(std::shared_ptr<RemoteContentInfo> remote) {
    std::lock_guard guard(lock_);
    remoteContentInfo_ = std::move(remote);
}

// Example: with a synced remote at revision 5, a local revision of 3 gives Modified, 5 or more
// gives UpToDate, and -1 (no file property) gives Modified. An absent or not-found remote gives
// None, and an unsynced one gives NotSynced.
int ContentInfo::syncStat() {
    std::lock_guard guard(lock_);
    if (!remoteContentInfo_ || remoteContentInfo_->fileType() == kTypeNotFound) return kSyncStatNone;
    if (!remoteContentInfo_->synced()) return kSyncStatNotSynced;
    const std::int64_t local = revision();
    if (local == -1 || local < remoteContentInfo_->revision()) return kSyncStatModified;
    return kSyncStatUpToDate;
}

std::shared_ptr<DownloadContent> ContentInfo::downloadContent() const {
    std::lock_guard guard(lock_);
    return downloadContent_;
}
void ContentInfo::setDownloadContent(std::shared_ptr<DownloadContent> download) {
    std::lock_guard guard(lock_);
    downloadContent_ = std::move(download);
}
std::shared_ptr<UploadContent> ContentInfo::uploadContent() const {
    std::lock_guard guard(lock_);
    return uploadContent_;
}
void ContentInfo::setUploadContent(std::shared_ptr<UploadContent> upload) {
    std::lock_guard guard(lock_);
    uploadContent_ = std::move(upload);
}

// With a URL set, the URL is downloaded to the path and returned without being stored in
// downloadContent_. Otherwise a remote download replaces the stored one.
std::shared_ptr<DownloadContent> ContentInfo::startDownloading() {
    auto starter = transferStarter();
    if (!starter) return nullptr;
    std::string path;
    std::optional<std::string> url;
    std::shared_ptr<RemoteContentInfo> remote;
    std::shared_ptr<DownloadContent> previous;
    {
        std::lock_guard guard(lock_);
        path = path_;
        url = url_;
        remote = remoteContentInfo_;
        // The stored download is taken out only for a remote download. It is taken out even if the
        // remote later turns out to be missing, which leaves the entry with no download.
        if (!url) previous = std::move(downloadContent_);
    }
    if (path.empty()) return nullptr;
    if (url) return starter->downloadURL(*url, path);
    // The starter stops observing the old download before a new one begins, so the entry is not
    // watching two transfers.
    if (previous) starter->stopObserving(*this, previous, nullptr);
    if (!remote) return nullptr;
    auto download = starter->downloadRemote(shared_from_this(), remote, path);
    setDownloadContent(download);
    return download;
}

std::shared_ptr<UploadContent> ContentInfo::startUploading() {
    std::string path;
    std::shared_ptr<RemoteContentInfo> remote;
    std::shared_ptr<UploadContent> previous;
    {
        std::lock_guard guard(lock_);
        // An entry without a remote or a path returns here, before its current upload is touched.
        if (!remoteContentInfo_ || path_.empty()) return nullptr;
        path = path_;
        remote = remoteContentInfo_;
        previous = std::move(uploadContent_);
    }
    auto starter = transferStarter();
    if (!starter) return nullptr;
    if (previous) starter->stopObserving(*this, nullptr, previous);
    auto upload = starter->uploadRemote(shared_from_this(), remote, path);
    setUploadContent(upload);
    return upload;
}

// Both transfers are moved out under the lock and handed to the starter outside it. With neither
// present, the starter is not called.
void ContentInfo::releaseSelfFromDownloadUploadDelegate() {
    std::shared_ptr<DownloadContent> download;
    std::shared_ptr<UploadContent> upload;
    {
        std::lock_guard guard(lock_);
        download = std::move(downloadContent_);
        upload = std::move(uploadContent_);
    }
    if (!download && !upload) return;
    if (auto starter = transferStarter()) starter->stopObserving(*this, download, upload);
}

void ContentInfo::remoteDownloadFinished() {
    std::lock_guard guard(lock_);
    if (!remoteContentInfo_) return;
    // The local revision takes the remote's revision, and setRevision writes the property file at
    // once.
    setRevision(remoteContentInfo_->revision());
    remoteContentInfo_->setSynced(true);
}

void ContentInfo::remoteUploadFinished(const CloudMetadata* uploadedMetadata) {
    std::lock_guard guard(lock_);
    // Metadata from the finished upload replaces the remote info before it is marked synced.
    // Without metadata the existing remote is used, and nothing happens when there is none.
    if (uploadedMetadata) remoteContentInfo_ = RemoteContentInfo::initWithCloudMetadata(*uploadedMetadata);
    if (!remoteContentInfo_) return;
    remoteContentInfo_->setSynced(true);
    setRevision(remoteContentInfo_->revision());
}

// ---- plain fields ----

std::string ContentInfo::name() const {
    std::lock_guard guard(lock_);
    return name_;
}
void ContentInfo::setName(std::string name) {
    std::lock_guard guard(lock_);
    name_ = std::move(name);
}
std::string ContentInfo::path() const {
    std::lock_guard guard(lock_);
    return path_;
}
void ContentInfo::setPath(std::string path) {
    std::lock_guard guard(lock_);
    path_ = std::move(path);
}
bool ContentInfo::downloadable() const {
    std::lock_guard guard(lock_);
    return downloadable_;
}
void ContentInfo::setDownloadable(bool downloadable) {
    std::lock_guard guard(lock_);
    downloadable_ = downloadable;
}
std::optional<std::string> ContentInfo::url() const {
    std::lock_guard guard(lock_);
    return url_;
}
void ContentInfo::setUrl(std::optional<std::string> url) {
    std::lock_guard guard(lock_);
    url_ = std::move(url);
}
std::optional<std::string> ContentInfo::urlThumbnail() const {
    std::lock_guard guard(lock_);
    return urlThumbnail_;
}
void ContentInfo::setUrlThumbnail(std::optional<std::string> urlThumbnail) {
    std::lock_guard guard(lock_);
    urlThumbnail_ = std::move(urlThumbnail);
}

// ---- file attributes ----

void ContentInfo::updateFileAttr() {
    std::lock_guard guard(lock_);
    updateFileAttrLocked();
}

// The loaded flag is set even when the file is missing, so a missing file is not checked again
// until updateFileAttr or reload. In that case the entry has no date, size 0 and type NotFound.
void ContentInfo::updateFileAttrLocked() {
    loadedFileAttributes_ = true;
    auto attributes = path_.empty() ? std::nullopt : fnd::attributesOfItem(path_, false);
    if (!attributes) {
        date_.reset();
        size_ = 0;
        type_ = kTypeNotFound;
        return;
    }
    date_ = attributes->modificationDate;
    size_ = attributes->size;
    // A directory is a folder whatever its extension, so a folder named "Comic.cbz" is a folder. A
    // file's type comes from its extension.
    type_ = attributes->type == fnd::FileAttributes::Type::Directory ? std::string(kTypeFolder) : getContentType(path_);
}

std::optional<fnd::Date> ContentInfo::date() {
    std::lock_guard guard(lock_);
    if (!loadedFileAttributes_) updateFileAttrLocked();
    return date_;
}
void ContentInfo::setDate(std::optional<fnd::Date> date) {
    std::lock_guard guard(lock_);
    date_ = date;
}
std::string ContentInfo::type() {
    std::lock_guard guard(lock_);
    if (!loadedFileAttributes_) updateFileAttrLocked();
    return type_;
}
void ContentInfo::setType(std::string type) {
    std::lock_guard guard(lock_);
    type_ = std::move(type);
}
std::uint64_t ContentInfo::size() {
    std::lock_guard guard(lock_);
    if (!loadedFileAttributes_) updateFileAttrLocked();
    return size_;
}
bool ContentInfo::loadedFileAttributes() const {
    std::lock_guard guard(lock_);
    return loadedFileAttributes_;
}

// ---- book property ----

void ContentInfo::loadFileProperty() {
    std::lock_guard guard(lock_);
    loadFilePropertyLocked();
}

// With an empty path the flag stays false, so every later getter tries again and keeps returning
// the defaults. Each load builds a new FileProperty from disk.
void ContentInfo::loadFilePropertyLocked() {
    if (path_.empty()) return;
    loadedFileProperty_ = true;
    fileProperty_ = std::make_shared<FileProperty>(path_);
    numberOfPages_ = fileProperty_->numberOfPages();
    lastPage_ = fileProperty_->lastPage();
    lastDate_ = fileProperty_->lastDate();
}

std::shared_ptr<FileProperty> ContentInfo::fileProperty() {
    std::lock_guard guard(lock_);
    if (!loadedFileProperty_) loadFilePropertyLocked();
    return fileProperty_;
}
void ContentInfo::setFileProperty(std::shared_ptr<FileProperty> fileProperty) {
    std::lock_guard guard(lock_);
    fileProperty_ = std::move(fileProperty);
}
int ContentInfo::numberOfPages() {
    std::lock_guard guard(lock_);
    if (!loadedFileProperty_) loadFilePropertyLocked();
    return numberOfPages_;
}
void ContentInfo::setNumberOfPages(int numberOfPages) {
    std::lock_guard guard(lock_);
    numberOfPages_ = numberOfPages;
}
int ContentInfo::lastPage() {
    std::lock_guard guard(lock_);
    if (!loadedFileProperty_) loadFilePropertyLocked();
    return lastPage_;
}
void ContentInfo::setLastPage(int lastPage) {
    std::lock_guard guard(lock_);
    lastPage_ = lastPage;
}
std::optional<fnd::Date> ContentInfo::lastDate() {
    std::lock_guard guard(lock_);
    if (!loadedFileProperty_) loadFilePropertyLocked();
    return lastDate_;
}
void ContentInfo::setLastDate(std::optional<fnd::Date> lastDate) {
    std::lock_guard guard(lock_);
    lastDate_ = lastDate;
}
std::int64_t ContentInfo::revision() {
    std::lock_guard guard(lock_);
    if (!loadedFileProperty_) loadFilePropertyLocked();
    // -1 when there is no file property, as with an empty path; syncStat counts -1 as modified.
    return fileProperty_ ? fileProperty_->revision() : -1;
}
// Writes to disk at once. It does nothing when the path is empty.
void ContentInfo::setRevision(std::int64_t revision) {
    std::lock_guard guard(lock_);
    if (!loadedFileProperty_) loadFilePropertyLocked();
    if (!fileProperty_) return;
    fileProperty_->setRevision(revision);
    fileProperty_->save();
}
bool ContentInfo::loadedFileProperty() const {
    std::lock_guard guard(lock_);
    return loadedFileProperty_;
}

// ---- folder property ----

void ContentInfo::loadFolderProperty() {
    std::lock_guard guard(lock_);
    loadFolderPropertyLocked();
}

void ContentInfo::loadFolderPropertyLocked() {
    if (path_.empty()) return;
    loadedFolderProperty_ = true;
    folderProperty_ = std::make_shared<FolderProperty>(path_);
}

std::shared_ptr<FolderProperty> ContentInfo::folderProperty() {
    std::lock_guard guard(lock_);
    if (!loadedFolderProperty_) loadFolderPropertyLocked();
    return folderProperty_;
}
bool ContentInfo::loadedFolderProperty() const {
    std::lock_guard guard(lock_);
    return loadedFolderProperty_;
}

// ---- child counts ----

void ContentInfo::countChildrenLocked() {
    // The flag is set first, so a missing path or a path that is not a directory gives 0 and 0 and
    // is not recounted.
    loadedNumberOfFilesAndSubDirectories_ = true;
    numberOfFiles_ = 0;
    numberOfSubDirectories_ = 0;
    bool isDirectory = false;
    if (path_.empty() || !fnd::fileExists(path_, &isDirectory) || !isDirectory) return;
    auto children = fnd::contentsOfDirectory(path_);
    if (!children) return;
    for (const std::string& child : *children) {
        bool childIsDirectory = false;
        // An entry that vanishes between listing and checking is skipped instead of being counted.
        if (!fnd::fileExists(fnd::appendingPathComponent(path_, child), &childIsDirectory)) continue;
        ++(childIsDirectory ? numberOfSubDirectories_ : numberOfFiles_);
    }
}

int ContentInfo::numberOfFiles() {
    std::lock_guard guard(lock_);
    if (!loadedNumberOfFilesAndSubDirectories_) countChildrenLocked();
    return numberOfFiles_;
}
int ContentInfo::numberOfSubDirectories() {
    std::lock_guard guard(lock_);
    if (!loadedNumberOfFilesAndSubDirectories_) countChildrenLocked();
    return numberOfSubDirectories_;
}
bool ContentInfo::loadedNumberOfFilesAndSubDirectories() const {
    std::lock_guard guard(lock_);
    return loadedNumberOfFilesAndSubDirectories_;
}

// ---- page direction ----

int ContentInfo::pageDirection() {
    // The result is cached even when it is 0, so a PDF is opened at most once for this.
    std::lock_guard guard(lock_);
    if (loadedPageDirection_) return pageDirection_;
    loadedPageDirection_ = true;
    pageDirection_ = 0;
    if (!loadedFileAttributes_) updateFileAttrLocked();
    // Only PDFs have a direction. 0 means none or unknown, and any Direction value other than
    // "L2R" (1) or "R2L" (2) stays 0.
    if (type_ != kTypePDF) return pageDirection_;
    PDFData document(path_);
    if (const fnd::Dictionary* prefs = document.viewerPreferences()) {
        auto it = prefs->find("Direction");
        const std::string* direction = it != prefs->end() ? it->second.string() : nullptr;
        if (direction && *direction == "L2R") pageDirection_ = 1;
        if (direction && *direction == "R2L") pageDirection_ = 2;
    }
    return pageDirection_;
}
bool ContentInfo::loadedPageDirection() const {
    std::lock_guard guard(lock_);
    return loadedPageDirection_;
}

// ---- other operations ----

void ContentInfo::reload() {
    // Attributes and both properties are read again at once; child counts are only marked stale
    // and are recounted on the next read. The page direction keeps its cached value.
    std::lock_guard guard(lock_);
    updateFileAttrLocked();
    loadFilePropertyLocked();
    loadFolderPropertyLocked();
    loadedNumberOfFilesAndSubDirectories_ = false;
}

bool ContentInfo::downloaded() {
    std::lock_guard guard(lock_);
    // True only when something exists at the path right now, whatever the cached attributes say.
    if (path_.empty() || !fnd::attributesOfItem(path_, false)) return false;
    if (!loadedFileAttributes_) updateFileAttrLocked();
    // A file that appeared after it was first cached as NotFound has all its cached values read
    // again.
    if (type_ == kTypeNotFound) reload();
    return true;
}

std::optional<std::string> ContentInfo::pathCacheDirectory() const {
    std::lock_guard guard(lock_);
    return getCacheDirectoryOfPath(path_);
}

bool ContentInfo::rename(const std::string& newName) {
    std::string oldPath;
    {
        std::lock_guard guard(lock_);
        if (!isValidFileName(newName) || path_.empty()) return false;
        // The old extension is appended to the new name, so "Vol 2" on "/books/Vol 1.cbz" becomes
        // "/books/Vol 2.cbz".
        std::string newPath = fnd::appendingPathComponent(fnd::deletingLastPathComponent(path_), newName);
        const std::string extension = fnd::pathExtension(path_);
        if (!extension.empty()) newPath = fnd::appendingPathExtension(newPath, extension);
        if (!isValidFileName(fnd::lastPathComponent(newPath))) return false;
        // A change only in letter case counts as no change and returns false.
        if (fnd::equalsIgnoringCase(newPath, path_)) return false;
        // When the move on disk fails, path_ and name_ keep their old values.
        if (!FileUtil::renameFileAndDirectoryWithCache(path_, newPath)) return false;
        oldPath = path_;
        path_ = newPath;
        name_ = getTitleFromPath(newPath);
    }
    fnd::Dictionary userInfo;
    userInfo["oldPath"] = oldPath;
    // Posted outside the lock. userInfo carries the old path, and the new one is read from the
    // entry.
    fnd::NotificationCenter::defaultCenter().post(kNotificationChangedNameOfContent, this, std::move(userInfo));
    return true;
}

}  // namespace korvane
