#pragma once
#include <memory>
#include <optional>
#include <string>

#include "fnd/Error.h"

namespace korvane {

class ContentInfo;
class ContentsSource;

// What a contents source reports to its owner. Every operation is optional: the default bodies
// do nothing, which is what an owner that does not answer means. Paths are absolute local paths.
// The owner may drop the source from inside any report; the source stays alive until the
// operation that reported has returned.
class ContentsSourceDelegate {
public:
    virtual ~ContentsSourceDelegate() = default;

    // A listing has started.
    virtual void contentsSourceWillStartLoading(ContentsSource& source) { (void)source; }
    // The file and folder arrays and the change stamp hold the new listing.
    virtual void contentsSourceDidReload(ContentsSource& source) { (void)source; }
    // The listing could not be made; the error may be absent.
    virtual void contentsSourceFailed(ContentsSource& source, const std::optional<fnd::Error>& error) {
        (void)source, (void)error;
    }

    virtual void contentsSourceCreatedFolder(ContentsSource& source, const std::string& path,
                                             const std::shared_ptr<ContentInfo>& contentInfo) {
        (void)source, (void)path, (void)contentInfo;
    }
    virtual void contentsSourceCreateFolderFailed(ContentsSource& source, const fnd::Error& error) {
        (void)source, (void)error;
    }
    virtual void contentsSourceRenamedPath(ContentsSource& source, const std::string& path,
                                           const std::string& toPath) {
        (void)source, (void)path, (void)toPath;
    }
    virtual void contentsSourceRenamePathFailed(ContentsSource& source, const fnd::Error& error) {
        (void)source, (void)error;
    }
    virtual void contentsSourceRemovedPath(ContentsSource& source, const std::string& path) {
        (void)source, (void)path;
    }
    virtual void contentsSourceRemovePathFailed(ContentsSource& source, const fnd::Error& error) {
        (void)source, (void)error;
    }
    // The item at path now lies at toPath.
    virtual void contentsSourceMovedPath(ContentsSource& source, const std::string& path,
                                         const std::string& toPath) {
        (void)source, (void)path, (void)toPath;
    }
    // fromPath is the item, toPath the destination folder that was asked for.
    virtual void contentsSourceMovePathFailed(ContentsSource& source, const fnd::Error& error,
                                              const std::string& fromPath, const std::string& toPath) {
        (void)source, (void)error, (void)fromPath, (void)toPath;
    }
};

}  // namespace korvane
