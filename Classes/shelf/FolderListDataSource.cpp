/*
 * Forwards the subclass's load, failure and sub-folder results to the delegate, each only when a
 * delegate is set.
 */
#include "shelf/FolderListDataSource.h"

#include "shelf/FolderListDataSourceDelegate.h"

namespace korvane {

void FolderListDataSource::handleDidLoad() {
    if (delegate_) delegate_->folderListDataSourceDidLoad(*this);
}

void FolderListDataSource::handleFailedWithError(const std::optional<fnd::Error>& error) {
    if (delegate_) delegate_->folderListDataSourceFailed(*this, error);
}

void FolderListDataSource::handleDidLoadSubContents(const ui::IndexPath& indexPath,
                                                    const std::vector<std::shared_ptr<ContentInfo>>& sub) {
    // Loaded sub-folders are always reported unanimated.
    if (delegate_) delegate_->folderListDataSourceDidLoadSubContents(*this, indexPath, sub, false);
}

void FolderListDataSource::handleDidUnloadSubContents(const ui::IndexPath& indexPath,
                                                      const std::vector<std::shared_ptr<ContentInfo>>& sub) {
    if (delegate_) delegate_->folderListDataSourceDidUnloadSubContents(*this, indexPath, sub);
}

}  // namespace korvane
