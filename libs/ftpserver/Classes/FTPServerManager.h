#pragma once
#include <memory>
#include <string>

#include "FtpServer.h"

namespace korvane {

// The one way the application runs the FTP server: holds port, user name and password for the
// next start, serves the library's Documents folder with the change-root rule on, and reports
// the Wi-Fi address. Main thread only.
class FTPServerManager : public FtpServerOwner {
public:
    static FTPServerManager& defaultManager();

    // Starts a server; false (with a console line saying why) when it did not: no password set,
    // a server already running, or the port could not be bound.
    bool startServer();
    void stopServer();
    bool restartServer();

    // The Wi-Fi interface's IPv4 address, or "error".
    std::string ipaddress() const;

    int port() const { return port_; }
    void setPort(int port) { port_ = port; }
    const std::string& username() const { return username_; }
    void setUsername(std::string v) { username_ = std::move(v); }
    const std::string& password() const { return password_; }
    void setPassword(std::string v) { password_ = std::move(v); }
    // "" (every address, the default) or "localhost".
    void setListenAddress(std::string address) { listenAddress_ = std::move(address); }

    FtpServer* ftpServer() const { return ftpServer_.get(); }

    FTPServerManager();
    ~FTPServerManager() override;

private:
    void startReredFTP();
    void stopReredFTP();

    int port_ = 2121;
    std::string username_ = "Korvane";
    std::string password_;
    std::string listenAddress_;
    std::unique_ptr<FtpServer> ftpServer_;
};

}  // namespace korvane
