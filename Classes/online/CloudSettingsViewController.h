#pragma once
#include <memory>
#include <optional>
#include <string>

#include "online/Cloud/CloudAccountInfo.h"
#include "online/Cloud/CloudRestClientDelegate.h"
#include "dialogs/ProgressPopupViewDelegate.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

namespace korvane {

class CloudRestClient;
class CloudSettingsViewController;
class FolderProperty;
class ProgressPopupView;

// Told of sign-in and sign-out (both optional). Not owned.
class CloudSettingsViewDelegate {
public:
    virtual ~CloudSettingsViewDelegate() = default;
    virtual void cloudSettingsViewControllerSignedIn(CloudSettingsViewController& /*screen*/) {}
    virtual void cloudSettingsViewControllerSignedOut(CloudSettingsViewController& /*screen*/) {}
};

// The account screen of the Cloud bookshelf: sign in with the account's e-mail address and
// password, see the storage used, sign out, or remove the bookshelf with its local copies.
// Signed in (the shared Cloud session holds a token) it shows the user name, the storage and
// the two buttons; signed out, the two fields, "Sign in" and the removal. Main thread only.
class CloudSettingsViewController : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ui::TextFieldDelegate,
                                    public CloudRestClientDelegate,
                                    public ProgressPopupViewDelegate {
public:
    static constexpr gfx::Size kViewSize{400, 580};

    // The Cloud bookshelf folder, whose folder property keeps the user name.
    CloudSettingsViewController(std::string folderPropertyPath, CloudSettingsViewDelegate* delegate);
    ~CloudSettingsViewController() override;

    CloudSettingsViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CloudSettingsViewDelegate* d) { delegate_ = d; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::TextField>& usernameTextField() const { return usernameTextField_; }
    const std::shared_ptr<ui::TextField>& passwordTextField() const { return passwordTextField_; }
    const std::shared_ptr<CloudRestClient>& restClient() const { return restClient_; }
    const CloudAccountInfo& accountInfo() const { return accountInfo_; }
    bool linked() const { return linked_; }
    const std::string& folderPropertyPath() const { return folderPropertyPath_; }
    FolderProperty& folderProperty() const { return *folderProperty_; }
    const std::shared_ptr<ProgressPopupView>& progressPopupView() const { return progressPopupView_; }

    void loadView() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    // Asks for the account information when signed in, and redraws.
    void reload();

    void onSignin();
    void signout();
    void onSignout();
    void signoutOK();
    void onRemoveCloud();
    void removeCloudOK();
    void removeCloudDirectory();

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void restClientDidLogin(CloudRestClient& client) override;
    void restClientLoginFailedWithError(CloudRestClient& client, const fnd::Error& error) override;
    void restClientLoadedAccountInfo(CloudRestClient& client, const CloudAccountInfo& info) override;
    void restClientLoadAccountInfoFailedWithError(CloudRestClient& client, const fnd::Error& error) override;
    void progressPopupViewCancel(ProgressPopupView& popup) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    std::optional<std::string> storedUsername() const;
    void showPopup(const std::string& title);
    void dismissPopup();
    void endEditing();

    CloudSettingsViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::TextField> usernameTextField_, passwordTextField_;
    std::shared_ptr<CloudRestClient> restClient_;
    CloudAccountInfo accountInfo_;
    bool linked_ = false;
    std::string folderPropertyPath_;
    std::unique_ptr<FolderProperty> folderProperty_;
    std::shared_ptr<ProgressPopupView> progressPopupView_;
};

}  // namespace korvane
