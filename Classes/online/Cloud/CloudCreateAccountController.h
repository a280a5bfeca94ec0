/*
 * Declares the account-creation controller. It serves as its own table data source and delegate,
 * as the delegate of its text fields, and as the delegate of its REST client. The table, cells,
 * fields and footer are created in loadView. The REST client is created on first use, and the
 * loading overlay exists only while a phone request is running. The link screen is held only
 * weakly, so this pushed screen never keeps its presenter alive.
 */
#pragma once
#include <memory>
#include <string>

#include "online/Cloud/CloudRestClientDelegate.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

namespace korvane {

class CloudLoadingView;
class CloudLoginController;
class CloudRestClient;

// The Cloud client library's account screen, pushed by the link screen: a new account from a
// name, an e-mail address and a password, then the link with it. Main thread only.
class CloudCreateAccountController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ui::TextFieldDelegate,
                                     public CloudRestClientDelegate {
public:
    CloudCreateAccountController();
    ~CloudCreateAccountController() override;

    // Becomes true after the service confirms creation; from then on, submitting logs in instead.
    bool hasCreatedAccount() const { return hasCreatedAccount_; }
    std::shared_ptr<CloudLoginController> loginController() const { return loginController_.lock(); }
    // Stored weakly; restClientDidLogin uses it to dismiss the whole modal stack and notify its
    // delegate.
    void setLoginController(std::shared_ptr<CloudLoginController> login) { loginController_ = login; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::TextField>& firstNameField() const { return firstNameField_; }
    const std::shared_ptr<ui::TextField>& lastNameField() const { return lastNameField_; }
    const std::shared_ptr<ui::TextField>& emailField() const { return emailField_; }
    const std::shared_ptr<ui::TextField>& passwordField() const { return passwordField_; }
    const std::shared_ptr<CloudLoadingView>& loadingView() const { return loadingView_; }
    // Created on first call with this controller as its delegate.
    CloudRestClient& restClient();

    // Validates the four fields in order, then creates the account, or logs in if the account
    // already exists.
    void didPressCreateAccount();
    // True blocks touches and shows busy UI; false undoes it.
    void setWorking(bool working);

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView& tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    void restClientCreatedAccount(CloudRestClient& client) override;
    void restClientCreateAccountFailedWithError(CloudRestClient& client, const fnd::Error& error) override;
    void restClientDidLogin(CloudRestClient& client) override;
    void restClientLoginFailedWithError(CloudRestClient& client, const fnd::Error& error) override;

private:
    // The four fields in row and Next-key order.
    std::vector<std::shared_ptr<ui::TextField>> fields() const;

    bool hasCreatedAccount_ = false;
    // Weak, so this controller does not keep the link screen alive.
    std::weak_ptr<CloudLoginController> loginController_;
    std::shared_ptr<CloudRestClient> restClient_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::TableViewCell> firstNameCell_, lastNameCell_, emailCell_, passwordCell_;
    std::shared_ptr<ui::TextField> firstNameField_, lastNameField_, emailField_, passwordField_;
    std::shared_ptr<ui::View> footerView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    // Non-null only between setWorking(true) and setWorking(false) on phones.
    std::shared_ptr<CloudLoadingView> loadingView_;
};

}  // namespace korvane
