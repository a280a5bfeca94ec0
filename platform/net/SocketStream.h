#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

#include "fnd/RunLoop.h"
#include "net/Address.h"

namespace net {

enum class StreamStatus { NotOpen, Opening, Open, Reading, Writing, AtEnd, Closed, Error };
// "not open", "opening", "open", "reading", "writing", "at end", "closed", "has error".
const char* streamStatusWord(StreamStatus status);

enum class StreamEvent { OpenCompleted, HasBytesAvailable, CanAcceptBytes, ErrorOccurred, EndEncountered };
enum class StreamSide { Read, Write };

// Where a stream error comes from; None with code 0 is no error (an orderly end).
enum class StreamErrorDomain { None, Custom, POSIX, MacOSStatus, Mach, NetDB, NetServices, SOCKS, SystemConfiguration, SSL };
struct StreamError {
    StreamErrorDomain domain = StreamErrorDomain::None;
    int code = 0;
    bool isError() const { return domain != StreamErrorDomain::None || code != 0; }
};

// The read and write stream of one connected TCP socket, driven by a run loop (the stand-in for
// the platform's socket stream pair). Events go to the client on the loop's thread, one side at
// a time, the way the platform sends them:
// - OpenCompleted for each side once the connection is up;
// - HasBytesAvailable, then no more until the client has called read();
// - CanAcceptBytes, then no more until the client has called write();
// - EndEncountered when the peer has closed its side; ErrorOccurred on a socket error.
class SocketStream : public std::enable_shared_from_this<SocketStream> {
public:
    using Client = std::function<void(StreamSide side, StreamEvent event)>;

    // Over a connected socket; close() closes the handle when closeNativeHandle is set.
    static std::shared_ptr<SocketStream> withNativeHandle(int fd, bool closeNativeHandle = true);
    // Connects on open(); a host name is looked up then (blocking), numeric text directly.
    static std::shared_ptr<SocketStream> toHost(std::string host, std::uint16_t port);
    static std::shared_ptr<SocketStream> toAddress(const SocketAddress& address);
    ~SocketStream();
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    void setClient(Client client);  // an empty function removes the client
    void schedule(fnd::RunLoop& loop);
    void unschedule();
    // Opens both sides. False when opening failed at once (status Error, see error()).
    bool open();
    // Unschedules, drops the client and closes the socket (see withNativeHandle).
    void close();

    StreamStatus readStatus() const { return readStatus_; }
    StreamStatus writeStatus() const { return writeStatus_; }
    StreamError error() const { return error_; }

    // Up to maxLength bytes; 0 when none are waiting or at the end (see readStatus), -1 on error.
    long read(std::uint8_t* buffer, std::size_t maxLength);
    bool hasBytesAvailable() const;
    // Bytes taken (0 when the socket's buffer is full), -1 on error.
    long write(const std::uint8_t* bytes, std::size_t length);
    bool canAcceptBytes() const;
    // Sends up to count bytes of an open file from offset, straight from the file (sendfile).
    // Bytes taken, 0 when the socket's buffer is full, -1 on a socket error (as write). A fault on
    // the file's side leaves the stream as it is: 0 with *fileError set (ENODATA when the file
    // ends before offset, EINVAL when the file cannot be sent this way, else the read error).
    long sendFile(int fileHandle, std::uint64_t offset, std::size_t count, int* fileError);

    int nativeHandle() const { return fd_; }

    struct Private {};
    SocketStream(Private, int fd, bool closeNative);

private:
    void onFd(bool readable, bool writable, bool error);
    void completeOpen();
    void fail(StreamError error);
    void deliver(StreamSide side, StreamEvent event);
    void postEvent(StreamSide side, StreamEvent event);
    void updateSource();
    bool startConnect();
    long writeFailed(int err);
    long wrote(ssize_t n, std::size_t asked);

    int fd_ = -1;
    bool closeNative_ = true;
    std::string host_;
    std::uint16_t port_ = 0;
    SocketAddress address_;
    bool connectOnOpen_ = false;
    StreamStatus readStatus_ = StreamStatus::NotOpen;
    StreamStatus writeStatus_ = StreamStatus::NotOpen;
    StreamError error_;
    fnd::RunLoop* loop_ = nullptr;
    fnd::RunLoop::SourceId source_ = 0;
    bool watchRead_ = false, watchWrite_ = false;  // what the source watches now
    bool readArmed_ = false;
    bool writeArmed_ = false;
    bool writeBlocked_ = false;
    std::shared_ptr<Client> client_;
};

}  // namespace net
