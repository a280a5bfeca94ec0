#include "shelf/BookshelfViewController.h"

#include <algorithm>
#include <filesystem>

#include "core/ContentInfo.h"
#include "core/PathUtils.h"
#include "core/SecurityManager.h"
#include "fnd/Localization.h"
#include "fnd/NotificationCenter.h"
#include "fnd/Strings.h"
#include "ui/Application.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"

namespace korvane {

namespace {

BookshelfViewController* gBookshelf = nullptr;

// Paths below Documents of the books in the library, in no order. Hidden names are skipped,
// links are not followed, and the walk stops at the depth and count limits.
std::vector<std::string> findBooks(const std::string& documents) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(documents, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end && found.size() < BookshelfViewController::kMaxListed; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (name.empty() || name[0] == '.' || it->is_symlink(typeError)) {
            if (it->is_directory(typeError)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(typeError)) {
            if (it.depth() + 1 >= BookshelfViewController::kMaxDepth) it.disable_recursion_pending();
            continue;
        }
        if (!isSupportedDocumentFile(name)) continue;
        if (auto relative = getPathRelativeToDocuments(it->path().string())) found.push_back(*relative);
    }
    return found;
}

}  // namespace

BookshelfViewController* BookshelfViewController::get() { return gBookshelf; }

BookshelfViewController::BookshelfViewController() : currentDir_(getDocumentsPath()) {
    gBookshelf = this;
    setTitle(getFolderDisplayName(currentDir_));
    activeObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationDidBecomeActiveNotification, nullptr, [this](const fnd::Notification&) {
            if (isViewLoaded()) reloadContents();
        });
}

BookshelfViewController::~BookshelfViewController() {
    fnd::NotificationCenter::defaultCenter().removeObserver(activeObserver_);
    if (gBookshelf == this) gBookshelf = nullptr;
}

std::optional<std::string> BookshelfViewController::getCurrentDir() const { return currentDir_; }

void BookshelfViewController::setCurrentDir(const std::string& path) { currentDir_ = path; }

bool BookshelfViewController::isSecurityLocked() const { return SecurityManager::isSecurityLockedFolder(currentDir_); }

void BookshelfViewController::resetForSecurity() {
    currentDir_ = getDocumentsPath();
    if (isViewLoaded()) reloadContents();
}

void BookshelfViewController::loadView() {
    auto v = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 460));
    v->setBackgroundColor(gfx::Color::whiteColor());
    v->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    setView(v);
}

void BookshelfViewController::viewWillAppear(bool /*animated*/) { reloadContents(); }

void BookshelfViewController::reloadContents() {
    listed_ = findBooks(getDocumentsPath());
    std::sort(listed_.begin(), listed_.end(),
              [](const std::string& a, const std::string& b) { return fnd::localizedNaturalCompare(a, b) < 0; });
    layoutRows();
}

void BookshelfViewController::layoutRows() {
    const auto& v = view();
    for (auto& row : rows_) row->removeFromSuperview();
    rows_.clear();
    const double width = v->bounds().size.width;
    double y = 0;
    for (const auto& relative : listed_) {
        auto row = std::make_shared<ui::View>(gfx::Rect(0, y, width, kRowHeight));
        row->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
        auto icon = std::make_shared<ui::ImageView>(gfx::Rect(8, 6, 32, 32));
        icon->setImage(ContentInfo::getFileIcon(ContentInfo::getContentType(relative)));
        row->addSubview(icon);
        auto label = std::make_shared<ui::Label>(gfx::Rect(48, 0, width - 56, kRowHeight - 1));
        label->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
        label->setFont(gfx::Font::boldSystemFont(17));
        label->setText(relative.substr(1));
        row->addSubview(label);
        auto separator = std::make_shared<ui::View>(gfx::Rect(48, kRowHeight - 1, width - 48, 1));
        separator->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
        separator->setBackgroundColor(gfx::Color::white(0.88));
        row->addSubview(separator);
        v->addSubview(row);
        rows_.push_back(row);
        y += kRowHeight;
    }
}

}  // namespace korvane
