#pragma once
#include <cstdint>
#include <deque>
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

    // Password guessing is slowed per client address, not per connection: the passwords of one
    // address are judged one at a time, each failure closes the address's turn for the failure
    // delay (doubling from the fourth failure on, up to 64 times), and a login from one address
    // never waits for another's. Failures are forgotten after a login from the address or ten
    // minutes without one. One address holds at most kMaxUnloggedPerAddress sessions that have
    // not logged in; more are refused at the greeting.
    static constexpr int kMaxUnloggedPerAddress = 10;
    static constexpr double kForgetLoginFailuresAfter = 600.0;
    double loginDelayAfter(int failures) const;
    // The connection sent PASS: it is judged (FtpConnection::judgeLogin) when its address's turn
    // comes, at once when nothing from the address is waiting.
    void awaitLoginTurn(const std::shared_ptr<FtpConnection>& connection);

    // Seconds the server waits after an upload's data connection ended before it counts the
    // upload whole: a client that dies closes both its connections at once, and a control
    // connection that ends meanwhile marks the upload cut (see FtpConnection::didFinishReading).
    double uploadConfirmDelay() const { return uploadConfirmDelay_; }
    void setUploadConfirmDelay(double seconds) { uploadConfirmDelay_ = seconds; }
    static constexpr double kUploadConfirmDelay = 0.05;
    // Seconds a transfer waits for its client to open the data connection: the commands sent
    // behind it wait as long.
    static constexpr double kDataConnectionWait = 60.0;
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
    struct LoginGate {
        int failures = 0;
        double lastFailure = 0;
        double openAt = 0;  // the address's next password is judged from then on
        std::deque<std::weak_ptr<FtpConnection>> waiting;
        std::shared_ptr<fnd::Timer> timer;
    };

    void createFtpCommandsDictionary();
    void serveLoginGate(const std::string& address);
    void forgetIdleLoginGates();
    int unloggedSessionsFrom(const std::string& address) const;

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
    double uploadConfirmDelay_ = kUploadConfirmDelay;
    std::map<std::string, LoginGate> loginGates_;
    bool servingLoginGate_ = false;
};

}  // namespace korvane
