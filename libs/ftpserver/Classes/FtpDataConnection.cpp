/*
 * Wraps one data socket for a control connection. make sets itself as the socket's delegate,
 * writes the buffers the control side queued before the socket existed, and posts a single endless
 * read. Writing marks the state kSending, and bytes that arrive then are dropped. Other reads
 * switch to kReceiving and are lent to FtpConnection::didReceiveDataRead for that call only. Write
 * completions and the socket's end go back to the control connection through a raw pointer, which
 * it clears before it goes away.
 */
#include "FtpDataConnection.h"

#include "FtpConnection.h"

namespace korvane {

FtpDataConnection::FtpDataConnection(Private, std::shared_ptr<RunLoopSocket> socket, FtpConnection* connection)
    : dataSocket_(std::move(socket)), ftpConnection_(connection) {}

std::shared_ptr<FtpDataConnection> FtpDataConnection::make(std::shared_ptr<RunLoopSocket> socket,
                                                           FtpConnection* connection,
                                                           std::deque<fnd::Data>& queuedData) {
    auto c = std::make_shared<FtpDataConnection>(Private{}, std::move(socket), connection);
    // The delegate is a raw pointer to this object; the destructor clears it before the object
    // dies.
    c->dataSocket_->setDelegate(c.get());
    // Queued buffers go out first, front to back, so data produced before the client connected
    // comes before anything written later.
    while (!queuedData.empty()) {
        c->writeData(std::move(queuedData.front()));
        queuedData.pop_front();
    }
    // One read request serves everything that arrives (the socket never completes it).
    c->dataSocket_->readDataWithTimeout(-1, 0);
    c->connectionState_ = kIdle;
    return c;
}

// The delegate is cleared before disconnecting so the disconnect's callbacks cannot reach this
// half-destroyed object.
FtpDataConnection::~FtpDataConnection() {
    if (dataSocket_) {
        dataSocket_->setDelegate(nullptr);
        dataSocket_->disconnect();
    }
}

void FtpDataConnection::writeData(fnd::Data data) {
    connectionState_ = kSending;
    dataSocket_->writeData(std::move(data), -1, 0);
}

void FtpDataConnection::writeFile(std::shared_ptr<const RunLoopFileBody> body, std::uint64_t length) {
    connectionState_ = kSending;
    dataSocket_->writeFile(std::move(body), 0, length, -1, 0);
}

void FtpDataConnection::writeString(const std::string& text) {
    std::string line = text + "\r\n";
    writeData(fnd::Data(line.begin(), line.end()));
}

void FtpDataConnection::closeConnection() {
    closed_ = true;
    if (dataSocket_) dataSocket_->disconnect();
}

void FtpDataConnection::onSocketDidReadData(RunLoopSocket&, std::span<const std::uint8_t> data, long) {
    // self keeps this object alive through the callback, since the control connection may drop its
    // reference inside didReceiveDataRead.
    auto self = shared_from_this();
    // Bytes while sending are not an upload: dropped.
    if (connectionState_ == kSending) return;
    // The span points into the socket's buffer and is cleared right after the call, so it is never
    // read stale.
    receivedData_ = data;
    connectionState_ = kReceiving;
    if (ftpConnection_) ftpConnection_->didReceiveDataRead();
    receivedData_ = {};
}

void FtpDataConnection::onSocketDidWriteDataWithTag(RunLoopSocket&, long) {
    auto self = shared_from_this();
    if (ftpConnection_) ftpConnection_->didReceiveDataWritten();
}

bool FtpDataConnection::onSocketWillConnect(RunLoopSocket&) { return true; }

// During an upload the client's end of stream is the upload's end, so true is returned; in the
// other states only peerEnded_ records it and false is returned.
bool FtpDataConnection::onReadStreamEnded(RunLoopSocket&) {
    if (connectionState_ == kAwaitingUpload || connectionState_ == kReceiving) return true;
    // Sending: the client may close its side early; the data still goes out. Idle: an upload
    // may still be asked for, and it then ends at once.
    peerEnded_ = true;
    return false;
}

// closed_ is set before reporting, so isOpen is already false when didFinishReading runs; a
// nullopt error is the clean end that completes an upload.
void FtpDataConnection::onSocketWillDisconnectWithError(RunLoopSocket&, const std::optional<fnd::Error>& error) {
    auto self = shared_from_this();
    closed_ = true;
    if (ftpConnection_) ftpConnection_->didFinishReading(error);
}

}  // namespace korvane
