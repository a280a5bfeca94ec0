#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Error.h"

namespace korvane {

class ContentInfo;
class ContentsManager;

// What a ContentsManager reports to the screen that holds it, always on the main thread. Every
// operation is optional: the default bodies do nothing. The receiver may destroy the manager
// from inside any report.
class ContentsManagerDelegate {
public:
    virtual ~ContentsManagerDelegate() = default;

    // Listing of the current folder.
    virtual void contentsManagerWillStartLoading(ContentsManager& manager, const std::string& directory) {
        (void)manager, (void)directory;
    }
    virtual void contentsManagerLoaded(ContentsManager& manager, const std::string& directory) {
        (void)manager, (void)directory;
    }
    virtual void contentsManagerLoadFailed(ContentsManager& manager, const std::optional<fnd::Error>& error) {
        (void)manager, (void)error;
    }

    // Single operations.
    virtual void contentsManagerCreatedFolder(ContentsManager& manager, const std::string& path,
                                              const std::shared_ptr<ContentInfo>& contentInfo) {
        (void)manager, (void)path, (void)contentInfo;
    }
    virtual void contentsManagerCreateFolderFailed(ContentsManager& manager, const fnd::Error& error) {
        (void)manager, (void)error;
    }
    virtual void contentsManagerRenamedPath(ContentsManager& manager, const std::string& path,
                                            const std::string& toPath) {
        (void)manager, (void)path, (void)toPath;
    }
    virtual void contentsManagerRenamePathFailed(ContentsManager& manager, const fnd::Error& error) {
        (void)manager, (void)error;
    }
    // A move while no batch move runs.
    virtual void contentsManagerMovedPath(ContentsManager& manager, const std::string& path,
                                          const std::string& toPath) {
        (void)manager, (void)path, (void)toPath;
    }
    virtual void contentsManagerMovePathFailed(ContentsManager& manager, const fnd::Error& error) {
        (void)manager, (void)error;
    }
    // A removal while no batch removal runs.
    virtual void contentsManagerRemovedPath(ContentsManager& manager, const std::string& path) {
        (void)manager, (void)path;
    }
    virtual void contentsManagerRemovePathFailed(ContentsManager& manager, const fnd::Error& error) {
        (void)manager, (void)error;
    }

    // Batches: the new paths of the items moved, or the paths removed, in order.
    virtual void contentsManagerMovedFiles(ContentsManager& manager, const std::vector<std::string>& movedFiles,
                                           const std::string& toPath, int sourceMask) {
        (void)manager, (void)movedFiles, (void)toPath, (void)sourceMask;
    }
    // The batch stopped at its first failure; the items after it were not touched.
    virtual void contentsManagerMoveFilesFailed(ContentsManager& manager, const fnd::Error& error,
                                                const std::vector<std::string>& movedFiles,
                                                const std::string& toPath, int sourceMask) {
        (void)manager, (void)error, (void)movedFiles, (void)toPath, (void)sourceMask;
    }
    virtual void contentsManagerRemovedFiles(ContentsManager& manager, const std::vector<std::string>& removedFiles,
                                             int sourceMask) {
        (void)manager, (void)removedFiles, (void)sourceMask;
    }
    virtual void contentsManagerRemoveFilesFailed(ContentsManager& manager, const fnd::Error& error,
                                                  const std::vector<std::string>& removedFiles, int sourceMask) {
        (void)manager, (void)error, (void)removedFiles, (void)sourceMask;
    }
};

}  // namespace korvane
