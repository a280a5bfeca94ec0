#include "shelf/BookshelfFolderListViewController.h"

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "shelf/ShelfPathUtils.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"

namespace korvane {

namespace {
constexpr const char* kCellIdentifier = "BookshelfFolderListCell";
}

BookshelfFolderListViewController::BookshelfFolderListViewController(
    const std::string& currentDir, std::optional<std::string> currentURL, BookshelfFolderListViewDelegate* delegate,
    bool /*allowEdit*/, bool /*isRoot*/, ui::ViewController* /*parentController*/, bool /*showFolder*/,
    bool /*embedded*/)
    : currentDir_(currentDir), currentURL_(std::move(currentURL)), delegate_(delegate) {
    titleLabel_ = std::make_shared<ui::Label>();
    contentsManager_ = std::make_unique<ContentsManager>(currentDir_, currentURL_, this);
}

BookshelfFolderListViewController::~BookshelfFolderListViewController() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    if (contentsManager_) contentsManager_->setDelegate(nullptr);
}

void BookshelfFolderListViewController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(ui::Screen::mainScreen().applicationFrame(), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    setView(tableView_);
    // A new list lists its folder by itself.
    reload();
}

void BookshelfFolderListViewController::viewWillAppear(bool /*animated*/) {
    if (needsToReload_) reload();
}

void BookshelfFolderListViewController::setCurrentDir(const std::string& path) {
    currentDir_ = path;
    currentItem_.reset();
    contentsManager_->setDirectory(path, std::nullopt);
    if (isViewLoaded()) reload();
}

void BookshelfFolderListViewController::setCurrentDir(const std::string& path, const std::string& currentItem) {
    const bool same = isSamePath(path, currentDir_);
    currentItem_ = currentItem;
    if (!same) {
        currentDir_ = path;
        contentsManager_->setDirectory(path, std::nullopt);
    }
    if (isViewLoaded()) reload();
}

void BookshelfFolderListViewController::reload() {
    needsToReload_ = false;
    contentsManager_->reload();
}

void BookshelfFolderListViewController::reloadIfUpdated() {
    if (needsToReload_ || contentsManager_->hashOfContents() != contentsManager_->hashOfDirectory(currentDir_)) reload();
}

void BookshelfFolderListViewController::setNeedsToReload() {
    needsToReload_ = true;
    if (isAppearing() && isViewLoaded()) reload();
}

void BookshelfFolderListViewController::releaseAllCells() {
    sortedContents_.clear();
    if (tableView_) tableView_->reloadData();
}

void BookshelfFolderListViewController::updateItem(const std::string& path) {
    const int index = indexOfEntryWithPath(sortedContents_, path);
    if (index < 0) return;
    sortedContents_[static_cast<std::size_t>(index)]->reload();
    if (tableView_) tableView_->reloadData();
}

void BookshelfFolderListViewController::contentsManagerLoaded(ContentsManager& manager, const std::string& /*dir*/) {
    sortedContents_ = ContentInfo::sortContents(manager.contents(), 0, false);
    if (!tableView_) return;
    tableView_->reloadData();
    if (currentItem_) {
        const int index = indexOfEntryWithPath(sortedContents_, *currentItem_);
        currentItem_.reset();
        if (index >= 0) tableView_->scrollToRowAtIndexPath(ui::IndexPath::forRow(index, 0), ui::TableViewScrollPosition::Middle, false);
    }
}

int BookshelfFolderListViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(sortedContents_.size());
}

std::shared_ptr<ui::TableViewCell> BookshelfFolderListViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                           const ui::IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(sortedContents_.size())) return cell;
    const auto& entry = sortedContents_[static_cast<std::size_t>(indexPath.row)];
    cell->textLabel().setText(entry->name());
    cell->imageView().setImage(ContentInfo::getFileIcon(entry->type()));
    return cell;
}

std::optional<double> BookshelfFolderListViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return kRowHeight;
}

void BookshelfFolderListViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(sortedContents_.size())) return;
    const std::string path = sortedContents_[static_cast<std::size_t>(indexPath.row)]->path();
    if (delegate_) delegate_->bookshelfFolderListViewOnSelectContent(*this, path);
}

}  // namespace korvane
