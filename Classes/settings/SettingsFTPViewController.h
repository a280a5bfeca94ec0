#pragma once
#include <memory>
#include <optional>
#include <string>

#include "fnd/NotificationCenter.h"
#include "settings/SettingsBaseViewController.h"
#include "ui/TextField.h"

namespace korvane {

// "FTP Settings": switches the Wi-Fi FTP server over the library on and off (after the folder
// password, when one is set), edits the login clients must give, and shows the address and
// port to connect to.
//
// The password is a secret: the field never shows the stored one (its placeholder says whether
// one is set), and leaving the field empty keeps the stored password. The server does not start
// without a password or on a port it cannot open; the user is told why and the switch stays
// off. While the server runs the bookshelf's cache generation pauses and the device stays awake.
class SettingsFTPViewController : public SettingsBaseViewController, public ui::TextFieldDelegate {
public:
    ~SettingsFTPViewController() override;

    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    // The server may have been stopped while the application was away.
    void notificationApplicationDidBecomeActive();

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void onEnableFTPServer(ui::Control& sender);
    // The folder password's answer: 0 allowed, 1 wrong password, 2 cancelled.
    void securityManagerCallbackForEnablingFTPServer(int result);
    // Starts the server with the stored port and login; false (after telling the user why) when
    // it did not start.
    bool restartFTPServer();

    bool textFieldShouldBeginEditing(ui::TextField& field) override;
    bool textFieldShouldEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    const std::shared_ptr<ui::Switch>& switchEnableFTPServer() const { return switchEnableFTPServer_; }
    void setSwitchEnableFTPServer(std::shared_ptr<ui::Switch> s) { switchEnableFTPServer_ = std::move(s); }
    const std::shared_ptr<ui::TextField>& textFieldUsername() const { return textFieldUsername_; }
    void setTextFieldUsername(std::shared_ptr<ui::TextField> f) { textFieldUsername_ = std::move(f); }
    const std::shared_ptr<ui::TextField>& textFieldPassword() const { return textFieldPassword_; }
    void setTextFieldPassword(std::shared_ptr<ui::TextField> f) { textFieldPassword_ = std::move(f); }

    // The password field's placeholder: whether a password is stored.
    static std::string passwordPlaceholder();

private:
    void stopServer();

    std::shared_ptr<ui::Switch> switchEnableFTPServer_;
    std::shared_ptr<ui::TextField> textFieldUsername_;
    std::shared_ptr<ui::TextField> textFieldPassword_;
    fnd::NotificationCenter::Token activeObserver_ = 0;
};

}  // namespace korvane
