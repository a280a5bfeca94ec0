/*
 * Implements a socket driven by a run loop that either listens or carries one connection. When
 * listening, it holds an IPv4 and an IPv6 listening socket and wraps each accepted descriptor in a
 * new RunLoopSocket that the delegate must keep. When connected, it owns one stream object that
 * serves as both read and write stream. Reads and writes are queued as packets: one of each is
 * current at a time, dequeued by deferred calls on the home loop, and optionally guarded by a
 * timer that closes the socket. closeWithError tells the delegate first and keeps partial read
 * bytes for unreadData; close tears everything down and, once a connect or accept had succeeded,
 * posts onSocketDidDisconnect.
 */
#include "RunLoopSocket.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "fnd/Bundle.h"
#include "fnd/Log.h"

namespace korvane {

using net::StreamErrorDomain;
using net::StreamEvent;
using net::StreamSide;
using net::StreamStatus;

// ---- Packets

RunLoopReadPacket::RunLoopReadPacket(fnd::Data data, double timeout, long tag, bool readAllAvailable,
                                     std::optional<fnd::Data> terminator, int maxLength)
    : buffer(std::move(data)),
      timeout(timeout),
      maxLength(maxLength),
      tag(tag),
      term(std::move(terminator)),
      readAllAvailableData(readAllAvailable) {}

// Gives how many bytes to read next without running past the terminator. That is the terminator's
// length minus the longest tail of the bytes so far that matches its start, capped by the room
// left under maxLength. With a terminator of CR LF and a buffer ending in CR, matched is 1 and the
// result is 1; with any other last byte the result is 2. With maxLength 10 and bytesDone 9, the
// result is min(2, 1) = 1. It returns 0 when there is no terminator.
int RunLoopReadPacket::readLengthForTerm() const {
    if (!term || term->empty()) return 0;
    const int termLength = static_cast<int>(term->size());
    // The longest suffix of the buffer that is a prefix of the terminator.
    int matched = 0;
    // Runs from the longest candidate down, so the first hit is the longest. It stops at
    // termLength-1 because a full match would already have ended the read, and at bytesDone so it
    // never looks before the buffer's start.
    for (int len = std::min(termLength - 1, bytesDone); len > 0; --len) {
        if (std::memcmp(buffer.data() + bytesDone - len, term->data(), static_cast<size_t>(len)) == 0) {
            matched = len;
            break;
        }
    }
    int result = termLength - matched;
    if (maxLength > 0) result = std::min(result, maxLength - bytesDone);
    return result;
}

// Prebuffering reads a fixed 256 bytes, or fewer so as to stay within maxLength: with maxLength
// 300 and bytesDone 100 it asks for 200.
int RunLoopReadPacket::prebufferReadLengthForTerm() const {
    if (maxLength > 0) return std::min(256, maxLength - bytesDone);
    return 256;
}

// After numBytes new bytes, finds the first whole terminator that ends within the filled part. It
// returns how many filled bytes lie past its end, or -1 if there is none. With CR LF, bytesDone 10
// and numBytes 4, the search starts at max(0, 10-4-1) = 5; a CR LF at 6 and 7 gives 10-8 = 2.
int RunLoopReadPacket::searchForTermAfterPreBuffering(int numBytes) const {
    if (!term || term->empty()) return -1;
    const int termLength = static_cast<int>(term->size());
    // The stretch the new bytes could complete: up to termLength-1 bytes before them.
    int start = std::max(0, bytesDone - numBytes - (termLength - 1));
    // Only positions where the whole terminator fits inside the bytesDone filled bytes are tried.
    for (int i = start; i + termLength <= bytesDone; ++i) {
        if (std::memcmp(buffer.data() + i, term->data(), static_cast<size_t>(termLength)) == 0)
            return bytesDone - (i + termLength);
    }
    return -1;
}

// A negative descriptor means the body holds no open file.
RunLoopFileBody::~RunLoopFileBody() {
    if (fd_ >= 0) ::close(fd_);
}

// ---- Socket

const fnd::Data& RunLoopSocket::ZeroData() {
    // Each separator is built once as a function-local static and shared by every caller. LF is
    // 10, CR is 13, and CRLFData is the two together.
    static const fnd::Data d{0};
    return d;
}
const fnd::Data& RunLoopSocket::LFData() {
    static const fnd::Data d{10};
    return d;
}
const fnd::Data& RunLoopSocket::CRData() {
    static const fnd::Data d{13};
    return d;
}
const fnd::Data& RunLoopSocket::CRLFData() {
    static const fnd::Data d{13, 10};
    return d;
}

// The Private tag lets only make construct a socket. Every callback relies on weak_from_this,
// which needs a shared_ptr owner.
RunLoopSocket::RunLoopSocket(Private, RunLoopSocketDelegate* delegate, long userData)
    : theDelegate_(delegate), theUserData_(userData) {}

// Every socket is created owned by a shared_ptr, so weak_from_this and shared_from_this work in
// the stream, timer and deferred callbacks.
std::shared_ptr<RunLoopSocket> RunLoopSocket::make(RunLoopSocketDelegate* delegate, long userData) {
    return std::make_shared<RunLoopSocket>(Private{}, delegate, userData);
}

// Inside the destructor weak_from_this has already expired, so close posts no disconnect report.
// The loop's remaining requests keyed by this are then cancelled whatever their name.
RunLoopSocket::~RunLoopSocket() {
    close();
    // Deferred calls aimed at this socket (the disconnect report among them) die with it.
    if (homeLoop_) homeLoop_->cancelPerformRequests(this);
}

// True only when no read or write is queued or in progress. A packet in flight reports its tag to
// whatever delegate is set when it finishes.
bool RunLoopSocket::canSafelySetDelegate() const {
    return theReadQueue_.empty() && theWriteQueue_.empty() && !theCurrentRead_ && !theCurrentWrite_;
}

// When neither accept nor attach has chosen a loop, the calling thread's current loop becomes the
// home loop on first use and stays so.
fnd::RunLoop& RunLoopSocket::homeLoop() {
    if (!homeLoop_) homeLoop_ = &fnd::RunLoop::current();
    return *homeLoop_;
}

// Posts a zero-delay call keyed by this and the selector name, so close can cancel it by name. The
// weak pointer makes a call that fires after the socket died do nothing.
void RunLoopSocket::perform(const char* selector, void (RunLoopSocket::*method)()) {
    std::weak_ptr<RunLoopSocket> weak = weak_from_this();
    homeLoop().performAfterDelay(this, selector, 0, [weak, method] {
        if (auto self = weak.lock()) ((*self).*method)();
    });
}

// ---- Errors

fnd::Error RunLoopSocket::makeError(RunLoopSocketError code) {
    // Any code not matched below keeps the general error key and text. The text is looked up in
    // the main bundle's "RunLoopSocket" table.
    const char* key = "RunLoopSocketCFSocketError";
    const char* text = "General CFSocket error";
    switch (code) {
    case RunLoopSocketCanceledError:
        key = "RunLoopSocketCanceledError";
        text = "Connection canceled";
        break;
    case RunLoopSocketReadMaxedOutError:
        key = "RunLoopSocketReadMaxedOutError";
        text = "Read operation reached set maximum length";
        break;
    case RunLoopSocketReadTimeoutError:
        key = "RunLoopSocketReadTimeoutError";
        text = "Read operation timed out";
        break;
    case RunLoopSocketWriteTimeoutError:
        key = "RunLoopSocketWriteTimeoutError";
        text = "Write operation timed out";
        break;
    default: break;
    }
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = fnd::Bundle::main().localizedString(key, text, "RunLoopSocket");
    return fnd::Error(kRunLoopSocketErrorDomain, code, std::move(info));
}

fnd::Error RunLoopSocket::getErrnoError(int err) { return fnd::Error::posix(err); }

std::optional<fnd::Error> RunLoopSocket::errorFromStreamError(net::StreamError error) {
    // A stream error with no domain and code 0 means no error, so nullopt is returned. POSIX
    // errors map straight to a POSIX error; the other known domains keep their code under a domain
    // name, and NetDB errors also get the lookup's text when there is one.
    if (error.domain == StreamErrorDomain::None && error.code == 0) return std::nullopt;
    fnd::Dictionary info;
    const char* domain = "CFStreamError (unlisted domain)";
    switch (error.domain) {
    case StreamErrorDomain::POSIX: return fnd::Error::posix(error.code);
    case StreamErrorDomain::MacOSStatus: domain = "NSOSStatusErrorDomain"; break;
    case StreamErrorDomain::Mach: domain = "NSMachErrorDomain"; break;
    case StreamErrorDomain::NetDB: {
        domain = "kCFStreamErrorDomainNetDB";
        std::string text = net::lookupErrorText(error.code);
        if (!text.empty()) info[fnd::kLocalizedDescriptionKey] = text;
        break;
    }
    case StreamErrorDomain::NetServices: domain = "kCFStreamErrorDomainNetServices"; break;
    case StreamErrorDomain::SOCKS: domain = "kCFStreamErrorDomainSOCKS"; break;
    case StreamErrorDomain::SystemConfiguration: domain = "kCFStreamErrorDomainSystemConfiguration"; break;
    case StreamErrorDomain::SSL: domain = "kCFStreamErrorDomainSSL"; break;
    default: break;
    }
    return fnd::Error(domain, error.code, std::move(info));
}

// ---- Listening and accepting

bool RunLoopSocket::acceptOnPort(std::uint16_t port, fnd::Error* error) { return acceptOnAddress("", port, error); }

// An empty address listens on the wildcard address of both families, "localhost" or "loopback" on
// both loopback addresses. Any other name is looked up, and the first IPv4 and first IPv6 results
// are used. On failure nothing is left open and error, when given, says why.
bool RunLoopSocket::acceptOnAddress(const std::string& address, std::uint16_t port, fnd::Error* error) {
    KV_ASSERT(theDelegate_, "Attempting to accept without a delegate. Set a delegate first.");
    KV_ASSERT(!theSocket_ && !theSocket6_ && !theReadStream_,
              "Attempting to accept while connected or accepting connections. Disconnect first.");

    std::optional<net::SocketAddress> v4, v6;
    if (address.empty()) {
        v4 = net::SocketAddress::ipv4Any(port);
        v6 = net::SocketAddress::ipv6Any(port);
    } else if (address == "localhost" || address == "loopback") {
        v4 = net::SocketAddress::ipv4Loopback(port);
        v6 = net::SocketAddress::ipv6Loopback(port);
    } else {
        fnd::Error lookupError;
        auto found = net::lookupAddresses(address, port, true, &lookupError);
        if (found.empty()) {
            // A lookup that set no error domain is reported as the general socket error instead.
            if (error) *error = lookupError.domain.empty() ? makeError(RunLoopSocketCFSocketError) : lookupError;
            return false;
        }
        for (const auto& a : found) {
            if (a.isIPv4() && !v4) v4 = a;
            if (a.isIPv6() && !v6) v6 = a;
        }
    }

    // Undoes any listener made so far, so a failed call never leaves one family listening. The
    // cause goes into the general error as its underlying description.
    auto fail = [&](const fnd::Error& cause) {
        if (theSocket_) theSocket_->invalidate();
        if (theSocket6_) theSocket6_->invalidate();
        theSocket_.reset();
        theSocket6_.reset();
        if (error) {
            fnd::Error e = makeError(RunLoopSocketCFSocketError);
            e.userInfo[fnd::kUnderlyingErrorKey] = cause.localizedDescription();
            *error = e;
        }
        return false;
    };

    fnd::Error cause;
    // An IPv4 listener that cannot be made fails the whole call.
    if (v4) {
        theSocket_ = net::ListeningSocket::make(AF_INET, &cause);
        if (!theSocket_) return fail(cause);
    }
    // A missing IPv6 listener is tolerated, so a system without IPv6 still listens on IPv4.
    if (v6) theSocket6_ = net::ListeningSocket::make(AF_INET6, &cause);  // may be missing: skipped

    // theSocket_ exists only when v4 was set, and theSocket6_ only when v6 was, so both
    // dereferences have a value.
    if (theSocket_ && !theSocket_->bind(*v4, &cause)) return fail(cause);
    if (theSocket6_) {
        // With port 0 the IPv4 bind picked the port, and IPv6 is bound to the same one so both
        // families share a number. If IPv4 got 52000, IPv6 binds 52000 too.
        if (port == 0 && theSocket_) {
            if (auto bound = theSocket_->localAddress()) v6->setPort(bound->port());
        }
        if (!theSocket6_->bind(*v6, &cause)) return fail(cause);
    }
    // Reached when, for example, the name resolved only to IPv6 and no IPv6 listener could be
    // made.
    if (!theSocket_ && !theSocket6_) return fail(fnd::Error::posix(EAFNOSUPPORT));

    // The listener and its accept callbacks live on the calling thread's loop, which also becomes
    // the home loop for deferred calls.
    fnd::RunLoop& loop = fnd::RunLoop::current();
    theRunLoop_ = &loop;
    homeLoop_ = &loop;
    std::weak_ptr<RunLoopSocket> weak = weak_from_this();
    if (theSocket_)
        theSocket_->schedule(loop, [weak](int fd, const net::SocketAddress&) {
            // A descriptor accepted after the socket was destroyed is closed so it does not leak.
            if (auto self = weak.lock()) self->doAcceptWithSocket(fd, false);
            else ::close(fd);
        });
    if (theSocket6_)
        theSocket6_->schedule(loop, [weak](int fd, const net::SocketAddress&) {
            if (auto self = weak.lock()) self->doAcceptWithSocket(fd, true);
            else ::close(fd);
        });
    // This flag makes a later close or closeWithError report the disconnect to the delegate.
    theFlags_ |= kDidPassConnectMethod;
    return true;
}

void RunLoopSocket::doAcceptWithSocket(int nativeHandle, bool) {
    // Holds this alive while the delegate runs, since the delegate may drop its own reference. The
    // new socket gets the same delegate.
    auto self = shared_from_this();
    auto newSocket = make(theDelegate_);
    // The stream pair exists before the delegate hears of the socket, so it can ask for the
    // peer's address; it is attached and opened below.
    newSocket->theReadStream_ = net::SocketStream::withNativeHandle(nativeHandle, true);
    newSocket->theWriteStream_ = newSocket->theReadStream_;
    if (theDelegate_) theDelegate_->onSocketDidAcceptNewSocket(*this, newSocket);
    // The delegate accepts by keeping a shared_ptr to the new socket. If the local one is the only
    // owner left, the socket is closed; its flag is not set yet, so no disconnect is reported.
    if (newSocket.use_count() == 1) {  // nobody kept it: refused
        newSocket->close();
        return;
    }
    // The delegate may pick another loop for the connection; without one the current loop is used.
    fnd::RunLoop* loop = theDelegate_ ? theDelegate_->onSocketWantsRunLoopForNewSocket(*this, *newSocket) : nullptr;
    if (!loop) loop = &fnd::RunLoop::current();
    // Only a socket whose streams attached and opened is marked connected. Otherwise close drops
    // it without a disconnect report.
    if (newSocket->attachStreams(*loop, nullptr) && newSocket->openStreams(nullptr))
        newSocket->theFlags_ |= kDidPassConnectMethod;
    else
        newSocket->close();
}

// ---- Connecting

bool RunLoopSocket::connectToHost(const std::string& host, std::uint16_t port, fnd::Error* error) {
    KV_ASSERT(theDelegate_, "Attempting to connect without a delegate. Set a delegate first.");
    KV_ASSERT(!theSocket_ && !theSocket6_ && !theReadStream_,
              "Attempting to connect while connected or accepting connections. Disconnect first.");
    // One stream object serves as both read and write stream. On failure close resets it, and
    // since the flag is not yet set no disconnect is reported.
    theReadStream_ = net::SocketStream::toHost(host, port);
    theWriteStream_ = theReadStream_;
    if (!attachStreams(fnd::RunLoop::current(), error) || !openStreams(error)) {
        close();
        return false;
    }
    theFlags_ |= kDidPassConnectMethod;
    return true;
}

bool RunLoopSocket::connectToAddress(const net::SocketAddress& address, fnd::Error* error) {
    KV_ASSERT(theDelegate_, "Attempting to connect without a delegate. Set a delegate first.");
    KV_ASSERT(!theSocket_ && !theSocket6_ && !theReadStream_,
              "Attempting to connect while connected or accepting connections. Disconnect first.");
    // An invalid address is rejected before any stream is made, with the general error.
    if (!address.isValid()) {
        if (error) *error = makeError(RunLoopSocketCFSocketError);
        return false;
    }
    theReadStream_ = net::SocketStream::toAddress(address);
    theWriteStream_ = theReadStream_;
    if (!attachStreams(fnd::RunLoop::current(), error) || !openStreams(error)) {
        close();
        return false;
    }
    theFlags_ |= kDidPassConnectMethod;
    return true;
}

// Always returns true. Only the read stream is given the client and scheduled, because the write
// stream is the same object. The weak capture keeps a destroyed socket from getting events.
bool RunLoopSocket::attachStreams(fnd::RunLoop& loop, fnd::Error*) {
    theRunLoop_ = &loop;
    homeLoop_ = &loop;
    std::weak_ptr<RunLoopSocket> weak = weak_from_this();
    theReadStream_->setClient([weak](StreamSide side, StreamEvent event) {
        if (auto self = weak.lock()) self->onStreamEvent(side, event);
    });
    theReadStream_->schedule(loop);
    return true;
}

bool RunLoopSocket::openStreams(fnd::Error* error) {
    // The delegate can veto the connection in onSocketWillConnect; that gives the canceled error.
    // An open that fails gives the stream's own error, or the general one if the stream reports
    // none.
    if (theDelegate_ && !theDelegate_->onSocketWillConnect(*this)) {
        if (error) *error = makeError(RunLoopSocketCanceledError);
        return false;
    }
    if (!theReadStream_ || !theReadStream_->open()) {
        if (error) {
            auto e = theReadStream_ ? errorFromStreamError(theReadStream_->error()) : std::nullopt;
            *error = e ? *e : makeError(RunLoopSocketCFSocketError);
        }
        return false;
    }
    return true;
}

void RunLoopSocket::onStreamEvent(StreamSide side, StreamEvent event) {
    // Keeps this alive through the handlers, which can lead the delegate to drop the socket.
    // OpenCompleted arrives per side, so the open is handled only when both directions are open.
    auto self = shared_from_this();
    switch (event) {
    case StreamEvent::OpenCompleted:
        if (theReadStream_ && theReadStream_->readStatus() == StreamStatus::Open &&
            theWriteStream_->writeStatus() == StreamStatus::Open)
            doStreamOpen();
        break;
    case StreamEvent::HasBytesAvailable: doBytesAvailable(); break;
    case StreamEvent::CanAcceptBytes: doSendBytes(); break;
    case StreamEvent::ErrorOccurred:
        closeWithError(errorFromStreamError(theReadStream_ ? theReadStream_->error() : net::StreamError{}));
        break;
    case StreamEvent::EndEncountered:
        // When the read side ends, the delegate can return false from onReadStreamEnded to keep
        // the socket open. Any other end closes it.
        if (side == StreamSide::Read && theDelegate_ && !theDelegate_->onReadStreamEnded(*this)) break;
        closeWithError(errorFromStreamError(theReadStream_ ? theReadStream_->error() : net::StreamError{}));
        break;
    }
}

void RunLoopSocket::doStreamOpen() {
    // Runs once per connection because of the flag. The local address's family is recorded for
    // isIPv4 and isIPv6; if it cannot be read, the socket closes with errno.
    if (theFlags_ & kDidCallConnectDelegate) return;
    if (auto local = net::SocketAddress::localOf(theReadStream_->nativeHandle())) {
        connectedFamily_ = local->family();
    } else {
        closeWithError(getErrnoError(errno));
        return;
    }
    theFlags_ |= kDidCallConnectDelegate;
    if (theDelegate_) {
        auto peer = connectedAddress();
        // The delegate gets an empty host and port 0 when the peer address is unknown. Any packets
        // still queued are then started.
        theDelegate_->onSocketDidConnectToHost(*this, peer ? peer->host() : std::string(), peer ? peer->port() : 0);
    }
    maybeDequeueRead();
    maybeDequeueWrite();
}

// ---- Reading

void RunLoopSocket::readDataWithTimeout(double timeout, long tag) {
    // Once disconnectAfterWriting has set the forbid flag, new reads are silently dropped; the
    // same holds for the other read and write calls below.
    if (theFlags_ & kForbidReadsWrites) return;
    // A read-all packet has an empty buffer, no terminator and maxLength -1, meaning no limit.
    theReadQueue_.push_back(std::make_unique<RunLoopReadPacket>(fnd::Data(), timeout, tag, true, std::nullopt, -1));
    scheduleDequeueRead();
}

void RunLoopSocket::readDataToData(const fnd::Data& data, double timeout, long tag) {
    readDataToData(data, timeout, -1, tag);
}

void RunLoopSocket::readDataToData(const fnd::Data& data, double timeout, int maxLength, long tag) {
    // An empty terminator is dropped. So is a maxLength below the terminator's length, since such
    // a read could never match: CR LF with maxLength 1 is never queued. maxLength -1 means no
    // limit.
    if (data.empty()) return;
    if (maxLength >= 0 && static_cast<size_t>(maxLength) < data.size()) return;
    if (theFlags_ & kForbidReadsWrites) return;
    theReadQueue_.push_back(std::make_unique<RunLoopReadPacket>(fnd::Data(), timeout, tag, false, data, maxLength));
    scheduleDequeueRead();
}

void RunLoopSocket::readDataToLength(unsigned length, double timeout, long tag) {
    if (length == 0) return;
    if (theFlags_ & kForbidReadsWrites) return;
    // The buffer is pre-sized to length and maxLength equals length. A zero length is dropped
    // above.
    theReadQueue_.push_back(std::make_unique<RunLoopReadPacket>(fnd::Data(length), timeout, tag, false,
                                                                std::nullopt, static_cast<int>(length)));
    scheduleDequeueRead();
}

// Starting a read is deferred, not direct, so a read queued inside a delegate callback begins
// after that callback returns.
void RunLoopSocket::scheduleDequeueRead() { perform("maybeDequeueRead", &RunLoopSocket::maybeDequeueRead); }

void RunLoopSocket::maybeDequeueRead() {
    // Only one read is current at a time. A negative timeout means no timer. The new read takes
    // whatever bytes are already waiting.
    if (theCurrentRead_ || theReadQueue_.empty() || !theReadStream_) return;
    theCurrentRead_ = std::move(theReadQueue_.front());
    theReadQueue_.pop_front();
    if (theCurrentRead_->timeout >= 0) {
        std::weak_ptr<RunLoopSocket> weak = weak_from_this();
        theReadTimer_ = fnd::Timer::scheduled(theCurrentRead_->timeout, false, [weak](fnd::Timer& t) {
            if (auto self = weak.lock()) self->doReadTimeout(t);
        });
    }
    doBytesAvailable();
}

namespace {

// The receive buffer of a thread's sockets. A fresh megabyte per event was, with the app's
// allocation settings, fresh memory from the system and its page faults on every read, which
// halved upload speed; one mapping per thread is reused by every socket on the thread's loop
// and kept out of the heap.
struct RunLoopSocketReadBuffer {
    // Mapped on first use. inUse marks it as lent to a doBytesAvailable call still on the stack.
    // The thread_local destructor unmaps it when the thread ends.
    std::uint8_t* bytes = nullptr;
    bool inUse = false;
    ~RunLoopSocketReadBuffer() {
        if (bytes) ::munmap(bytes, RunLoopSocket::kReadChunkSize);
    }
};
thread_local RunLoopSocketReadBuffer tRunLoopSocketReadBuffer;

}  // namespace

void RunLoopSocket::doBytesAvailable() {
    // If the mapping fails, every call falls back to a heap buffer of its own. A nested call also
    // gets its own heap buffer while the shared one is lent out.
    if (!theCurrentRead_ || !theReadStream_) return;
    auto self = shared_from_this();
    // The delegate sees a view of the buffer that is valid during its call only. A socket read
    // from inside a delegate's call (a loop run there) takes a buffer of its own.
    RunLoopSocketReadBuffer& shared = tRunLoopSocketReadBuffer;
    std::unique_ptr<std::uint8_t[]> own;
    std::uint8_t* buffer = nullptr;
    if (!shared.inUse && !shared.bytes) {
        void* p = ::mmap(nullptr, kReadChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) shared.bytes = static_cast<std::uint8_t*>(p);
    }
    if (!shared.inUse && shared.bytes) {
        buffer = shared.bytes;
        shared.inUse = true;
    } else {
        own.reset(new std::uint8_t[kReadChunkSize]);
        buffer = own.get();
    }
    // Gives the shared buffer back on every way out of this method, but only when this call
    // borrowed it (own is empty).
    struct Release {
        RunLoopSocketReadBuffer& shared;
        bool owns;
        ~Release() {
            if (owns) shared.inUse = false;
        }
    } release{shared, !own};
    // Read until a read comes back short: the socket is drained then, and the stream watches
    // for more (no count of waiting bytes is asked for before each read).
    while (theCurrentRead_ && theReadStream_) {
        // A read of zero or less ends the loop. Stream errors and end of stream arrive separately
        // as stream events.
        long n = theReadStream_->read(buffer, kReadChunkSize);
        if (n <= 0) break;
        // The tag is taken before the delegate runs, because the delegate may end the current
        // read; the loop then stops since theCurrentRead_ is empty.
        long tag = theCurrentRead_->tag;
        if (theDelegate_)
            theDelegate_->onSocketDidReadData(*this, std::span<const std::uint8_t>(buffer, static_cast<size_t>(n)), tag);
        // A full chunk may mean more is waiting, so the loop reads again; a short one means the
        // socket is drained.
        if (static_cast<size_t>(n) < kReadChunkSize) break;
    }
}

// Stops the timer and drops the packet but does not start the next queued read; that needs a later
// maybeDequeueRead.
void RunLoopSocket::endCurrentRead() {
    KV_ASSERT(theCurrentRead_, "RunLoopSocket: ending a read when none is current");
    if (theReadTimer_) theReadTimer_->invalidate();
    theReadTimer_.reset();
    theCurrentRead_.reset();
}

void RunLoopSocket::doReadTimeout(fnd::Timer& timer) {
    // A timer from an earlier packet is ignored. The read is ended before closing, so
    // closeWithError saves no partial bytes from it.
    if (!theReadTimer_ || &timer != theReadTimer_.get()) return;
    auto self = shared_from_this();
    if (theCurrentRead_) endCurrentRead();
    closeWithError(makeError(RunLoopSocketReadTimeoutError));
}

// ---- Writing

void RunLoopSocket::writeData(fnd::Data data, double timeout, long tag) {
    // An empty write is dropped and never reports a tag.
    if (data.empty()) return;
    if (theFlags_ & kForbidReadsWrites) return;
    theWriteQueue_.push_back(std::make_unique<RunLoopWritePacket>(std::move(data), timeout, tag));
    scheduleDequeueWrite();
}

void RunLoopSocket::writeFile(std::shared_ptr<const RunLoopFileBody> body, std::uint64_t offset,
                              std::uint64_t length, double timeout, long tag) {
    // A null body or zero length is dropped. The shared body keeps the file open while the packet
    // waits.
    if (!body || length == 0) return;
    if (theFlags_ & kForbidReadsWrites) return;
    theWriteQueue_.push_back(std::make_unique<RunLoopWritePacket>(std::move(body), offset, length, timeout, tag));
    scheduleDequeueWrite();
}

// Deferred like reads, so a write queued inside a delegate callback starts after it returns.
void RunLoopSocket::scheduleDequeueWrite() { perform("maybeDequeueWrite", &RunLoopSocket::maybeDequeueWrite); }

void RunLoopSocket::maybeDequeueWrite() {
    // One write is current at a time. A negative timeout means no timer.
    if (theCurrentWrite_ || theWriteQueue_.empty() || !theWriteStream_) return;
    theCurrentWrite_ = std::move(theWriteQueue_.front());
    theWriteQueue_.pop_front();
    if (theCurrentWrite_->timeout >= 0) {
        std::weak_ptr<RunLoopSocket> weak = weak_from_this();
        theWriteTimer_ = fnd::Timer::scheduled(theCurrentWrite_->timeout, false, [weak](fnd::Timer& t) {
            if (auto self = weak.lock()) self->doWriteTimeout(t);
        });
    }
    doSendBytes();
}

// Sends one step of a file write. buffer holds bytes read from the file but not yet sent, and
// bytesDone counts how many of them went out. It returns false on a stream error, with err left
// alone, or on a file error, with err set.
bool RunLoopSocket::sendFileBytes(RunLoopWritePacket& w, int* err) {
    // Bytes read earlier go first.
    if (static_cast<size_t>(w.bytesDone) < w.buffer.size()) {
        // Bytes read earlier always go before more of the file is read; a partial write leaves the
        // rest for the next call.
        long n = theWriteStream_->write(w.buffer.data() + w.bytesDone, w.buffer.size() - static_cast<size_t>(w.bytesDone));
        if (n < 0) return false;
        w.bytesDone += static_cast<int>(n);
        return true;
    }
    const std::uint64_t remaining = w.fileLength - w.fileDone;
    if (!w.fileByReading) {
        int fileError = 0;
        // Sends at most kFilePieceSize straight from the file at the current offset. Bytes it
        // managed to send are counted even when an error came back with them.
        long n = theWriteStream_->sendFile(w.file->fileHandle(), w.fileOffset + w.fileDone,
                                           static_cast<size_t>(std::min<std::uint64_t>(remaining, kFilePieceSize)),
                                           &fileError);
        if (n < 0) return false;
        w.fileDone += static_cast<std::uint64_t>(n);
        if (fileError == EINVAL) {
            // From here on this packet reads the file with pread instead, and the step is retried
            // at once.
            w.fileByReading = true;  // a file that cannot be sent straight: read it instead
            return sendFileBytes(w, err);
        }
        if (fileError != 0) {
            *err = fileError;
            return false;
        }
        return true;
    }
    // Reads up to kFileReadSize into the buffer, and the next call sends it. fileDone counts bytes
    // read, not bytes sent.
    w.buffer.resize(static_cast<size_t>(std::min<std::uint64_t>(remaining, kFileReadSize)));
    w.bytesDone = 0;
    ssize_t got;
    do {
        got = ::pread(w.file->fileHandle(), w.buffer.data(), w.buffer.size(), static_cast<off_t>(w.fileOffset + w.fileDone));
    } while (got < 0 && errno == EINTR);
    // A read of 0 means the file is shorter than the length asked for, which is reported as
    // ENODATA. With fileLength 1000 and a 600-byte file, the second pread returns 0.
    if (got <= 0) {
        w.buffer.clear();
        *err = got < 0 ? errno : ENODATA;
        return false;
    }
    w.buffer.resize(static_cast<size_t>(got));
    w.fileDone += static_cast<std::uint64_t>(got);
    return true;
}

void RunLoopSocket::doSendBytes() {
    if (!theCurrentWrite_ || !theWriteStream_) return;
    // Writes while the stream accepts bytes. n is the change in fileDone plus bytesDone for files,
    // or the bytes written from memory in pieces of at most kWritePieceSize. The loop stops on
    // completion, on error, or when a step made no progress.
    auto self = shared_from_this();
    bool error = false;
    int fileError = 0;
    bool done = false;
    RunLoopWritePacket& w = *theCurrentWrite_;
    while (theWriteStream_->canAcceptBytes()) {
        long n = 0;
        if (w.file) {
            std::uint64_t before = w.fileDone + static_cast<std::uint64_t>(w.bytesDone);
            error = !sendFileBytes(w, &fileError);
            n = static_cast<long>(w.fileDone + static_cast<std::uint64_t>(w.bytesDone) - before);
        } else {
            size_t remaining = w.buffer.size() - static_cast<size_t>(w.bytesDone);
            size_t piece = std::min(remaining, kWritePieceSize);
            n = theWriteStream_->write(w.buffer.data() + w.bytesDone, piece);
            if (n < 0) {
                n = 0;
                error = true;
            }
            w.bytesDone += static_cast<int>(n);
        }
        done = !error && w.isDone();
        if (done || error || n == 0) break;
    }
    // The delegate hears of the finished write before the packet ends. If the delegate closed the
    // socket there, theCurrentWrite_ is already gone and nothing more is done.
    if (done) {
        long tag = w.tag;
        if (theDelegate_) theDelegate_->onSocketDidWriteDataWithTag(*this, tag);
        // The delegate may have closed the socket in there.
        if (theCurrentWrite_) {
            endCurrentWrite();
            if (!error) scheduleDequeueWrite();
        }
    }
    // A file error is reported as that POSIX error, and a stream error through its mapping or the
    // general error. Both are skipped if the delegate already closed the stream.
    if (error && fileError && theWriteStream_)
        closeWithError(getErrnoError(fileError));
    else if (error && theWriteStream_)
        closeWithError(errorFromStreamError(theWriteStream_->error()).value_or(makeError(RunLoopSocketCFSocketError)));
}

void RunLoopSocket::endCurrentWrite() {
    KV_ASSERT(theCurrentWrite_, "RunLoopSocket: ending a write when none is current");
    if (theWriteTimer_) theWriteTimer_->invalidate();
    theWriteTimer_.reset();
    theCurrentWrite_.reset();
    // After disconnectAfterWriting, the last write to finish schedules the disconnect.
    if ((theFlags_ & kDisconnectSoon) && theWriteQueue_.empty())
        perform("disconnect", &RunLoopSocket::disconnect);
}

void RunLoopSocket::doWriteTimeout(fnd::Timer& timer) {
    // A stale timer is ignored. Ending the write first may schedule a disconnect, but
    // closeWithError's close cancels it again.
    if (!theWriteTimer_ || &timer != theWriteTimer_.get()) return;
    auto self = shared_from_this();
    if (theCurrentWrite_) endCurrentWrite();
    closeWithError(makeError(RunLoopSocketWriteTimeoutError));
}

// ---- Closing

void RunLoopSocket::disconnect() { close(); }

void RunLoopSocket::disconnectAfterWriting() {
    // New reads and writes are refused from now on, but writes already queued still go out.
    theFlags_ |= kForbidReadsWrites | kDisconnectSoon;
    // Nothing left to write: no write will end to take the flag up.
    if (!theCurrentWrite_ && theWriteQueue_.empty()) perform("disconnect", &RunLoopSocket::disconnect);
}

std::optional<fnd::Data> RunLoopSocket::unreadData() {
    // Works only while kClosingWithError is set. close clears both that flag and the buffer, so in
    // effect only inside onSocketWillDisconnectWithError. Bytes still waiting in the stream are
    // appended in 256-byte steps.
    if (!(theFlags_ & kClosingWithError)) return std::nullopt;
    if (!partialReadBuffer_) partialReadBuffer_ = fnd::Data();
    if (theReadStream_) {
        fnd::Data& b = *partialReadBuffer_;
        while (theReadStream_->hasBytesAvailable()) {
            size_t old = b.size();
            b.resize(old + 256);
            long n = theReadStream_->read(b.data() + old, 256);
            b.resize(old + static_cast<size_t>(std::max(0L, n)));
            if (n <= 0) break;
        }
    }
    return partialReadBuffer_;
}

void RunLoopSocket::emptyQueues() {
    theReadQueue_.clear();
    theWriteQueue_.clear();
}

void RunLoopSocket::closeWithError(std::optional<fnd::Error> error) {
    // Partial bytes of the current read are put in front of any saved ones. The queues are emptied
    // before the delegate hears, so it sees no pending packets. A socket that never passed connect
    // or accept gets no delegate call.
    auto self = shared_from_this();
    theFlags_ |= kClosingWithError;
    if (theFlags_ & kDidPassConnectMethod) {
        if (theCurrentRead_ && theCurrentRead_->bytesDone > 0) {
            if (!partialReadBuffer_) partialReadBuffer_ = fnd::Data();
            const auto& b = theCurrentRead_->buffer;
            partialReadBuffer_->insert(partialReadBuffer_->begin(), b.begin(), b.begin() + theCurrentRead_->bytesDone);
        }
        emptyQueues();
        if (theDelegate_) theDelegate_->onSocketWillDisconnectWithError(*this, error);
    }
    close();
}

// Ends the current read and write without telling the delegate, empties the queues, and cancels
// the deferred dequeue and disconnect calls. It then detaches the stream client before closing, so
// closing raises no events. Flags reset to 0 at the end, so a second close reports nothing.
void RunLoopSocket::close() {
    if (theCurrentRead_) endCurrentRead();
    // endCurrentWrite is not used here, since with kDisconnectSoon it would schedule yet another
    // disconnect.
    if (theCurrentWrite_) {
        if (theWriteTimer_) theWriteTimer_->invalidate();
        theWriteTimer_.reset();
        theCurrentWrite_.reset();
    }
    emptyQueues();
    if (homeLoop_) {
        homeLoop_->cancelPerformRequests(this, "maybeDequeueRead");
        homeLoop_->cancelPerformRequests(this, "maybeDequeueWrite");
        homeLoop_->cancelPerformRequests(this, "disconnect");
    }
    partialReadBuffer_.reset();
    if (theReadStream_) {
        theReadStream_->setClient({});
        theReadStream_->unschedule();
        theReadStream_->close();
    }
    theReadStream_.reset();
    theWriteStream_.reset();
    if (theSocket_) theSocket_->invalidate();
    if (theSocket6_) theSocket6_->invalidate();
    theSocket_.reset();
    theSocket6_.reset();
    theRunLoop_ = nullptr;
    connectedFamily_ = 0;
    if (theFlags_ & kDidPassConnectMethod) {
        std::weak_ptr<RunLoopSocket> weak = weak_from_this();
        // Expired inside the destructor, so a socket being destroyed posts no
        // onSocketDidDisconnect; otherwise the report comes on a later loop turn.
        if (!weak.expired()) {
            homeLoop().performAfterDelay(this, "onSocketDidDisconnect", 0, [weak] {
                auto self = weak.lock();
                if (self && self->theDelegate_) self->theDelegate_->onSocketDidDisconnect(*self);
            });
        }
    }
    theFlags_ = 0;
}

// ---- Queries

bool RunLoopSocket::isConnected() const {
    // False until doStreamOpen has run. A stream in error status still counts as connected until
    // close drops it.
    if (!theReadStream_ || !(theFlags_ & kDidCallConnectDelegate)) return false;
    StreamStatus r = theReadStream_->readStatus();
    StreamStatus w = theWriteStream_->writeStatus();
    bool readOk = r == StreamStatus::Open || r == StreamStatus::Reading || r == StreamStatus::Error;
    bool writeOk = w == StreamStatus::Open || w == StreamStatus::Writing || w == StreamStatus::Error;
    return readOk && writeOk;
}

std::optional<net::SocketAddress> RunLoopSocket::localAddress() const {
    // A connected stream's address comes first, then the IPv4 listener's, then the IPv6
    // listener's.
    if (theReadStream_) return net::SocketAddress::localOf(theReadStream_->nativeHandle());
    if (theSocket_) return theSocket_->localAddress();
    if (theSocket6_) return theSocket6_->localAddress();
    return std::nullopt;
}

std::optional<net::SocketAddress> RunLoopSocket::connectedAddress() const {
    if (theReadStream_) return net::SocketAddress::peerOf(theReadStream_->nativeHandle());
    return std::nullopt;
}

bool RunLoopSocket::isIPv4() const {
    // When connected, the answer is the family recorded at open. When listening, it is whether
    // that family's listener exists, so a listener can be both IPv4 and IPv6.
    if (theReadStream_) return connectedFamily_ == AF_INET;
    return theSocket_ != nullptr;
}

bool RunLoopSocket::isIPv6() const {
    if (theReadStream_) return connectedFamily_ == AF_INET6;
    return theSocket6_ != nullptr;
}

std::optional<std::string> RunLoopSocket::localHost() const {
    auto a = localAddress();
    return a ? std::optional<std::string>(a->host()) : std::nullopt;
}

std::optional<std::uint16_t> RunLoopSocket::localPort() const {
    auto a = localAddress();
    return a ? std::optional<std::uint16_t>(a->port()) : std::nullopt;
}

std::optional<std::string> RunLoopSocket::connectedHost() const {
    auto a = connectedAddress();
    return a ? std::optional<std::string>(a->host()) : std::nullopt;
}

std::optional<std::uint16_t> RunLoopSocket::connectedPort() const {
    auto a = connectedAddress();
    return a ? std::optional<std::uint16_t>(a->port()) : std::nullopt;
}

double RunLoopSocket::progressOfReadReturningTag(long* tag, unsigned* done, unsigned* total) const {
    // NaN when no read is current. Read-all and terminator reads have no known total, so total is
    // 0 and 1.0 is returned. For a sized read of 100 bytes with 25 done the result is 0.25.
    if (!theCurrentRead_) return std::numeric_limits<double>::quiet_NaN();
    const RunLoopReadPacket& r = *theCurrentRead_;
    if (tag) *tag = r.tag;
    if (done) *done = static_cast<unsigned>(r.bytesDone);
    if (r.readAllAvailableData || r.term) {
        if (total) *total = 0;
        return 1.0;
    }
    if (total) *total = static_cast<unsigned>(r.buffer.size());
    return r.buffer.empty() ? 1.0 : static_cast<double>(r.bytesDone) / static_cast<double>(r.buffer.size());
}

double RunLoopSocket::progressOfWriteReturningTag(long* tag, unsigned* done, unsigned* total) const {
    if (!theCurrentWrite_) return std::numeric_limits<double>::quiet_NaN();
    const RunLoopWritePacket& w = *theCurrentWrite_;
    if (tag) *tag = w.tag;
    if (w.file) {
        // Bytes sent are those read minus those still waiting in the buffer: fileDone 65536,
        // buffer 65536 and bytesDone 16384 give 16384. fileLength is never 0, because writeFile
        // drops zero lengths.
        std::uint64_t sent = w.fileDone - (w.buffer.size() - static_cast<size_t>(w.bytesDone));
        if (done) *done = static_cast<unsigned>(sent);
        if (total) *total = static_cast<unsigned>(w.fileLength);
        return static_cast<double>(sent) / static_cast<double>(w.fileLength);
    }
    if (done) *done = static_cast<unsigned>(w.bytesDone);
    if (total) *total = static_cast<unsigned>(w.buffer.size());
    return w.buffer.empty() ? 1.0 : static_cast<double>(w.bytesDone) / static_cast<double>(w.buffer.size());
}

std::string RunLoopSocket::description() const {
    // A connected socket shows one host and port per side. A listener shows its local side only,
    // joining both families' hosts with the IPv4 port, and its remote side reads "nowhere".
    auto place = [&](bool local) -> std::string {
        if (theReadStream_) {
            auto a = local ? localAddress() : connectedAddress();
            return a ? fnd::format("%s %u", a->host().c_str(), a->port()) : std::string("nowhere");
        }
        if (!local) return "nowhere";
        auto a4 = theSocket_ ? theSocket_->localAddress() : std::nullopt;
        auto a6 = theSocket6_ ? theSocket6_->localAddress() : std::nullopt;
        if (a4 && a6) return fnd::format("%s/%s %u", a4->host().c_str(), a6->host().c_str(), a4->port());
        if (a4) return fnd::format("%s %u", a4->host().c_str(), a4->port());
        if (a6) return fnd::format("%s %u", a6->host().c_str(), a6->port());
        return "nowhere";
    };
    std::string s = fnd::format("<RunLoopSocket %p", static_cast<const void*>(this));
    s += fnd::format(" local %s remote %s ", place(true).c_str(), place(false).c_str());
    s += fnd::format("has queued %d reads %d writes, ", static_cast<int>(theReadQueue_.size()),
                     static_cast<int>(theWriteQueue_.size()));
    if (theCurrentRead_) {
        unsigned done = 0, total = 0;
        double p = progressOfReadReturningTag(nullptr, &done, &total);
        s += fnd::format("currently read %u bytes (%d%% done), ", done, static_cast<int>(p * 100));
    } else {
        s += "no current read, ";
    }
    if (theCurrentWrite_) {
        unsigned done = 0, total = 0;
        double p = progressOfWriteReturningTag(nullptr, &done, &total);
        s += fnd::format("currently written %u (%d%%), ", done, static_cast<int>(p * 100));
    } else {
        s += "no current write, ";
    }
    const char* rs = net::streamStatusWord(theReadStream_ ? theReadStream_->readStatus() : StreamStatus::NotOpen);
    const char* ws = net::streamStatusWord(theWriteStream_ ? theWriteStream_->writeStatus() : StreamStatus::NotOpen);
    s += fnd::format("read stream %p %s, write stream %p %s", static_cast<const void*>(theReadStream_.get()), rs,
                     static_cast<const void*>(theWriteStream_.get()), ws);
    if (theFlags_ & kDisconnectSoon) s += ", will disconnect soon";
    if (!isConnected()) s += ", not connected";
    s += ">";
    return s;
}

}  // namespace korvane
