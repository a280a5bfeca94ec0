// The FTP page: the login typed into its fields, the switch that starts and stops the server
// (and a real FTP client logging in), and the refusals that keep the switch off.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "FTPServerManager.h"
#include "core/PasswordPromptPresenter.h"
#include "core/Preferences.h"
#include "core/SecurityManager.h"
#include "dialogs/PasswordPromptView.h"
#include "fnd/RunLoop.h"
#include "settings/SettingsConnections.h"
#include "settings/SettingsFTPViewController.h"
#include "settings/SettingsScreenSupport.h"
#include "ui/Application.h"
#include "ui/Responder.h"

using korvane::FTPServerManager;
using korvane::Preferences;
using settingstest::rowOf;

namespace {

// TCP sockets listening on every IPv4 and IPv6 address at a port the system picks (-1 when
// none), so nothing else can listen there.
struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        fd6 = ::socket(AF_INET6, SOCK_STREAM, 0);
        if (fd6 < 0) return;  // no IPv6 here
        int one = 1;
        ::setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 a6{};
        a6.sin6_family = AF_INET6;
        a6.sin6_addr = in6addr_any;
        a6.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd6, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0) ::listen(fd6, 1);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
        if (fd6 >= 0) ::close(fd6);
    }
    int fd = -1, fd6 = -1;
    int port = -1;
};

// A port that was free a moment ago.
int freePort() { return Listener().port; }

class FTPPage : public settingstest::SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        auto& c = korvane::SettingsConnections::shared();
        c.suspendGeneratingCache = [this] { shelf.push_back("suspend"); };
        c.resumeGeneratingCache = [this] { shelf.push_back("resume"); };
        korvane::setPasswordPromptPresenter(korvane::drawnPasswordPromptPresenter());
        page = show(std::make_shared<korvane::SettingsFTPViewController>());
    }
    void TearDown() override {
        FTPServerManager::defaultManager().stopServer();
        ui::Application::shared().becomeActive();
        ui::Application::shared().resignActive();  // lets go of the shelf and the idle timer
        korvane::SettingsConnections::shared() = {};
        korvane::setPasswordPromptPresenter(nullptr);
        korvane::SecurityManager::defaultManager().clearArguments();
        page.reset();
        SettingsScreenTest::TearDown();
    }
    ui::TextField& field(int row) {
        return row == 0 ? *page->textFieldUsername() : *page->textFieldPassword();
    }
    // Types into an account field as a user does: a tap, the text, the return key.
    void typeInto(int row, const std::string& text, bool clearFirst = true) {
        tapView(field(row));
        ASSERT_TRUE(field(row).isFirstResponder());
        if (clearFirst) field(row).clearText();
        host().typeText(text + "\n");
        host().advance(0.5);
    }
    // The port the next start uses. The page writes the manager's port into the setting whenever
    // it shows the Port row, so both are set.
    static void usePort(const std::string& port) {
        Preferences::setString("ftp_port", port);
        FTPServerManager::defaultManager().setPort(std::atoi(port.c_str()));
    }
    ui::Switch& enable() { return *page->switchEnableFTPServer(); }
    bool running() { return FTPServerManager::defaultManager().ftpServer() != nullptr; }

    std::shared_ptr<korvane::SettingsFTPViewController> page;
    std::vector<std::string> shelf;
};

TEST_F(FTPPage, RowsAndTheSecretField) {
    usePort("2121");
    EXPECT_EQ(page->title(), "FTP Settings");
    EXPECT_EQ(rowOf(*page, 0, 0), "Enable [off]");
    EXPECT_EQ(rowOf(*page, 1, 0), "Username [field 'korvane' (Required)]");
    EXPECT_EQ(rowOf(*page, 1, 1), "Password [field '' (Required) secure]");
    EXPECT_EQ(rowOf(*page, 2, 1), "Port = 2121");
    // The network rows store what they show.
    EXPECT_EQ(rowOf(*page, 2, 0), "IP Address = " + FTPServerManager::defaultManager().ipaddress());
    EXPECT_EQ(Preferences::getString("ftp_ipaddress"), FTPServerManager::defaultManager().ipaddress());

    page->tableView()->reloadData();
    host().runUntilIdle();
    typeInto(0, "reader");
    typeInto(1, "s3cret");
    EXPECT_EQ(Preferences::getString("ftp_username"), "reader");
    EXPECT_EQ(Preferences::getString("ftp_password"), "s3cret");
    // The stored password is never shown, only that there is one; an empty field keeps it.
    EXPECT_EQ(field(1).text(), "");
    EXPECT_EQ(field(1).placeholder(), "Stored (hidden)");
    typeInto(1, "");
    EXPECT_EQ(Preferences::getString("ftp_password"), "s3cret");
    page->tableView()->reloadData();
    host().runUntilIdle();
    EXPECT_EQ(rowOf(*page, 1, 1), "Password [field '' (Stored (hidden)) secure]");
}

// The switch starts the server with what was typed into the fields, and a real client logs in.
TEST_F(FTPPage, SwitchStartsTheServerForARealClient) {
    const int port = freePort();
    ASSERT_GT(port, 0);
    usePort(std::to_string(port));
    kvtest::writeFile(home / "Documents" / "book.pdf", "%PDF-1.4 small");
    typeInto(0, "reader");
    typeInto(1, "s3cret");
    settingstest::flip(enable());
    host().advance(0.5);
    EXPECT_EQ(settingstest::alertText(), "Started FTP server / You may connect to this device via WiFi now. When you "
                                         "quit Korvane, FTP server will be stopped automatically.");
    ui::AlertView::dismissAll();
    EXPECT_TRUE(enable().isOn());
    EXPECT_TRUE(Preferences::getBool("ftp_enabled"));
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(shelf, (std::vector<std::string>{"suspend"}));

    // The wrong password below is answered at once: this page's clock stands still while the
    // client works (the delay itself is the FTP server's tests' business).
    ASSERT_NE(FTPServerManager::defaultManager().ftpServer(), nullptr);
    FTPServerManager::defaultManager().ftpServer()->setLoginFailureDelay(0);
    const std::string script = R"PY(
import ftplib, sys
f = ftplib.FTP()
f.connect('127.0.0.1', int(sys.argv[1]), timeout=30)
try:
    f.login('reader', 'wrong')
    raise SystemExit('wrong password accepted')
except ftplib.error_perm:
    pass
f.login('reader', 's3cret')
chunks = []
f.retrbinary('RETR book.pdf', chunks.append)
print(b''.join(chunks).decode())
f.quit()
)PY";
    kvtest::writeFile(home / "client.py", script);
    std::string out;
    int rc = -1;
    std::atomic<bool> done{false};
    std::thread client([&] {
        rc = kvtest::runCommand("/usr/bin/python3 '" + (home / "client.py").string() + "' " + std::to_string(port) +
                                    " 2>&1",
                                &out);
        done = true;
        fnd::RunLoop::main().wakeUp();
    });
    while (!done) fnd::RunLoop::main().runOnce(1.0);
    client.join();
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "%PDF-1.4 small\n");

    // Off: the server stops, the shelf goes on and the device may sleep again.
    settingstest::flip(enable());
    host().advance(0.5);
    EXPECT_EQ(settingstest::alertText(), "Stopped FTP server / ");
    EXPECT_FALSE(running());
    EXPECT_FALSE(Preferences::getBool("ftp_enabled"));
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(shelf, (std::vector<std::string>{"suspend", "resume"}));
}

// Every way the server does not start leaves the switch off, "ftp_enabled" off and the shelf
// alone, and says why.
TEST_F(FTPPage, RefusalsKeepTheSwitchOff) {
    struct Case {
        const char* name;
        std::string password;
        bool busyPort;
        std::string port;  // "" a free one
        bool folderPassword;
        std::string alertTitle;
    };
    const Case cases[] = {
        {"no password", "", false, "", false, "FTP server not started"},
        {"port in use", "pw", true, "", false, "FTP server not started"},
        {"port not a number", "pw", false, "ftp", false, "FTP server not started"},
        {"port out of range", "pw", false, "70000", false, "FTP server not started"},
        {"folder password cancelled", "pw", false, "", true, "(no alert)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listener busy;
        Preferences::setString("ftp_password", c.password);
        Preferences::setString(korvane::SecurityManager::kFolderPasswordKey, std::string());
        if (c.folderPassword) korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "fp");
        shelf.clear();
        page->tableView()->reloadData();
        host().runUntilIdle();
        usePort(c.busyPort ? std::to_string(busy.port) : c.port.empty() ? std::to_string(freePort()) : c.port);
        settingstest::flip(enable());
        host().advance(0.5);
        if (c.folderPassword) {
            auto* prompt = dynamic_cast<ui::View*>(ui::Responder::current());
            for (; prompt && !dynamic_cast<korvane::PasswordPromptView*>(prompt); prompt = prompt->superview()) {
            }
            ASSERT_TRUE(prompt) << "no folder password prompt";
            static_cast<korvane::PasswordPromptView*>(prompt)->cancel();
            host().advance(0.5);
        }
        std::string alert = settingstest::alertText();
        EXPECT_EQ(alert.substr(0, alert.find(" / ")), c.alertTitle);
        if (c.busyPort) {
            EXPECT_NE(alert.find(std::to_string(busy.port)), std::string::npos) << alert;
        }
        ui::AlertView::dismissAll();
        EXPECT_FALSE(enable().isOn());
        EXPECT_FALSE(Preferences::getBool("ftp_enabled"));
        EXPECT_FALSE(running());
        EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
        EXPECT_TRUE(shelf.empty());
    }
}

// Leaving the application stops the server; the shelf and the idle timer are let go and the
// switch shows off on return.
TEST_F(FTPPage, LeavingTheApplicationLetsGo) {
    usePort(std::to_string(freePort()));
    Preferences::setString("ftp_password", std::string("pw"));
    settingstest::flip(enable());
    host().advance(0.5);
    ui::AlertView::dismissAll();
    ASSERT_TRUE(running());
    // What the application delegate does on resigning active.
    ui::Application::shared().becomeActive();
    FTPServerManager::defaultManager().stopServer();
    Preferences::setBool("ftp_enabled", false);
    ui::Application::shared().resignActive();
    ui::Application::shared().becomeActive();
    host().advance(0.5);
    EXPECT_EQ(shelf, (std::vector<std::string>{"suspend", "resume"}));
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(rowOf(*page, 0, 0), "Enable [off]");
}

}  // namespace
