#pragma once
#include <deque>
#include <memory>
#include <span>
#include <string>

#include "RunLoopSocket.h"

namespace korvane {

class FtpConnection;

// One data connection of a control connection: carries file bodies and listings.
class FtpDataConnection : public RunLoopSocketDelegate, public std::enable_shared_from_this<FtpDataConnection> {
public:
    enum State { kAwaitingUpload = 0, kSending = 1, kIdle = 2, kReceiving = 3 };

    // Takes the socket over (becomes its delegate), writes the queued buffers in order and
    // empties the queue, and reads whatever arrives.
    static std::shared_ptr<FtpDataConnection> make(std::shared_ptr<RunLoopSocket> socket, FtpConnection* connection,
                                                   std::deque<fnd::Data>& queuedData);
    ~FtpDataConnection() override;

    void writeData(fnd::Data data);
    void writeString(const std::string& text);  // the text and CR LF
    // A file's bytes, sent straight from the file.
    void writeFile(std::shared_ptr<const RunLoopFileBody> body, std::uint64_t length);
    void closeConnection();

    int connectionState() const { return connectionState_; }
    void setConnectionState(int state) { connectionState_ = state; }
    // The chunk being handed over; valid only during FtpConnection::didReceiveDataRead.
    std::span<const std::uint8_t> receivedData() const { return receivedData_; }
    // The client ended its side while nothing was expected from it.
    bool peerEnded() const { return peerEnded_; }
    bool isOpen() const { return dataSocket_ && !closed_; }
    const std::shared_ptr<RunLoopSocket>& dataSocket() const { return dataSocket_; }
    // The control connection clears this before it goes away.
    void setFtpConnection(FtpConnection* connection) { ftpConnection_ = connection; }

    void onSocketDidReadData(RunLoopSocket& sock, std::span<const std::uint8_t> data, long tag) override;
    void onSocketDidWriteDataWithTag(RunLoopSocket& sock, long tag) override;
    bool onSocketWillConnect(RunLoopSocket& sock) override;
    bool onReadStreamEnded(RunLoopSocket& sock) override;
    void onSocketWillDisconnectWithError(RunLoopSocket& sock, const std::optional<fnd::Error>& error) override;
    void onSocketDidAcceptNewSocket(RunLoopSocket&, const std::shared_ptr<RunLoopSocket>&) override {}

    struct Private {};
    FtpDataConnection(Private, std::shared_ptr<RunLoopSocket> socket, FtpConnection* connection);

private:
    std::shared_ptr<RunLoopSocket> dataSocket_;
    FtpConnection* ftpConnection_ = nullptr;
    std::span<const std::uint8_t> receivedData_;
    int connectionState_ = kIdle;
    bool peerEnded_ = false;
    bool closed_ = false;
};

}  // namespace korvane
