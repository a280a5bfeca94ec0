#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "RunLoopSocket.h"

namespace korvane {

class FtpServer;
class FtpDataConnection;

// The control side of one FTP client: greets it, reads command lines, resolves names inside the
// server's folder and answers with fixed replies. File bodies and listings go over data
// connections (FtpDataConnection).
//
// Every name a client gives is resolved against this connection's own current folder and must
// stay inside the server's folder after "..", "." and symbolic links are resolved; commands that
// touch files, folders or data connections need a login first.
class FtpConnection : public RunLoopSocketDelegate, public std::enable_shared_from_this<FtpConnection> {
public:
    enum TransferMode { kPassive = 0, kExtendedPassive = 1, kActive = 2, kLongActive = 3, kExtendedActive = 4 };

    static constexpr std::size_t kMaxCommandLine = 8192;
    static constexpr std::size_t kMaxPendingBytes = 65536;  // lines waiting behind a late reply
    static constexpr int kMaxLoginFailures = 3;             // then the session ends
    // An upload goes to its file in pieces of at most this size. Written a received megabyte at
    // a time, uploads on a virtual machine spent most of their time copying into fresh page-cache
    // memory and ran at a third of their speed; in pieces this size they do not.
    static constexpr std::size_t kUploadWriteSize = 65536;

    // Takes the accepted control socket over, queues the greeting and reads commands; a refused
    // client is told so instead and the connection closes.
    static std::shared_ptr<FtpConnection> make(std::shared_ptr<RunLoopSocket> socket, FtpServer* server,
                                               bool refuse = false);
    ~FtpConnection() override;
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // True for the hidden name an upload is written under until it is whole (where the file
    // system has no nameless files, or for a moment before its rename): what an upload cut short
    // by a kill leaves in the library. No running upload has one when no server runs. Clients
    // never reach such names: every command takes them for missing.
    static bool isUploadTemporaryName(std::string_view name);

    void sendMessage(const std::string& message);
    // One command line (without its line end).
    void processDataRead(std::span<const std::uint8_t> line);
    void processCommand();

    // Commands; args are the words of the line, word 0 the command itself.
    using Args = std::vector<std::string>;
    void doUser(const Args& args);
    void doPass(const Args& args);
    void doQuit(const Args& args);
    void doList(const Args& args);
    void doNlst(const Args& args);
    void doStat(const Args& args);
    void doFeat(const Args& args);
    void doPwd(const Args& args);
    void doCwd(const Args& args);
    void doCdUp(const Args& args);
    void doNoop(const Args& args);
    void doSyst(const Args& args);
    void doType(const Args& args);
    void doOpts(const Args& args);
    void doPasv(const Args& args);
    void doEpsv(const Args& args);
    void doPort(const Args& args);
    void doLprt(const Args& args);
    void doEprt(const Args& args);
    void doStor(const Args& args);
    void doRetr(const Args& args);
    void doDele(const Args& args);
    void doMlst(const Args& args);
    void doSize(const Args& args);
    void doMkdir(const Args& args);
    void doRnfr(const Args& args);
    void doRnto(const Args& args);

    // Names and paths.
    std::string fileNameFromArgs(const Args& args) const;
    // The absolute path a name stands for, when it stays inside the base folder: existing items
    // (symbolic links resolved and checked), or with allowNew also items still to be made (their
    // nearest existing folder checked). nullopt for empty names and escapes.
    std::optional<std::string> makeFilePathFrom(const std::string& name, bool allowNew = false) const;
    std::optional<std::string> rootedPath(const std::string& name) const { return makeFilePathFrom(name); }
    std::string visibleCurrentDir() const;
    bool canChangeDirectoryTo(const std::string& path) const;
    bool changedCurrentDirectoryTo(const std::string& name);
    bool accessibleFilePath(const std::string& path) const;
    bool validNewFilePath(const std::string& path) const { return !path.empty(); }
    std::uint64_t fileSize(const std::string& path) const;

    // Data side.
    bool openDataSocket(unsigned port);
    void sendData(fnd::Data data);
    void sendDataString(const std::string& text);
    std::uint16_t choosePasvDataPort() const;
    std::string connectionAddress() const;
    void didReceiveDataRead();
    void didReceiveDataWritten();
    // The data connection is closing: with no error after the client ended an upload.
    void didFinishReading(const std::optional<fnd::Error>& error = std::nullopt);

    int transferMode() const { return transferMode_; }
    void setTransferMode(int mode) { transferMode_ = mode; }
    const std::string& currentFile() const { return currentFile_; }
    void setCurrentFile(std::string v) { currentFile_ = std::move(v); }
    const std::string& currentDir() const { return currentDir_; }
    void setCurrentDir(std::string v) { currentDir_ = std::move(v); }
    const std::optional<std::string>& rnfrFilename() const { return rnfrFilename_; }
    void setRnfrFilename(std::optional<std::string> v) { rnfrFilename_ = std::move(v); }
    const std::string& currentUser() const { return currentUser_; }
    bool isLoggedIn() const { return loggedIn_; }
    int loginFailures() const { return loginFailures_; }
    bool isAnsweringLoginLate() const { return loginDelayed_; }
    // An upload's data connection has ended and the server waits to see the client is still there.
    bool isConfirmingUpload() const { return confirmingUpload_; }
    // Judges the password of the last PASS (the server calls it in the address's turn): true
    // when logged in (answered at once), else the failure is answered after failureDelay.
    bool judgeLogin(double failureDelay);
    // The client's address (numeric), as the server groups sessions.
    const std::string& peerHost() const { return peerHost_; }
    // Quitting, dropped, or the client has gone.
    bool isClosing() const { return quitting_ || controlEnded_ || !connectionSocket_; }
    std::uint16_t dataPort() const { return dataPort_; }
    const std::shared_ptr<RunLoopSocket>& connectionSocket() const { return connectionSocket_; }
    const std::shared_ptr<FtpDataConnection>& dataConnection() const { return dataConnection_; }
    // The server is gone or dropping this connection.
    void detachFromServer() { server_ = nullptr; }

    // Socket delegate: the control socket, a passive data socket, an active data socket.
    void onSocketDidAcceptNewSocket(RunLoopSocket& sock, const std::shared_ptr<RunLoopSocket>& newSocket) override;
    bool onSocketWillConnect(RunLoopSocket& sock) override;
    void onSocketDidReadData(RunLoopSocket& sock, std::span<const std::uint8_t> data, long tag) override;
    void onSocketWillDisconnectWithError(RunLoopSocket& sock, const std::optional<fnd::Error>& error) override;
    void onSocketDidDisconnect(RunLoopSocket& sock) override;

    struct Private {};
    FtpConnection(Private, std::shared_ptr<RunLoopSocket> socket, FtpServer* server);

private:
    enum class Transfer { None, Sending, Receiving };

    void start(bool refuse);
    void dispatch(const std::string& operation, const Args& args);
    bool requireLogin();
    bool haveDataChannel() const;
    bool activeTarget(const std::string& family, const std::string& host, long port);
    void closeDataChannel();
    void sendListing(const Args& args, bool namesOnly);
    void pumpOutgoing();
    void finishSending(const char* reply);
    void confirmUpload();
    void finishConfirmedUpload();
    // The client did not open a transfer's data connection in time: the transfer ends.
    void dataConnectionNeverCame();
    // Ends an upload with its reply, then serves the lines that waited behind it.
    void finishReceiving(const char* reply);
    void endTransferFiles();
    // Uploads go to a file without a name (or a hidden one) in the book's folder, which takes the
    // book's name only when the upload ends well; otherwise it goes and the book stays as it was.
    static int openUploadFile(const std::string& folder, std::string* temporaryPath);
    // A new hidden name for an upload, from the system's random source; empty when it has none.
    static std::string unguessableUploadName();
    bool commitUpload();
    void discardUpload();
    bool clientStillConnected() const;
    void dataConnectionReady();
    // Command lines wait here while a failed login's reply is held back or a transfer runs;
    // nullopt: a line too long.
    void queueLine(std::optional<std::string> line);
    void processPendingLines();
    // Answers, then closes the session once the answer is out.
    void dropConnection(const char* reply);
    void noteActivity();
    std::uint64_t dataProgress() const;
    void scheduleIdleCheck(double after);
    void checkIdle();
    // While a transfer runs the session is looked at more often, for data that stopped moving.
    void transferStarted();

    std::shared_ptr<RunLoopSocket> connectionSocket_;
    FtpServer* server_ = nullptr;
    std::shared_ptr<RunLoopSocket> dataListeningSocket_;
    std::shared_ptr<RunLoopSocket> dataSocket_;
    std::shared_ptr<FtpDataConnection> dataConnection_;
    Args msgComponents_;
    std::uint16_t dataPort_ = 2001;
    int transferMode_ = kPassive;
    std::deque<fnd::Data> queuedData_;
    std::string currentUser_;
    bool hasUser_ = false;
    bool loggedIn_ = false;
    std::string peerHost_;
    std::string pendingPassword_;  // of a PASS waiting for its turn
    bool controlEnded_ = false;
    std::string currentDir_;
    std::string currentFile_;
    int currentFileHandle_ = -1;  // the upload being received
    std::string uploadTemporaryPath_;  // its hidden name, when it has one
    std::optional<std::string> rnfrFilename_;

    // Framing of the control stream.
    std::string lineBuffer_;
    bool discardingLongLine_ = false;
    bool quitting_ = false;
    std::deque<std::optional<std::string>> pendingLines_;
    std::size_t pendingBytes_ = 0;
    bool processingLines_ = false;

    // Failed logins: the reply comes after the server's delay; the session ends at the limit.
    int loginFailures_ = 0;
    bool loginDelayed_ = false;
    std::shared_ptr<fnd::Timer> loginTimer_;

    // Idle sessions end: time of the last command or of data that moved, on the loop's clock.
    double lastActivity_ = 0;
    std::uint64_t lastDataProgress_ = 0;
    std::uint64_t bytesReceived_ = 0;
    std::uint64_t piecesWritten_ = 0;
    std::shared_ptr<fnd::Timer> idleTimer_;

    // The transfer in progress.
    Transfer transfer_ = Transfer::None;
    std::shared_ptr<RunLoopFileBody> sendFile_;  // the file being sent, until it is queued whole
    std::uint64_t sendFileLength_ = 0;
    int piecesInFlight_ = 0;
    bool storeFailed_ = false;
    // The upload's data connection ended; waiting a moment for the control connection's end.
    bool confirmingUpload_ = false;
    std::shared_ptr<fnd::Timer> confirmTimer_;
    std::shared_ptr<fnd::Timer> connectTimer_;  // a transfer's data connection is awaited
};

}  // namespace korvane
