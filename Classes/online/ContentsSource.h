#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/Date.h"
#include "fnd/Error.h"
#include "online/ContentsSourceDelegate.h"

namespace korvane {

class ContentInfo;

// Lists one folder of the library and performs the file operations (create a folder, rename,
// move, remove) for the place where that folder really lives. This base class lists nothing and
// performs nothing; the local file system and the online sources derive from it.
//
// Paths are absolute local paths everywhere, also for online sources (they map them to remote
// paths themselves) and compare ignoring case. Main thread only. Sources are made with
// std::make_shared: an operation keeps its source alive while it reports, so the delegate may
// drop the source from inside a report.
class ContentsSource : public std::enable_shared_from_this<ContentsSource> {
public:
    using ContentInfoArray = std::vector<std::shared_ptr<ContentInfo>>;

    // Values of contentsSourceType.
    static constexpr int kTypeLocalFileSystem = 0;
    static constexpr int kTypeDigitizer = 1;  // the book-scanning service; never chosen
    static constexpr int kTypeCloud = 2;
    static constexpr int kNumberOfTypes = 3;

    // User-information keys of the invalid-move errors.
    static constexpr const char* kSrcPathKey = "srcPath";
    static constexpr const char* kDstPathKey = "dstPath";

    ContentsSource();
    virtual ~ContentsSource();
    ContentsSource(const ContentsSource&) = delete;
    ContentsSource& operator=(const ContentsSource&) = delete;

    virtual int contentsSourceType() const { return kTypeLocalFileSystem; }

    // ---- change stamps ----
    // The 32-bit FNV-1a hash of the text's UTF-8 bytes. Stamps are stored on disk and compared in
    // later runs, so this must give the same value on every run and machine; never change it.
    static std::uint32_t stableStringHash(std::string_view text);
    // The text a stamp is made of: the name, the date as seconds since 1970 with six decimals
    // ("%lf" in the C locale) and the low 32 bits of the size in lower-case hexadecimal.
    static std::string stampText(std::string_view name, fnd::Date date, std::uint64_t size);
    // The stamp of one entry: stableStringHash(stampText(...)).
    static std::uint32_t hashOfFile(std::string_view name, fnd::Date date, std::uint64_t size);
    // The folder as it is on disk now: the wrapping sum of the stamps of its entries whose names
    // do not begin with "." and whose attributes can be read (a symbolic link is described
    // itself). 0 for a missing, unreadable or empty folder.
    virtual std::uint32_t hashOfDirectory(const std::string& path) const;
    // The stamp of the folder when it was last listed.
    std::uint32_t hashOfContents() const { return hashOfContents_; }

    // ---- where ----
    const std::string& baseDirectory() const { return baseDirectory_; }  // empty until set
    void setBaseDirectory(std::string path) { baseDirectory_ = std::move(path); }
    const std::string& currentDirectory() const { return currentDirectory_; }  // empty until set
    // Nothing changes for a path equal to the current one ignoring case.
    void setDirectory(const std::string& path);
    const std::optional<std::string>& currentURL() const { return currentURL_; }
    void setURL(std::optional<std::string> url) { currentURL_ = std::move(url); }
    // The part of the current folder after the base folder: "" for the base itself, a text
    // beginning with "/" below it; nullopt when the current folder is not at or below the base.
    std::optional<std::string> currentPathFromBaseDirectory() const;
    std::optional<std::string> getPathFromBaseDirectory(std::string_view path) const;

    // ---- the last listing ----
    int numberOfContents() const { return static_cast<int>(contents_.size()); }
    int numberOfDirectories() const { return static_cast<int>(directories_.size()); }
    // Files (the supported document types) and folders, each sorted by name.
    ContentInfoArray& contentsArray() { return contents_; }
    const ContentInfoArray& contentsArray() const { return contents_; }
    ContentInfoArray& directoriesArray() { return directories_; }
    const ContentInfoArray& directoriesArray() const { return directories_; }
    const ContentInfoArray& contents() const { return contents_; }
    void setContents(ContentInfoArray contents) { contents_ = std::move(contents); }
    const ContentInfoArray& directories() const { return directories_; }
    void setDirectories(ContentInfoArray directories) { directories_ = std::move(directories); }
    // Index of the first entry whose path equals the given one ignoring case; -1 when none.
    int contentIndexByPath(std::string_view path) const;
    int directoryIndexByPath(std::string_view path) const;
    // Files are searched before folders; nullptr when neither holds the path.
    std::shared_ptr<ContentInfo> contentInfoByPath(std::string_view path) const;

    // ---- operations ----
    // Lists the current folder again; nothing in this base class.
    virtual void reload() {}
    // The file operations; nothing in this base class. A subclass reports each outcome through
    // the handle operations below, at once or when a server answers.
    virtual void createFolder(const std::string& path) { (void)path; }
    virtual void renamePath(const std::string& path, const std::string& toName) { (void)path, (void)toName; }
    virtual void movePath(const std::string& path, const std::string& toDirectoryPath) {
        (void)path, (void)toDirectoryPath;
    }
    virtual void removePath(const std::string& path) { (void)path; }

    // A new name must pass isValidFileName (PathUtils). Otherwise false with code 1001. The path must be an item inside the source's
    // root (see isManagedPath).
    virtual bool validateRenamePath(const std::string& path, const std::string& toName, fnd::Error* error);
    // 1003 when either path is empty, when the item is not inside the source's root or the
    // destination not at or below it, or when the destination is the item itself or lies
    // below it; 1004 when the destination is the folder that already holds the item (paths
    // compared ignoring case). Both errors carry "srcPath" and "dstPath".
    virtual bool validateMovePath(const std::string& path, const std::string& toDirectoryPath, fnd::Error* error);

    // True for a name that can be given to a new or renamed item: isValidFileName.
    static bool isValidItemName(std::string_view name);
    // True for an absolute path without "." or ".." components that lies strictly inside the
    // source's root: the base folder, or Documents while no base is set. Operations never
    // touch anything else, and never the root itself.
    bool isManagedPath(std::string_view path) const;
    // The folder that bounds this source's operations.
    std::string rootDirectory() const;

    // ---- reports to the delegate ----
    void handleWillStartLoading();
    void handleDidReload();
    void handleFailedWithError(const std::optional<fnd::Error>& error);
    void handleCreatedFolder(const std::string& path, const std::shared_ptr<ContentInfo>& contentInfo);
    void handleCreateFolderFailedWithError(const fnd::Error& error);
    void handleRenamedPath(const std::string& path, const std::string& toPath);
    void handleRenamePathFailedWithError(const fnd::Error& error);
    // When the item changed folders, the entry at toPath (if any) leaves the arrays first.
    void handleMovedPath(const std::string& path, const std::string& toPath);
    void handleMovePathFailedWithError(const fnd::Error& error, const std::string& fromPath, const std::string& toPath);
    // The entry at path leaves the arrays (files first), then the delegate is told.
    void handleRemovedPath(const std::string& path);
    void handleRemovePathFailedWithError(const fnd::Error& error);

    // Not owned; the owner clears it before it goes away.
    ContentsSourceDelegate* delegate() const { return delegate_; }
    void setDelegate(ContentsSourceDelegate* delegate) { delegate_ = delegate; }
    // Used only by the book-scanning service source; kept in memory only.
    const std::optional<std::string>& username() const { return username_; }
    void setUsername(std::optional<std::string> v) { username_ = std::move(v); }
    const std::optional<std::string>& password() const { return password_; }
    void setPassword(std::optional<std::string> v) { password_ = std::move(v); }

protected:
    void setHashOfContents(std::uint32_t hash) { hashOfContents_ = hash; }
    // Keeps this source alive for the rest of an operation that reports (null when the source
    // is not owned by a shared_ptr).
    std::shared_ptr<ContentsSource> keepAlive() { return weak_from_this().lock(); }
    static fnd::Error makeError(int code, fnd::Dictionary userInfo = {});

private:
    ContentsSourceDelegate* delegate_ = nullptr;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    std::string baseDirectory_;
    std::string currentDirectory_;
    std::optional<std::string> currentURL_;
    ContentInfoArray contents_;
    ContentInfoArray directories_;
    std::uint32_t hashOfContents_ = 0;
};

}  // namespace korvane
