#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "fnd/Error.h"
#include "fnd/RunLoop.h"
#include "net/Address.h"

namespace net {

// A TCP socket that accepts connections on a run loop (the stand-in for an accept-callback
// platform socket). Made, bound (which starts listening), then scheduled on a loop; every
// accepted connection goes to the callback as a non-blocking native handle that the callback
// then owns.
class ListeningSocket {
public:
    using AcceptCallback = std::function<void(int nativeHandle, const SocketAddress& peer)>;

    // A stream socket of the family with address reuse on; IPv6 sockets are IPv6-only, so an
    // IPv4 and an IPv6 socket can share one port. nullptr (and a POSIX error) on failure.
    static std::unique_ptr<ListeningSocket> make(int family, fnd::Error* error = nullptr);
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    // Binds and listens. The address family must match the socket's.
    bool bind(const SocketAddress& address, fnd::Error* error = nullptr, int backlog = 128);
    // Starts accepting on the loop; the callback runs on that loop's thread. At the process's
    // open-file limit it stops watching the socket (the waiting connections stay queued in the
    // system) and tries again every kRetryInterval of the loop's clock until a descriptor frees.
    void schedule(fnd::RunLoop& loop, AcceptCallback callback);
    void unschedule();
    // Unschedules and closes the socket.
    void invalidate();

    bool isValid() const { return fd_ >= 0; }
    // Whether accepting waits for a descriptor to free (the process is at its open-file limit).
    bool isPaused() const { return paused_; }
    // How often a paused socket tries again.
    static constexpr double kRetryInterval = 0.2;
    int family() const { return family_; }
    int nativeHandle() const { return fd_; }
    std::optional<SocketAddress> localAddress() const { return SocketAddress::localOf(fd_); }

private:
    ListeningSocket(int fd, int family) : fd_(fd), family_(family) {}
    void acceptAll();
    void pause(int err);
    void resume();

    int fd_ = -1;
    int family_ = 0;
    fnd::RunLoop* loop_ = nullptr;
    fnd::RunLoop::SourceId source_ = 0;
    std::shared_ptr<AcceptCallback> callback_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once destroyed
    bool paused_ = false;
    bool shortageReported_ = false;  // one log line per shortage, not one per try
};

}  // namespace net
