/*
 * Drives the FTP settings screen: a three-section table whose switch starts or stops the shared
 * FTPServerManager, whose account fields write the login into Preferences, and whose network rows
 * show the manager's address and port. Turning the switch on first ends any editing so typed text
 * is stored. It then asks SecurityManager for the folder password and, only when that is allowed,
 * restarts the server from the stored password, username and port. A file-wide hold pauses shelf
 * cache generation and the idle timer while a server started here runs; a stop, a failed start or
 * the application resigning active releases it.
 */
#include "settings/SettingsFTPViewController.h"

#include <cstdlib>

#include "FTPServerManager.h"
#include "core/Preferences.h"
#include "core/SecurityManager.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "gfx/Font.h"
#include "ui/Label.h"
#include "settings/SettingsConnections.h"
#include "settings/TextFieldUtils.h"
#include "ui/Application.h"
#include "ui/TableViewCell.h"

namespace korvane {

namespace {

// Preference keys shared by the cells, the text field delegate methods and the server start; the
// port and address keys are rewritten each time their network row is built.
constexpr const char* kEnabled = "ftp_enabled";
constexpr const char* kUsername = "ftp_username";
constexpr const char* kPassword = "ftp_password";
constexpr const char* kPort = "ftp_port";
constexpr const char* kIPAddress = "ftp_ipaddress";

// The shelf's cache generation is paused and the idle timer off while a server started here
// runs. The application stops the server whenever it resigns active, so the hold is let go
// then too, or the shelf would stay paused for the rest of the run.
bool gHolding = false;

// Does nothing unless a hold is taken, so the stop paths and the resign-active observer can each
// call it without resuming twice.
void releaseHold() {
    if (!gHolding) return;
    gHolding = false;
    SettingsConnections::resumeCacheGeneration();
    ui::Application::shared().setIdleTimerDisabled(false);
}

void takeHold() {
    // A function-local static, so the observer is added only on the first hold and then stays for
    // the rest of the run; later resign-active notifications simply find no hold to release.
    static fnd::NotificationCenter::Token observer = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationWillResignActiveNotification, nullptr, [](const fnd::Notification&) { releaseHold(); });
    (void)observer;
    // Repeated starts keep a single hold: a second successful start does not suspend cache
    // generation again.
    if (gHolding) return;
    gHolding = true;
    SettingsConnections::suspendCacheGeneration();
    ui::Application::shared().setIdleTimerDisabled(true);
}

// Returns -1 for anything outside 1 to 65535. strtol reads only leading digits, so "2121" gives
// 2121, "21x" gives 21, "abc" gives 0 and so -1, and "70000" gives -1.
int storedPort() {
    // The Port row writes this text from the manager's port each time that row is built.
    const std::string text = Preferences::getString(kPort).value_or("");
    char* end = nullptr;
    long port = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || port < 1 || port > 65535) return -1;
    return int(port);
}

}  // namespace

// Detaching as delegate keeps fields still held elsewhere from calling back into a destroyed
// controller.
SettingsFTPViewController::~SettingsFTPViewController() {
    if (activeObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(activeObserver_);
    for (auto* field : {&textFieldUsername_, &textFieldPassword_})
        if (*field) (*field)->setDelegate(nullptr);
}

// Read fresh on each call, so once a password is stored the next placeholder reads "Stored
// (hidden)".
std::string SettingsFTPViewController::passwordPlaceholder() {
    return Preferences::getString(kPassword).value_or("").empty() ? fnd::L("Required") : fnd::L("Stored (hidden)");
}

void SettingsFTPViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle(fnd::L("FTP Settings"));
    // The observer holds only a weak pointer, so it never keeps the screen alive; the cast is
    // needed because weak_from_this yields the base ViewController.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    activeObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationDidBecomeActiveNotification, nullptr, [weak](const fnd::Notification&) {
            if (auto self = weak.lock()) static_cast<SettingsFTPViewController*>(self.get())->notificationApplicationDidBecomeActive();
        });
}

void SettingsFTPViewController::viewDidUnload() {
    if (activeObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(activeObserver_);
    // Zeroing the token keeps the destructor from removing the same observer a second time.
    activeObserver_ = 0;
    switchEnableFTPServer_.reset();
    // Each delegate is cleared before its field is dropped, so no late editing callback reaches
    // this screen.
    for (auto* field : {&textFieldUsername_, &textFieldPassword_}) {
        if (*field) (*field)->setDelegate(nullptr);
        field->reset();
    }
    SettingsBaseViewController::viewDidUnload();
}

void SettingsFTPViewController::viewWillAppear(bool animated) {
    SettingsBaseViewController::viewWillAppear(animated);
    if (tableView()) tableView()->reloadData();
}

// Reloading rebuilds the switch from the stored enabled flag and the network rows from the
// manager's current address and port.
void SettingsFTPViewController::notificationApplicationDidBecomeActive() {
    if (tableView()) tableView()->reloadData();
}

int SettingsFTPViewController::numberOfSectionsInTableView(ui::TableView&) { return 3; }

// Section 0 holds the switch, section 1 username and password, section 2 address and port; these
// counts must match the cases in cellForRowAtIndexPath.
int SettingsFTPViewController::numberOfRowsInSection(ui::TableView&, int section) {
    switch (section) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 2;
        default: return 0;
    }
}

std::optional<std::string> SettingsFTPViewController::titleForHeaderInSection(ui::TableView&, int section) {
    switch (section) {
        case 0: return fnd::L("FTP Server");
        case 1: return fnd::L("Account");
        case 2: return fnd::L("Network");
        default: return std::nullopt;
    }
}

std::optional<std::string> SettingsFTPViewController::titleForFooterInSection(ui::TableView&, int section) {
    switch (section) {
        case 0:
            return fnd::L("You can transfer files via Wi-Fi network by using FTP client software from other computer "
                          "while FTP server is running.");
        case 1:
            return fnd::L("Username and Password required when your FTP client software connects to Korvane's FTP "
                          "server.");
        case 2:
            return fnd::L("Use these IP address and Port to connect Korvane's FTP server from your FTP client "
                          "software. Korvane's FTP server supports for only Wi-Fi network. 3G is not supported. If "
                          "you want to transfer files with multibyte characters, use UTF8 encoding on your FTP client "
                          "software.");
        default: return std::nullopt;
    }
}

std::shared_ptr<ui::TableViewCell> SettingsFTPViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                    const ui::IndexPath& indexPath) {
    FTPServerManager& manager = FTPServerManager::defaultManager();
    const int section = indexPath.section, row = indexPath.row;
    // Every build makes a new switch showing the stored enabled flag and replaces the one kept in
    // switchEnableFTPServer_, which the folder-password callback later sets.
    if (section == 0 && row == 0) {
        switchEnableFTPServer_ =
            makeSwitch(Preferences::getBool(kEnabled), &SettingsFTPViewController::onEnableFTPServer);
        return cell(fnd::L("Enable"), switchEnableFTPServer_);
    }
    // The account rows: titles and fields in 17 points, so a title ends before its field.
    auto accountRow = [](const std::string& title, const std::shared_ptr<ui::TextField>& field) {
        field->setFont(gfx::Font::systemFont(17));
        auto c = cell(std::optional<std::string>(title), field);
        c->textLabel().setFont(gfx::Font::boldSystemFont(17));
        return c;
    };
    if (section == 1 && row == 0) {
        // The replaced field is detached first, so only the field now in the table reports editing
        // to this screen.
        if (textFieldUsername_) textFieldUsername_->setDelegate(nullptr);
        textFieldUsername_ = textFieldWithPlaceFolder(fnd::L("Required"), Preferences::getString(kUsername), this);
        return accountRow(fnd::L("Username"), textFieldUsername_);
    }
    if (section == 1 && row == 1) {
        if (textFieldPassword_) textFieldPassword_->setDelegate(nullptr);
        // Never filled with the stored password.
        textFieldPassword_ = textFieldWithPlaceFolder(passwordPlaceholder(), std::string(), this);
        // Secure entry hides whatever is typed into the empty field.
        textFieldPassword_->setSecureTextEntry(true);
        return accountRow(fnd::L("Password"), textFieldPassword_);
    }
    if (section == 2 && row == 0) {
        // Building this row also stores the manager's current address in Preferences.
        std::string address = manager.ipaddress();
        Preferences::setString(kIPAddress, address);
        return cell(fnd::L("IP Address"), address);
    }
    if (section == 2 && row == 1) {
        // The port shown is also written as text under kPort, where storedPort reads it when the
        // server is next started.
        std::string port = fnd::format("%d", manager.port());
        Preferences::setString(kPort, port);
        return cell(fnd::L("Port"), port);
    }
    // Any index outside the five rows above gets no cell.
    return nullptr;
}

void SettingsFTPViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
}

void SettingsFTPViewController::onEnableFTPServer(ui::Control& sender) {
    // What is being typed counts: the fields store their text as editing ends.
    for (auto* field : {&textFieldUsername_, &textFieldPassword_})
        if (*field && (*field)->isFirstResponder()) (*field)->resignFirstResponder();
    // Turning on only starts the password check: the switch shows on until the callback sets it to
    // the real result, and the weak pointer drops the answer if this screen is gone by then.
    if (static_cast<ui::Switch&>(sender).isOn()) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        SecurityManager::requireFolderPasswordWithTarget([weak](int result, const std::any&) {
            if (auto self = weak.lock())
                static_cast<SettingsFTPViewController*>(self.get())->securityManagerCallbackForEnablingFTPServer(result);
        });
        return;
    }
    // Turning off needs no password: it stops the server, releases the hold and stores the
    // disabled flag at once.
    stopServer();
    showAlert(fnd::L("Stopped FTP server"), std::string());
    Preferences::setBool(kEnabled, false);
    Preferences::synchronize();
}

void SettingsFTPViewController::securityManagerCallbackForEnablingFTPServer(int result) {
    // Because of &&, the server is started only when the folder password was allowed; a wrong
    // password or a cancel leaves on false, so the switch animates back off and the disabled flag
    // is stored.
    bool on = result == SecurityManager::kResultAllowed && restartFTPServer();
    if (switchEnableFTPServer_) switchEnableFTPServer_->setOn(on, true);
    Preferences::setBool(kEnabled, on);
    Preferences::synchronize();
}

bool SettingsFTPViewController::restartFTPServer() {
    FTPServerManager& manager = FTPServerManager::defaultManager();
    const std::string password = Preferences::getString(kPassword).value_or("");
    // With no stored password the server is stopped and nothing else is checked, so even a valid
    // port does not start it.
    if (password.empty()) {
        manager.stopServer();
        showAlert(fnd::L("FTP server not started"), fnd::L("Set a password in the Account section first."));
        return false;
    }
    // storedPort gives -1 for an invalid stored port, which skips the start below and sets the
    // reason instead.
    const int port = storedPort();
    // Stopping first makes this a restart: a server already running is replaced with the current
    // login and port.
    manager.stopServer();
    std::string why;
    bool started = false;
    if (port > 0) {
        manager.setPort(port);
        manager.setUsername(Preferences::getString(kUsername).value_or(""));
        manager.setPassword(password);
        started = manager.startServer();
        // The listen error, when the server object has one, is appended to the general message so
        // the user sees why the port could not be opened.
        if (!started && manager.ftpServer() && manager.ftpServer()->listenError())
            why = manager.ftpServer()->listenError()->localizedDescription();
    } else {
        why = fnd::L("The port number is not valid.");
    }
    if (!started) {
        // After a failed start the server is stopped again and any hold is released, so cache
        // generation and the idle timer return to normal.
        manager.stopServer();
        releaseHold();
        fnd::logLine(fnd::format("SettingsFTPViewController: the FTP server did not start on port %d", port));
        // The alert shows the stored port text as it is, e.g. "70000", while the log line shows
        // the parsed value, -1 for an invalid one.
        std::string message = fnd::format(fnd::LF("The server could not listen on port %@.").c_str(),
                                          Preferences::getString(kPort).value_or("").c_str());
        if (!why.empty()) message += " " + why;
        showAlert(fnd::L("FTP server not started"), message);
        return false;
    }
    // The hold is taken only on success; takeHold ignores a hold already taken.
    takeHold();
    showAlert(fnd::L("Started FTP server"), fnd::L("You may connect to this device via WiFi now. When you quit Korvane, "
                                                   "FTP server will be stopped automatically."));
    return true;
}

// Used by the switch's off path; restartFTPServer calls the manager and releaseHold directly
// instead.
void SettingsFTPViewController::stopServer() {
    FTPServerManager::defaultManager().stopServer();
    releaseHold();
}

bool SettingsFTPViewController::textFieldShouldBeginEditing(ui::TextField& field) {
    // Maps the field to its row in section 1 (username 0, password 1); any other field gives -1
    // and no scroll.
    int row = &field == textFieldUsername_.get() ? 0 : &field == textFieldPassword_.get() ? 1 : -1;
    if (row >= 0 && tableView())
        tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(row, 1), ui::TableViewScrollPosition::Top, true);
    return true;
}

bool SettingsFTPViewController::textFieldShouldEndEditing(ui::TextField& field) {
    // The username is stored whenever editing ends, even when empty.
    if (&field == textFieldUsername_.get()) {
        Preferences::setString(kUsername, field.text());
        Preferences::synchronize();
    } else if (&field == textFieldPassword_.get() && !field.text().empty()) {
        // An empty field keeps the stored password: the field never showed it.
        Preferences::setString(kPassword, field.text());
        Preferences::synchronize();
        // Clearing the field after storing keeps the secret off screen, and the refreshed
        // placeholder then reads "Stored (hidden)".
        field.setText(std::string());
        field.setPlaceholder(passwordPlaceholder());
    }
    return true;
}

bool SettingsFTPViewController::textFieldShouldReturn(ui::TextField& field) {
    // Resigning runs textFieldShouldEndEditing, so Return stores the text just as leaving the
    // field does.
    field.resignFirstResponder();
    return true;
}

}  // namespace korvane
