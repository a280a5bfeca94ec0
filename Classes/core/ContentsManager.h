#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ContentsManagerDelegate.h"
#include "online/ContentsSource.h"
#include "online/ContentsSourceDelegate.h"

namespace fnd {
class RunLoop;
}

namespace korvane {

// What a screen holds to show one folder of the library. It chooses the contents source that
// serves the folder (the local file system, or the online source for a folder bound to online
// storage), forwards listings and file operations to it and relays every report to its
// delegate. Batches of moves and removals run one item per run-loop turn.
//
// Main thread only. The delegate is not owned; it may destroy the manager from inside a report.
class ContentsManager : public ContentsSourceDelegate {
public:
    // Source masks of the file operations: local only, or through the source that owns the
    // item's path (for an item of online storage: online and on the device).
    static constexpr int kSourceMaskLocal = 1;
    static constexpr int kSourceMaskLocalAndOnline = 3;

    // Makers of the sources of types other than the local file system, registered by the
    // subsystem that builds them (the online source for type 2). Until a maker is registered,
    // a folder of that type is served by the local file system source: its files on the device
    // are listed and changed, nothing online.
    using SourceMaker = std::function<std::shared_ptr<ContentsSource>()>;
    static void setContentsSourceMaker(int type, SourceMaker maker);
    // A new source of the type (through its maker); nullptr for a type out of range.
    static std::shared_ptr<ContentsSource> makeContentsSource(int type);

    // 2 with the bound top-level folder as base when the path's top-level folder under Documents
    // is bound to online storage of type "cloud"; otherwise (also for an empty path) 0 with
    // Documents as base. Never 1.
    static int getContentsSourceTypeByPath(const std::string& path, std::string* baseDirectory = nullptr);
    static std::string getBaseDirectoryByPath(const std::string& path);
    // True when some folder directly inside Documents is of type 2.
    static bool existsCloudDirectory();
    // Copies a file. Without overwrite the target is first made free (" - n" before the
    // extension); the same path for both answers true and does nothing; a missing source, or
    // an existing target without overwrite, answers false. The target's folder is created.
    // Announces nothing.
    static bool copyFile(const std::string& path, const std::string& dstPath, bool overwrite = false);
    // A shared manager of Documents, made on first use, alive until exit.
    static ContentsManager& getDefaultManager();

    explicit ContentsManager(const std::string& path, std::optional<std::string> url = std::nullopt,
                             ContentsManagerDelegate* delegate = nullptr);
    ~ContentsManager() override;
    ContentsManager(const ContentsManager&) = delete;
    ContentsManager& operator=(const ContentsManager&) = delete;

    // Opens another folder: a new source of the folder's type replaces the current one.
    // Nothing is listed until reload.
    void setDirectory(const std::string& path, std::optional<std::string> url = std::nullopt);
    const std::string& currentDirectory() const;
    // The source lists its folder again; the results come through the delegate (for a local
    // folder before this returns).
    void reload();

    std::uint32_t hashOfDirectory(const std::string& path) const;
    std::uint32_t hashOfContents() const;
    int numberOfContents() const;
    int numberOfDirectories() const;
    int numberOfTotal() const { return numberOfContents() + numberOfDirectories(); }
    const ContentsSource::ContentInfoArray& contents() const;
    const ContentsSource::ContentInfoArray& directories() const;
    int contentIndexByPath(std::string_view path) const;
    int directoryIndexByPath(std::string_view path) const;

    // The source of the listed folder.
    const std::shared_ptr<ContentsSource>& contentsSource() const { return contentsSource_; }
    // The type decided for the listed folder's path.
    int contentsSourceType() const { return contentsSourceType_; }
    // The source kept for file operations of the type, made on first use, with this manager
    // as its delegate; type 0 is pointed at Documents on every call. nullptr for a type out
    // of range.
    std::shared_ptr<ContentsSource> contentsSourceByType(int type);
    // The source of the path's type, pointed at the path's base folder.
    std::shared_ptr<ContentsSource> contentsSourceByPath(const std::string& path);

    // File operations; each answers true and reports through the delegate. With mask 3 the
    // source that serves the item's path performs them, with any other mask the local file
    // system source.
    bool createFolder(const std::string& path);
    bool renameContent(const std::string& path, const std::string& toName, int sourceMask);
    bool moveContent(const std::string& path, const std::string& toDirectoryPath, int sourceMask);
    bool moveDirectory(const std::string& path, const std::string& toDirectoryPath, int sourceMask);
    void removeContent(const std::string& path, int sourceMask);
    void removeDirectory(const std::string& path, int sourceMask);

    // Batches, one item per run-loop turn, stopping at the first failure. False, with the
    // running batch left alone, while a batch of the same kind runs. A batch move and a batch
    // removal may run at the same time.
    bool moveFiles(std::vector<std::string> paths, const std::string& toDirectoryPath, int sourceMask);
    bool removeFiles(std::vector<std::string> paths, int sourceMask);
    // Stop the running batch before its next item; the item under way finishes, and the batch
    // then reports the items done so far as its result. Nothing while no such batch runs.
    void cancelMoveFiles();
    void cancelRemoveFiles();
    bool isMovingFiles() const { return moveFilePathList_.has_value(); }
    bool isRemovingFiles() const { return removeFilePathList_.has_value(); }

    ContentsManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(ContentsManagerDelegate* delegate) { delegate_ = delegate; }

    // Reports of the sources.
    void contentsSourceWillStartLoading(ContentsSource& source) override;
    void contentsSourceDidReload(ContentsSource& source) override;
    void contentsSourceFailed(ContentsSource& source, const std::optional<fnd::Error>& error) override;
    void contentsSourceCreatedFolder(ContentsSource& source, const std::string& path,
                                     const std::shared_ptr<ContentInfo>& contentInfo) override;
    void contentsSourceCreateFolderFailed(ContentsSource& source, const fnd::Error& error) override;
    void contentsSourceRenamedPath(ContentsSource& source, const std::string& path, const std::string& toPath) override;
    void contentsSourceRenamePathFailed(ContentsSource& source, const fnd::Error& error) override;
    void contentsSourceRemovedPath(ContentsSource& source, const std::string& path) override;
    void contentsSourceRemovePathFailed(ContentsSource& source, const fnd::Error& error) override;
    void contentsSourceMovedPath(ContentsSource& source, const std::string& path, const std::string& toPath) override;
    void contentsSourceMovePathFailed(ContentsSource& source, const fnd::Error& error, const std::string& fromPath,
                                      const std::string& toPath) override;

private:
    std::shared_ptr<ContentsSource> sourceForOperation(const std::string& path, int sourceMask);
    void scheduleMoveStep();
    void moveStep();
    void scheduleRemoveStep();
    void removeStep();

    ContentsManagerDelegate* delegate_ = nullptr;
    std::shared_ptr<ContentsSource> contentsSource_;
    int contentsSourceType_ = ContentsSource::kTypeLocalFileSystem;
    std::array<std::shared_ptr<ContentsSource>, ContentsSource::kNumberOfTypes> subContentsSources_;

    std::size_t moveFilePathIndex_ = 0;
    std::optional<std::vector<std::string>> moveFilePathList_;
    std::string moveFileDestPath_;
    std::vector<std::string> movedFilePathList_;
    int moveFileSourceMask_ = 0;

    std::size_t removeFilePathIndex_ = 0;
    std::optional<std::vector<std::string>> removeFilePathList_;
    std::vector<std::string> removedFilePathList_;
    int removeFileSourceMask_ = 0;

    fnd::RunLoop* loop_;  // where the batch steps are scheduled
};

}  // namespace korvane
