#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/PasswordPromptPresenter.h"
#include "core/ProgressDelegate.h"
#include "dialogs/ProgressPopupViewDelegate.h"
#include "online/CloudSettingsViewController.h"
#include "shelf/BookshelfInfoViewDelegate.h"
#include "shelf/CacheClearing.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class Switch;
}

namespace korvane {

class BookshelfInfoView;
class FolderProperty;
class ProgressPopupView;

// A folder's information sheet ("Info"): the folder's picture, name, path and date over a
// grouped table of its own settings. The password lock (changed only with the folder password,
// either way), the expansion of its sub-folders in the bookshelf list, the Cloud account of an
// online bookshelf's top folder, and clearing the page and text caches of everything below the
// folder. The settings are written into the folder's property file at once. The folder tree
// pushes it and is its delegate. Main thread only.
class BookshelfInfoViewController : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ProgressDelegate,
                                    public ProgressPopupViewDelegate,
                                    public CloudSettingsViewDelegate {
public:
    // Logical rows; without the Cloud row the others move up one section.
    enum Row : int { kRowCloudSettings = 0, kRowPasswordLock = 1, kRowExpandSubfolders = 2, kRowClearCache = 3 };
    static constexpr double kRowHeight = 44;
    static constexpr const char* kPasswordIdentifier = "EnterFolderPassword";

    // ---- arithmetic ----
    // The logical row of a section.
    static int logicalRow(int section, bool showNetworkSettings) { return showNetworkSettings ? section : section + 1; }
    // The footer of a logical row (nothing for rows without one).
    static std::optional<std::string> footerText(int row, bool lockable);
    // Clearing the caches of the library's top folder leaves the caches that are no folder's:
    // the download cache and the other hidden folders, and the URL cache.
    static bool isCacheOfNoFolder(const std::string& name);

    BookshelfInfoViewController(const std::string& path, BookshelfInfoViewDelegate* delegate);
    ~BookshelfInfoViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    // ---- table ----
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // ---- actions ----
    void onExpandTree();
    void onPasswordSwitch();
    void requireFolderPassword();
    void passwordPromptAnswered(PasswordPromptAnswer answer);
    void onClearCache();
    void clearCache();
    void finishedClearCache();
    void handleUpdated();
    void cloudSettingsViewControllerSignedIn(CloudSettingsViewController& screen) override;
    void cloudSettingsViewControllerSignedOut(CloudSettingsViewController& screen) override;

    // ---- progress of the clearing ----
    void didFinish() override;
    void progressPopupViewCancel(ProgressPopupView& popup) override;

    BookshelfInfoViewDelegate* delegate() const { return delegate_; }
    void setDelegate(BookshelfInfoViewDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    const std::shared_ptr<BookshelfInfoView>& infoView() const { return infoView_; }
    int contentsSourceType() const { return contentsSourceType_; }
    const std::string& folderPropertyFilePath() const { return folderPropertyFilePath_; }
    bool showNetworkSettings() const { return showNetworkSettings_; }
    bool isLockable() const;
    const std::shared_ptr<ui::Switch>& switchExpandTree() const { return switchExpandTree_; }
    const std::shared_ptr<ui::Switch>& switchPasswordLock() const { return switchPasswordLock_; }
    const std::shared_ptr<FolderProperty>& folderProperty() const { return folderProperty_; }
    const std::shared_ptr<ProgressPopupView>& progressPopupView() const { return cacheClearing_.popup(); }

private:
    void initInfoView();
    void releaseInfoView();
    // Puts the lock switch back where the folder's setting is.
    void flipBack();

    BookshelfInfoViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::TableView> tableView_;
    std::string path_;
    std::string name_;
    std::shared_ptr<BookshelfInfoView> infoView_;
    int contentsSourceType_ = 0;
    std::string folderPropertyFilePath_;
    bool showNetworkSettings_ = false;
    std::shared_ptr<ui::Switch> switchExpandTree_, switchPasswordLock_;
    std::shared_ptr<FolderProperty> folderProperty_;
    CacheClearing cacheClearing_;
    std::shared_ptr<PasswordPromptHandle> passwordPrompt_;
};

}  // namespace korvane
