/*
 * Wraps a non-blocking TCP listening descriptor whose accepts are driven by a run loop's fd
 * source. Use is make, bind, then schedule; schedule does nothing once the descriptor is closed.
 * acceptAll drains the queue each time the socket is readable; at a descriptor shortage, pause
 * stops the read watch and a delayed "resumeAccepting" request turns it back on. The shared alive_
 * flag lets delayed requests and a running accept loop notice that the object is gone.
 */
#include "net/ListeningSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fnd/Log.h"

namespace net {

std::unique_ptr<ListeningSocket> ListeningSocket::make(int family, fnd::Error* error) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        if (error) *error = fnd::Error::posix(errno);
        return nullptr;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Without this Linux lets the IPv6 socket take IPv4 too, and the IPv4 bind of the same
    // port then fails.
    if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    return std::unique_ptr<ListeningSocket>(new ListeningSocket(fd, family));
}

// alive_ is cleared first so a still-queued resumeAccepting request, or an acceptAll further up
// the stack, stops touching this object.
ListeningSocket::~ListeningSocket() {
    *alive_ = false;
    invalidate();
}

bool ListeningSocket::bind(const SocketAddress& address, fnd::Error* error, int backlog) {
    // A family mismatch is refused up front with EINVAL instead of being left to bind.
    if (fd_ < 0 || address.family() != family_) {
        if (error) *error = fnd::Error::posix(EINVAL);
        return false;
    }
    // listen runs only after bind succeeded; errno then comes from whichever call failed.
    if (::bind(fd_, address.sockaddrPtr(), address.length()) != 0 || ::listen(fd_, backlog) != 0) {
        if (error) *error = fnd::Error::posix(errno);
        return false;
    }
    return true;
}

void ListeningSocket::schedule(fnd::RunLoop& loop, AcceptCallback callback) {
    // Rescheduling drops the previous source and callback first, so the socket never has two
    // sources.
    unschedule();
    if (fd_ < 0) return;
    loop_ = &loop;
    callback_ = std::make_shared<AcceptCallback>(std::move(callback));
    // Only readability is watched; the handler ignores the reported flags and acceptAll reads its
    // state from the members.
    source_ = loop.addFdSource(fd_, true, false, [this](int, bool, bool, bool) { acceptAll(); });
}

void ListeningSocket::unschedule() {
    if (loop_) {
        loop_->removeFdSource(source_);
        // A pending retry is cancelled with the source, so it cannot resume the socket on a loop
        // it has left.
        loop_->cancelPerformRequests(this, "resumeAccepting");
    }
    paused_ = false;
    loop_ = nullptr;
    source_ = 0;
    callback_.reset();
}

void ListeningSocket::invalidate() {
    unschedule();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ListeningSocket::acceptAll() {
    // The callback may invalidate this socket; keep what the loop needs on the stack.
    std::shared_ptr<AcceptCallback> callback = callback_;
    std::shared_ptr<bool> alive = alive_;
    // Ends when the socket is destroyed, closed, or given a new callback during the last call,
    // detected by comparing against the callback pointer taken on entry; *alive is tested first.
    while (*alive && fd_ >= 0 && callback == callback_ && callback) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call, or a connection the peer dropped before it was taken, just
            // moves on to the next one.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays readable: watching on would spin. Wait for a descriptor.
                pause(errno);
                return;
            }
            // EAGAIN means the queue is empty; clearing the flag lets the next shortage log again.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                shortageReported_ = false;  // every waiting connection taken: the shortage is over
            else
                fnd::logLine(fnd::format("ListeningSocket: accept failed: %s", std::strerror(errno)));
            return;
        }
        // A peer address that cannot be parsed is passed as an empty address; the connection is
        // still handed over.
        auto address = SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&peer), len);
        (*callback)(fd, address.value_or(SocketAddress()));
    }
}

void ListeningSocket::pause(int err) {
    // Without a loop there is nowhere to schedule a retry.
    if (!loop_) return;
    if (!shortageReported_)
        fnd::logLine(fnd::format("ListeningSocket: cannot accept (%s); waiting for a free descriptor",
                                 std::strerror(err)));
    shortageReported_ = true;
    paused_ = true;
    loop_->updateFdSource(source_, false, false);
    std::shared_ptr<bool> alive = alive_;
    // alive is captured by value so a retry after destruction does nothing; at kRetryInterval 0.2,
    // a shortage lasting one second means about five tries.
    loop_->performAfterDelay(this, "resumeAccepting", kRetryInterval, [this, alive] {
        if (*alive) resume();
    });
}

void ListeningSocket::resume() {
    // Stray retries are ignored: only a paused, scheduled, open socket resumes, and it drains at
    // once instead of waiting for the next readiness report.
    if (!paused_ || !loop_ || fd_ < 0) return;
    paused_ = false;
    loop_->updateFdSource(source_, true, false);
    acceptAll();
}

}  // namespace net
