/*
 * Implements SocketStream, a two-sided byte stream over a non-blocking TCP descriptor that is
 * either handed in or connected on open. Each side has its own status, and the run loop's fd
 * source is armed from those statuses plus readArmed_ and writeArmed_, recomputed by updateSource.
 * Readiness arrives in onFd, which first completes a pending connect, then reports
 * HasBytesAvailable or CanAcceptBytes once and disarms that side until read or write arms it
 * again. Events raised inside read, write or sendFile are posted to the loop, so the client is not
 * called from within its own call.
 */
#include "net/SocketStream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace net {

// Gives a fixed lower-case phrase per status, for log text; a value outside the enum gets
// "unknown".
const char* streamStatusWord(StreamStatus status) {
    switch (status) {
    case StreamStatus::NotOpen: return "not open";
    case StreamStatus::Opening: return "opening";
    case StreamStatus::Open: return "open";
    case StreamStatus::Reading: return "reading";
    case StreamStatus::Writing: return "writing";
    case StreamStatus::AtEnd: return "at end";
    case StreamStatus::Closed: return "closed";
    case StreamStatus::Error: return "has error";
    }
    return "unknown";
}

SocketStream::SocketStream(Private, int fd, bool closeNative) : fd_(fd), closeNative_(closeNative) {}

std::shared_ptr<SocketStream> SocketStream::withNativeHandle(int fd, bool closeNativeHandle) {
    return std::make_shared<SocketStream>(Private{}, fd, closeNativeHandle);
}

// No descriptor yet: host and port are resolved and connected in open().
std::shared_ptr<SocketStream> SocketStream::toHost(std::string host, std::uint16_t port) {
    auto s = std::make_shared<SocketStream>(Private{}, -1, true);
    s->host_ = std::move(host);
    s->port_ = port;
    s->connectOnOpen_ = true;
    return s;
}

// A valid address_ makes open() skip resolution.
std::shared_ptr<SocketStream> SocketStream::toAddress(const SocketAddress& address) {
    auto s = std::make_shared<SocketStream>(Private{}, -1, true);
    s->address_ = address;
    s->connectOnOpen_ = true;
    return s;
}

SocketStream::~SocketStream() { close(); }

void SocketStream::setClient(Client client) {
    // Held by shared_ptr so deliver can keep the callback alive while it runs, even if it replaces
    // itself.
    client_ = client ? std::make_shared<Client>(std::move(client)) : nullptr;
}

void SocketStream::schedule(fnd::RunLoop& loop) {
    unschedule();
    loop_ = &loop;
    // The new source starts with no watch, so the flags are reset to match before updateSource
    // arms it.
    watchRead_ = watchWrite_ = false;
    // The source holds only a weak reference, so the loop never keeps a released stream alive;
    // schedule therefore needs the stream to be owned by a shared_ptr.
    std::weak_ptr<SocketStream> weak = weak_from_this();
    source_ = loop.addFdSource(fd_, false, false, [weak](int, bool r, bool w, bool e) {
        if (auto self = weak.lock()) self->onFd(r, w, e);
    });
    updateSource();
}

void SocketStream::unschedule() {
    if (loop_) loop_->removeFdSource(source_);
    loop_ = nullptr;
    source_ = 0;
}

void SocketStream::updateSource() {
    if (!loop_) return;
    // Descriptors change when a connection is made on open(): re-add the source then.
    bool r = readArmed_ && readStatus_ == StreamStatus::Open;
    // While connecting, write is watched regardless of arming, because writability is how a
    // non-blocking connect reports it has finished.
    bool w = (writeArmed_ && writeStatus_ == StreamStatus::Open) || writeStatus_ == StreamStatus::Opening;
    // Skips the loop call when nothing changed.
    if (r == watchRead_ && w == watchWrite_) return;
    watchRead_ = r;
    watchWrite_ = w;
    loop_->updateFdSource(source_, r, w);
}

bool SocketStream::startConnect() {
    // An explicit address wins; otherwise numeric text is parsed before a lookup, which blocks
    // this thread, and only the first result is tried.
    SocketAddress target = address_;
    if (!target.isValid()) {
        if (auto numeric = SocketAddress::fromNumeric(host_, port_)) {
            target = *numeric;
        } else {
            fnd::Error lookupError;
            auto found = lookupAddresses(host_, port_, false, &lookupError);
            if (found.empty()) {
                fail({StreamErrorDomain::NetDB, static_cast<int>(lookupError.code)});
                return false;
            }
            target = found.front();
        }
    }
    int fd = ::socket(target.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        fail({StreamErrorDomain::POSIX, errno});
        return false;
    }
    // Stored before connect so that close() can release the descriptor if the connect then fails.
    fd_ = fd;
    // EINPROGRESS is the normal answer of a non-blocking connect; the outcome is read later from
    // SO_ERROR in completeOpen.
    if (::connect(fd, target.sockaddrPtr(), target.length()) != 0 && errno != EINPROGRESS) {
        fail({StreamErrorDomain::POSIX, errno});
        return false;
    }
    return true;
}

bool SocketStream::open() {
    // A second open changes nothing and only reports whether the stream has not failed.
    if (readStatus_ != StreamStatus::NotOpen) return readStatus_ != StreamStatus::Error;
    readStatus_ = writeStatus_ = StreamStatus::Opening;
    if (connectOnOpen_) {
        if (!startConnect()) return false;
        // The existing source was added for descriptor -1; rescheduling adds one for the new
        // descriptor.
        if (loop_) {  // the descriptor is new
            fnd::RunLoop* loop = loop_;
            schedule(*loop);
        }
    } else if (fd_ < 0) {
        // A handed-in stream without a descriptor fails at once.
        fail({StreamErrorDomain::POSIX, EBADF});
        return false;
    }
    // The connection is reported up on the loop's next look at the socket.
    updateSource();
    return true;
}

void SocketStream::close() {
    // The client is dropped, so no event follows close; a side that never opened stays NotOpen.
    unschedule();
    client_.reset();
    if (fd_ >= 0 && closeNative_) ::close(fd_);
    fd_ = -1;
    if (readStatus_ != StreamStatus::NotOpen) readStatus_ = StreamStatus::Closed;
    if (writeStatus_ != StreamStatus::NotOpen) writeStatus_ = StreamStatus::Closed;
}

void SocketStream::fail(StreamError error) {
    error_ = error;
    readStatus_ = writeStatus_ = StreamStatus::Error;
    // The Error status clears both watches, since updateSource arms only Open sides or a connect
    // in progress.
    updateSource();
}

void SocketStream::deliver(StreamSide side, StreamEvent event) {
    // A local copy keeps the callback alive if it replaces or clears the client.
    std::shared_ptr<Client> client = client_;
    if (client) (*client)(side, event);
}

void SocketStream::postEvent(StreamSide side, StreamEvent event) {
    if (!loop_) return;
    std::weak_ptr<SocketStream> weak = weak_from_this();
    loop_->post([weak, side, event] {
        // An event whose stream was destroyed before it ran is dropped.
        if (auto self = weak.lock()) self->deliver(side, event);
    });
}

void SocketStream::completeOpen() {
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR carries the result of the non-blocking connect; 0 means connected.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
        fail({StreamErrorDomain::POSIX, err});
        auto keep = shared_from_this();
        deliver(StreamSide::Read, StreamEvent::ErrorOccurred);
        // The write side is told only if the read-side callback left the client in place, not, for
        // example, if it closed the stream.
        if (client_) deliver(StreamSide::Write, StreamEvent::ErrorOccurred);
        return;
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    readStatus_ = writeStatus_ = StreamStatus::Open;
    readArmed_ = true;
    writeArmed_ = true;
    updateSource();
    auto keep = shared_from_this();
    deliver(StreamSide::Read, StreamEvent::OpenCompleted);
    // Both sides are armed together; the write event is skipped if the read-side handler already
    // closed or failed the stream.
    if (client_ && writeStatus_ == StreamStatus::Open) deliver(StreamSide::Write, StreamEvent::OpenCompleted);
}

void SocketStream::onFd(bool readable, bool writable, bool error) {
    // Held for the whole call because a client callback may drop the last other reference.
    auto keep = shared_from_this();
    if (writeStatus_ == StreamStatus::Opening) {
        // Any readiness during a connect ends it; completeOpen decides success from SO_ERROR.
        if (writable || error || readable) completeOpen();
        return;
    }
    if (error && readStatus_ == StreamStatus::Open) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        // An error report with no pending socket error falls through to the usual read and write
        // checks.
        if (err != 0) {
            fail({StreamErrorDomain::POSIX, err});
            deliver(StreamSide::Read, StreamEvent::ErrorOccurred);
            return;
        }
    }
    if (readable && readArmed_ && readStatus_ == StreamStatus::Open) {
        std::uint8_t probe;
        // A one-byte peek tells data from end of stream without consuming anything; read then
        // takes the bytes.
        ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            // Disarming reports the data once; read arms again after it takes bytes or finds none
            // ready.
            readArmed_ = false;
            updateSource();
            deliver(StreamSide::Read, StreamEvent::HasBytesAvailable);
        } else if (n == 0) {
            readArmed_ = false;
            readStatus_ = StreamStatus::AtEnd;
            updateSource();
            deliver(StreamSide::Read, StreamEvent::EndEncountered);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            fail({StreamErrorDomain::POSIX, errno});
            deliver(StreamSide::Read, StreamEvent::ErrorOccurred);
            return;
        }
    }
    if (writable && writeArmed_ && writeStatus_ == StreamStatus::Open && fd_ >= 0) {
        // CanAcceptBytes is reported once per arming; wrote arms again after each send that
        // reached the socket, even one that took nothing.
        writeArmed_ = false;
        writeBlocked_ = false;
        updateSource();
        deliver(StreamSide::Write, StreamEvent::CanAcceptBytes);
    }
}

long SocketStream::read(std::uint8_t* buffer, std::size_t maxLength) {
    if (readStatus_ == StreamStatus::Error) return -1;
    // Reading before open, at end or after close returns 0, as does a zero-length request; only
    // Error gives -1.
    if (readStatus_ != StreamStatus::Open || maxLength == 0) return 0;
    ssize_t n = ::recv(fd_, buffer, maxLength, MSG_DONTWAIT);
    if (n > 0) {
        if (!readArmed_) {
            readArmed_ = true;
            updateSource();
        }
        return static_cast<long>(n);
    }
    // Zero from recv is the peer's orderly shutdown; the event is posted, not delivered, since the
    // caller is mid-read.
    if (n == 0) {
        readArmed_ = false;
        readStatus_ = StreamStatus::AtEnd;
        updateSource();
        postEvent(StreamSide::Read, StreamEvent::EndEncountered);
        return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        if (!readArmed_) {
            readArmed_ = true;
            updateSource();
        }
        return 0;
    }
    fail({StreamErrorDomain::POSIX, errno});
    postEvent(StreamSide::Read, StreamEvent::ErrorOccurred);
    return -1;
}

bool SocketStream::hasBytesAvailable() const {
    if (readStatus_ != StreamStatus::Open) return false;
    int n = 0;
    // FIONREAD gives the bytes queued now; an ioctl failure or zero counts as none.
    return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0;
}

long SocketStream::write(const std::uint8_t* bytes, std::size_t length) {
    if (writeStatus_ == StreamStatus::Error) return -1;
    // Unlike read, writing to a stream that is not open returns -1.
    if (writeStatus_ != StreamStatus::Open) return -1;
    if (length == 0) return 0;
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE; the failure comes back as EPIPE
    // instead.
    ssize_t n = ::send(fd_, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            // A full buffer counts as zero bytes written, which wrote treats as blocked.
            n = 0;
        } else {
            return writeFailed(errno);
        }
    }
    return wrote(n, length);
}

long SocketStream::writeFailed(int err) {
    fail({StreamErrorDomain::POSIX, err});
    postEvent(StreamSide::Write, StreamEvent::ErrorOccurred);
    return -1;
}

long SocketStream::wrote(ssize_t n, std::size_t asked) {
    // Less than asked: the socket's buffer is full until it says it can take more.
    if (static_cast<std::size_t>(n) < asked) writeBlocked_ = true;
    if (!writeArmed_) {
        writeArmed_ = true;
        updateSource();
    }
    return static_cast<long>(n);
}

long SocketStream::sendFile(int fileHandle, std::uint64_t offset, std::size_t count, int* fileError) {
    *fileError = 0;
    if (writeStatus_ != StreamStatus::Open) return -1;
    if (count == 0) return 0;
    // sendfile advances this local copy of the offset; the caller follows the position from the
    // return value.
    off_t position = static_cast<off_t>(offset);
    // sendfile has no MSG_NOSIGNAL: a peer that is gone would raise SIGPIPE and end the process.
    // The signal is held back for the call and a pending one taken away unseen.
    sigset_t pipeOnly, before;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
    ssize_t n = ::sendfile(fd_, fileHandle, &position, count);
    // errno is saved because the signal calls below may change it.
    const int err = errno;
    // Only when SIGPIPE was unblocked before is a pending one raised by this call, and a
    // zero-timeout wait takes it so it is not delivered when the mask is restored; one that was
    // already blocked and pending is left alone.
    if (n < 0 && err == EPIPE && !sigismember(&before, SIGPIPE)) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = err;
    if (n == 0) {
        *fileError = ENODATA;  // the file is shorter than it was
        return 0;
    }
    if (n < 0) {
        // File-side problems set fileError, return 0 and leave the stream open, with the
        // EINVAL-like codes all reported as EINVAL; any other error fails the socket.
        switch (errno) {
        case EAGAIN:
        // Would-block and interruption count as zero bytes sent.
        case EINTR: n = 0; break;
        case EINVAL:
        case ENOSYS:
        case ESPIPE:
        case EOVERFLOW: *fileError = EINVAL; return 0;
        case EIO:
        case ENOMEM: *fileError = errno; return 0;
        default: return writeFailed(errno);
        }
    }
    return wrote(n, count);
}

// False after a short write until the next writable report clears writeBlocked_.
bool SocketStream::canAcceptBytes() const { return writeStatus_ == StreamStatus::Open && !writeBlocked_; }

}  // namespace net
