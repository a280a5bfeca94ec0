/*
 * Runs one FTP server at a time for the application. startServer refuses when no password is set
 * or a server object already exists; otherwise startReredFTP builds a server over the resolved
 * Documents folder with change-root on and the stored port, user name, password and listen
 * address, and a failed listen is logged with the error's description. stopServer stops and
 * destroys the server, and restartServer does both steps so changed settings take effect.
 * ipaddress scans the interfaces for the IPv4 address of the one named kWifiInterfaceName.
 */
#include "FTPServerManager.h"

#include <climits>
#include <cstdlib>

#include "core/PathUtils.h"
#include "fnd/Log.h"
#include "net/Interfaces.h"

namespace korvane {

FTPServerManager& FTPServerManager::defaultManager() {
    static FTPServerManager* manager = new FTPServerManager();  // lives until exit
    return *manager;
}

FTPServerManager::FTPServerManager() = default;

FTPServerManager::~FTPServerManager() {
    username_.clear();
    password_.clear();
    stopServer();
}

bool FTPServerManager::startServer() {
    if (password_.empty()) {
        // An FTP server without a password would hand the library to anyone on the network.
        fnd::logLine("FTP server not started: no FTP password is set. Set a password first.");
        return false;
    }
    if (ftpServer_) {
        fnd::logLine("FTP server not started: it is already running. Stop it first.");
        return false;
    }
    // startReredFTP always sets ftpServer_, so after a failed listen the server object stays; a
    // later startServer answers "already running" until stopServer or restartServer clears it.
    startReredFTP();
    if (!ftpServer_->isListening()) {
        // The log text is the error's description plus, when its userInfo holds an
        // NSUnderlyingError string, that string in parentheses; with no error it is empty.
        std::string why = ftpServer_->listenError() ? ftpServer_->listenError()->localizedDescription() : "";
        auto underlying = ftpServer_->listenError() ? ftpServer_->listenError()->userInfo.find("NSUnderlyingError")
                                                    : fnd::Dictionary::const_iterator();
        if (ftpServer_->listenError() && underlying != ftpServer_->listenError()->userInfo.end() &&
            underlying->second.isString())
            why += " (" + *underlying->second.string() + ")";
        fnd::logLine(fnd::format("FTP server could not listen on port %d: %s", port_, why.c_str()));
        return false;
    }
    return true;
}

void FTPServerManager::stopServer() { stopReredFTP(); }

bool FTPServerManager::restartServer() {
    stopServer();
    return startServer();
}

void FTPServerManager::startReredFTP() {
    std::string documents = getDocumentsPath() + "/";
    char resolved[PATH_MAX];
    // realpath resolves links in the Documents path so the server's base is the real folder; if it
    // fails, the unresolved path with its trailing slash is used.
    std::string dir = ::realpath(documents.c_str(), resolved) ? std::string(resolved) : documents;
    ftpServer_ = std::make_unique<FtpServer>(static_cast<unsigned>(port_), dir, this, listenAddress_);
    ftpServer_->setChangeRoot(true);
    ftpServer_->setUsername(username_);
    ftpServer_->setPassword(password_);
}

void FTPServerManager::stopReredFTP() {
    if (!ftpServer_) return;
    ftpServer_->stopFtpServer();
    ftpServer_.reset();
}

std::string FTPServerManager::ipaddress() const {
    auto list = net::interfaceAddresses();
    // Both a failed interface query and no matching interface give "error".
    if (!list) return "error";
    std::string address = "error";
    for (const auto& e : *list)
        if (e.isIPv4 && e.name == net::kWifiInterfaceName) address = e.address;  // the last one wins
    return address;
}

}  // namespace korvane
