#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "fnd/Error.h"
#include "fnd/RunLoop.h"
#include "fnd/Value.h"
#include "net/Address.h"
#include "net/ListeningSocket.h"
#include "net/SocketStream.h"

namespace korvane {

class RunLoopSocket;

inline constexpr const char* kRunLoopSocketErrorDomain = "RunLoopSocketErrorDomain";

enum RunLoopSocketError : int {
    RunLoopSocketCFSocketError = -1,
    RunLoopSocketNoError = 0,
    RunLoopSocketCanceledError = 1,
    RunLoopSocketReadMaxedOutError = 2,
    RunLoopSocketReadTimeoutError = 3,
    RunLoopSocketWriteTimeoutError = 4,
};

// What a socket tells its owner. Every operation is optional: the default bodies do what an
// owner that does not answer means.
class RunLoopSocketDelegate {
public:
    virtual ~RunLoopSocketDelegate() = default;

    // A listening socket accepted a connection. The new socket has the same delegate; keep it
    // (it is gone after the call otherwise) and give it another delegate if need be.
    virtual void onSocketDidAcceptNewSocket(RunLoopSocket& sock, const std::shared_ptr<RunLoopSocket>& newSocket) {
        (void)sock, (void)newSocket;
    }
    // The run loop of the new socket; nullptr means the current one.
    virtual fnd::RunLoop* onSocketWantsRunLoopForNewSocket(RunLoopSocket& sock, RunLoopSocket& newSocket) {
        (void)sock, (void)newSocket;
        return nullptr;
    }
    // Streams are made and attached; false cancels the connection.
    virtual bool onSocketWillConnect(RunLoopSocket& sock) {
        (void)sock;
        return true;
    }
    virtual void onSocketDidConnectToHost(RunLoopSocket& sock, const std::string& host, std::uint16_t port) {
        (void)sock, (void)host, (void)port;
    }
    // One received chunk; the bytes are valid only during the call.
    virtual void onSocketDidReadData(RunLoopSocket& sock, std::span<const std::uint8_t> data, long tag) {
        (void)sock, (void)data, (void)tag;
    }
    virtual void onSocketDidWriteDataWithTag(RunLoopSocket& sock, long tag) { (void)sock, (void)tag; }
    // The peer ended its side. true (or no answer) closes the socket, false ignores the end.
    virtual bool onReadStreamEnded(RunLoopSocket& sock) {
        (void)sock;
        return true;
    }
    // Closing because of an error (none for an orderly end of stream) after the connection had
    // been reported. unreadData() works here.
    virtual void onSocketWillDisconnectWithError(RunLoopSocket& sock, const std::optional<fnd::Error>& error) {
        (void)sock, (void)error;
    }
    // After a close of a reported connection, on a later turn of the run loop.
    virtual void onSocketDidDisconnect(RunLoopSocket& sock) { (void)sock; }
};

// One read request. The read flow hands every received chunk to the delegate with the current
// request's tag; the current request never completes.
struct RunLoopReadPacket {
    RunLoopReadPacket(fnd::Data data, double timeout, long tag, bool readAllAvailable,
                      std::optional<fnd::Data> terminator, int maxLength);

    fnd::Data buffer;
    int bytesDone = 0;
    double timeout = -1;  // seconds; negative: none
    int maxLength = -1;   // 0 or less: no limit
    long tag = 0;
    std::optional<fnd::Data> term;
    bool readAllAvailableData = false;

    // The terminator search helpers (not used by the read flow).
    int readLengthForTerm() const;
    int prebufferReadLengthForTerm() const;
    int searchForTermAfterPreBuffering(int numBytes) const;
};

// An open file that write requests send from; closed when the last request holding it is gone.
class RunLoopFileBody {
public:
    explicit RunLoopFileBody(int fileHandle) : fd_(fileHandle) {}
    ~RunLoopFileBody();
    RunLoopFileBody(const RunLoopFileBody&) = delete;
    RunLoopFileBody& operator=(const RunLoopFileBody&) = delete;
    int fileHandle() const { return fd_; }

private:
    int fd_;
};

struct RunLoopWritePacket {
    RunLoopWritePacket(fnd::Data data, double timeout, long tag)
        : buffer(std::move(data)), tag(tag), timeout(timeout) {}
    RunLoopWritePacket(std::shared_ptr<const RunLoopFileBody> body, std::uint64_t offset, std::uint64_t length,
                       double timeout, long tag)
        : tag(tag), timeout(timeout), file(std::move(body)), fileOffset(offset), fileLength(length) {}

    fnd::Data buffer;
    int bytesDone = 0;
    long tag = 0;
    double timeout = -1;

    // A stretch of a file instead of the buffer: sent straight from the file, or, where the
    // file cannot be sent that way, read into `buffer` a stretch at a time.
    std::shared_ptr<const RunLoopFileBody> file;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    std::uint64_t fileDone = 0;
    bool fileByReading = false;

    bool isDone() const {
        return file ? fileDone == fileLength && static_cast<size_t>(bytesDone) == buffer.size()
                    : static_cast<size_t>(bytesDone) == buffer.size();
    }
};

// A non-blocking TCP endpoint on a run loop: listening, accepting, connecting, queued reads and
// writes, reports to a delegate that it does not own. All of it runs on the thread of the run
// loop it is attached to.
class RunLoopSocket : public std::enable_shared_from_this<RunLoopSocket> {
public:
    static constexpr std::size_t kReadChunkSize = 1048576;
    static constexpr std::size_t kWritePieceSize = 4096;
    // A file stretch leaves in pieces as large as the socket takes: nothing a peer sees depends
    // on the pieces, and small ones cost a system call each.
    static constexpr std::size_t kFilePieceSize = 8u << 20;
    static constexpr std::size_t kFileReadSize = 256u << 10;

    enum Flags : std::uint8_t {
        kEnablePreBuffering = 0x01,
        kDidCallConnectDelegate = 0x02,
        kDidPassConnectMethod = 0x04,
        kForbidReadsWrites = 0x08,
        kDisconnectSoon = 0x10,
        kClosingWithError = 0x20,
    };

    static std::shared_ptr<RunLoopSocket> make(RunLoopSocketDelegate* delegate = nullptr, long userData = 0);
    ~RunLoopSocket();
    RunLoopSocket(const RunLoopSocket&) = delete;
    RunLoopSocket& operator=(const RunLoopSocket&) = delete;

    RunLoopSocketDelegate* delegate() const { return theDelegate_; }
    void setDelegate(RunLoopSocketDelegate* delegate) { theDelegate_ = delegate; }
    bool canSafelySetDelegate() const;
    long userData() const { return theUserData_; }
    void setUserData(long value) { theUserData_ = value; }
    void enablePreBuffering() { theFlags_ |= kEnablePreBuffering; }
    std::uint8_t flags() const { return theFlags_; }

    // Listening on every address ("" or none), on the loopback addresses ("localhost",
    // "loopback"), or on what the address text resolves to (first IPv4, first IPv6). Without a
    // delegate, or when already listening or connected, the owner has made a mistake: the
    // program stops.
    bool acceptOnPort(std::uint16_t port, fnd::Error* error = nullptr);
    bool acceptOnAddress(const std::string& address, std::uint16_t port, fnd::Error* error = nullptr);

    bool connectToHost(const std::string& host, std::uint16_t port, fnd::Error* error = nullptr);
    bool connectToAddress(const net::SocketAddress& address, fnd::Error* error = nullptr);

    void readDataWithTimeout(double timeout, long tag);
    void readDataToData(const fnd::Data& data, double timeout, long tag);
    void readDataToData(const fnd::Data& data, double timeout, int maxLength, long tag);
    void readDataToLength(unsigned length, double timeout, long tag);
    void writeData(fnd::Data data, double timeout, long tag);
    // Queues `length` bytes of the file from `offset` as one write request.
    void writeFile(std::shared_ptr<const RunLoopFileBody> body, std::uint64_t offset, std::uint64_t length,
                   double timeout, long tag);

    void disconnect();
    void disconnectAfterWriting();
    // While closing with an error: what the read stream still holds; otherwise nullopt.
    std::optional<fnd::Data> unreadData();

    bool isConnected() const;
    bool isIPv4() const;
    bool isIPv6() const;
    std::optional<std::string> localHost() const;
    std::optional<std::uint16_t> localPort() const;
    std::optional<std::string> connectedHost() const;
    std::optional<std::uint16_t> connectedPort() const;
    std::optional<net::SocketAddress> localAddress() const;
    std::optional<net::SocketAddress> connectedAddress() const;

    // Fraction done of the current request; NaN when there is none.
    double progressOfReadReturningTag(long* tag, unsigned* done, unsigned* total) const;
    double progressOfWriteReturningTag(long* tag, unsigned* done, unsigned* total) const;
    std::string description() const;

    // The platform objects under the socket.
    net::ListeningSocket* getListeningSocket() const { return theSocket_ ? theSocket_.get() : theSocket6_.get(); }
    net::SocketStream* getReadStream() const { return theReadStream_.get(); }
    net::SocketStream* getWriteStream() const { return theWriteStream_.get(); }

    std::size_t queuedReadCount() const { return theReadQueue_.size(); }
    std::size_t queuedWriteCount() const { return theWriteQueue_.size(); }
    bool hasCurrentRead() const { return theCurrentRead_ != nullptr; }
    bool hasCurrentWrite() const { return theCurrentWrite_ != nullptr; }

    static const fnd::Data& ZeroData();
    static const fnd::Data& LFData();
    static const fnd::Data& CRData();
    static const fnd::Data& CRLFData();

    static std::optional<fnd::Error> errorFromStreamError(net::StreamError error);
    static fnd::Error getErrnoError(int err);
    static fnd::Error makeError(RunLoopSocketError code);

    struct Private {};
    RunLoopSocket(Private, RunLoopSocketDelegate* delegate, long userData);

private:
    bool attachStreams(fnd::RunLoop& loop, fnd::Error* error);
    bool openStreams(fnd::Error* error);
    void doAcceptWithSocket(int nativeHandle, bool isIPv6);
    void onStreamEvent(net::StreamSide side, net::StreamEvent event);
    void doStreamOpen();
    void doBytesAvailable();
    void doSendBytes();
    // One step of a file write; false on an error (then *err is set).
    bool sendFileBytes(RunLoopWritePacket& w, int* err);
    void scheduleDequeueRead();
    void maybeDequeueRead();
    void scheduleDequeueWrite();
    void maybeDequeueWrite();
    void endCurrentRead();
    void endCurrentWrite();
    void completeCurrentWrite();
    void doReadTimeout(fnd::Timer& timer);
    void doWriteTimeout(fnd::Timer& timer);
    void closeWithError(std::optional<fnd::Error> error);
    void close();
    void emptyQueues();
    void perform(const char* selector, void (RunLoopSocket::*method)());
    fnd::RunLoop& homeLoop();

    std::unique_ptr<net::ListeningSocket> theSocket_;
    std::unique_ptr<net::ListeningSocket> theSocket6_;
    std::shared_ptr<net::SocketStream> theReadStream_;
    std::shared_ptr<net::SocketStream> theWriteStream_;  // the same object as the read stream
    int connectedFamily_ = 0;                           // of the connection, once made
    fnd::RunLoop* theRunLoop_ = nullptr;
    fnd::RunLoop* homeLoop_ = nullptr;  // where deferred calls go; kept after close
    std::deque<std::unique_ptr<RunLoopReadPacket>> theReadQueue_;
    std::unique_ptr<RunLoopReadPacket> theCurrentRead_;
    std::shared_ptr<fnd::Timer> theReadTimer_;
    std::optional<fnd::Data> partialReadBuffer_;
    std::deque<std::unique_ptr<RunLoopWritePacket>> theWriteQueue_;
    std::unique_ptr<RunLoopWritePacket> theCurrentWrite_;
    std::shared_ptr<fnd::Timer> theWriteTimer_;
    RunLoopSocketDelegate* theDelegate_ = nullptr;
    std::uint8_t theFlags_ = 0;
    long theUserData_ = 0;
};

}  // namespace korvane
