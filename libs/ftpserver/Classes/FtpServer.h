#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RunLoopSocket.h"

namespace korvane {

class FtpConnection;

// The owner of a server, told when commands changed files (uploads, deletions, renames).
class FtpServerOwner {
public:
    virtual ~FtpServerOwner() = default;
    virtual void didReceiveFileListChanged() {}
};

// An FTP server over one folder: listens on a port and keeps one FtpConnection per client. Runs
// on the run loop of the thread that made it.
class FtpServer : public RunLoopSocketDelegate {
public:
    // Starts listening at once on the low 16 bits of port (0: a port the system picks). With an
    // empty listenAddress on every address, IPv4 and IPv6; "localhost" on the loopback ones.
    // The folder becomes baseDir with its symbolic links resolved; the process's current
    // directory is left alone.
    FtpServer(unsigned port, const std::string& dir, FtpServerOwner* notifyObject,
              const std::string& listenAddress = {});
    ~FtpServer() override;
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Stops listening and drops every connection (closing its sockets and files).
    void stopFtpServer();
    void closeConnection(FtpConnection* connection);
    void didReceiveFileListChanged();
    std::string createList(const std::string& dirPath) const;

    // Whether the listening socket is up, and its port.
    bool isListening() const;
    std::optional<std::uint16_t> listeningPort() const;
    const std::optional<fnd::Error>& listenError() const { return listenError_; }

    const std::string& username() const { return username_; }
    void setUsername(std::string v) { username_ = std::move(v); }
    const std::string& password() const { return password_; }
    void setPassword(std::string v) { password_ = std::move(v); }
    bool changeRoot() const { return changeRoot_; }
    void setChangeRoot(bool v) { changeRoot_ = v; }
    int clientEncoding() const { return clientEncoding_; }
    void setClientEncoding(int v) { clientEncoding_ = v; }
    // Seconds before a failed login is answered (the connection's other commands wait; others
    // are served), and seconds without a command or moving data after which a session ends.
    double loginFailureDelay() const { return loginFailureDelay_; }
    void setLoginFailureDelay(double seconds) { loginFailureDelay_ = seconds; }
    double idleTimeout() const { return kIdleTimeout; }
    static constexpr double kLoginFailureDelay = 1.0;
    static constexpr double kIdleTimeout = 300.0;
    unsigned portNumber() const { return portNumber_; }
    void setPortNumber(unsigned v) { portNumber_ = v; }
    const std::shared_ptr<RunLoopSocket>& listenSocket() const { return listenSocket_; }
    const std::vector<std::shared_ptr<RunLoopSocket>>& connectedSockets() const { return connectedSockets_; }
    FtpServerOwner* notificationObject() const { return notificationObject_; }
    void setNotificationObject(FtpServerOwner* owner) { notificationObject_ = owner; }
    // Command word (lower case) -> name of the operation that serves it.
    const std::map<std::string, std::string>& commands() const { return commands_; }
    const std::string& baseDir() const { return baseDir_; }
    const std::vector<std::shared_ptr<FtpConnection>>& connections() const { return connections_; }

    // Listening-socket delegate.
    void onSocketDidAcceptNewSocket(RunLoopSocket& sock, const std::shared_ptr<RunLoopSocket>& newSocket) override;

private:
    void createFtpCommandsDictionary();

    std::shared_ptr<RunLoopSocket> listenSocket_;
    std::vector<std::shared_ptr<RunLoopSocket>> connectedSockets_;
    FtpServerOwner* notificationObject_ = nullptr;
    unsigned portNumber_ = 0;
    std::vector<std::shared_ptr<FtpConnection>> connections_;
    std::map<std::string, std::string> commands_;
    std::string baseDir_;
    bool changeRoot_ = false;
    int clientEncoding_ = 4;  // UTF-8
    std::string username_;
    std::string password_;
    std::optional<fnd::Error> listenError_;
    double loginFailureDelay_ = kLoginFailureDelay;
};

}  // namespace korvane
