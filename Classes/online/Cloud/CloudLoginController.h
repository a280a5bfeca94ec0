#pragma once
#include <memory>
#include <string>

#include "online/Cloud/CloudRestClientDelegate.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

namespace korvane {

class CloudLoadingView;
class CloudLoginController;
class CloudRestClient;

// The owner of the link screen. Not owned.
class CloudLoginControllerDelegate {
public:
    virtual ~CloudLoginControllerDelegate() = default;
    virtual void loginControllerDidLogin(CloudLoginController& controller) = 0;
    virtual void loginControllerDidCancel(CloudLoginController& controller) = 0;
};

// The Cloud client library's link screen: the account's e-mail address and password link the
// application to a Cloud account; a button leads to the account screen. A request in flight shows
// a busy overlay (phone) or an indicator (tablet). Nothing in the application opens it. Main
// thread only.
class CloudLoginController : public ui::ViewController,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public ui::TextFieldDelegate,
                             public CloudRestClientDelegate {
public:
    explicit CloudLoginController(CloudLoginControllerDelegate* delegate = nullptr);
    ~CloudLoginController() override;

    CloudLoginControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CloudLoginControllerDelegate* d) { delegate_ = d; }
    bool hasAppeared() const { return hasAppeared_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::TextField>& emailField() const { return emailField_; }
    const std::shared_ptr<ui::TextField>& passwordField() const { return passwordField_; }
    const std::shared_ptr<CloudLoadingView>& loadingView() const { return loadingView_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
    CloudRestClient& restClient();

    // In a navigation controller (a form sheet on a tablet), presented modally and animated.
    void presentFromController(ui::ViewController& controller);
    void didPressLogin();
    void didPressCreateAccount();
    void didPressCancel();
    void setWorking(bool working);
    // The Link item is on only with both fields filled and nothing in flight.
    void updateActionButton();
    void errorWithTitle(const std::string& title, const std::string& message);
    // The text of a failed link or account request: the connection, the service's own words,
    // or the fallback.
    static std::string messageForError(const fnd::Error& error, const std::string& fallback);

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView& tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidBeginEditing(ui::TextField& field) override;
    bool textFieldShouldChangeCharactersInRange(ui::TextField& field, ui::TextRange range,
                                                const std::string& replacement) override;

    void restClientDidLogin(CloudRestClient& client) override;
    void restClientLoginFailedWithError(CloudRestClient& client, const fnd::Error& error) override;

private:
    bool hasAppeared_ = false;
    CloudLoginControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::Label> descriptionLabel_;
    std::shared_ptr<ui::TableViewCell> emailCell_, passwordCell_;
    std::shared_ptr<ui::TextField> emailField_, passwordField_;
    std::shared_ptr<ui::View> footerView_;
    std::shared_ptr<CloudLoadingView> loadingView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<CloudRestClient> restClient_;
    std::shared_ptr<ui::BarButtonItem> linkItem_;
};

}  // namespace korvane
