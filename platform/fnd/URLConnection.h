#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fnd/Error.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"
#include "fnd/Value.h"

namespace fnd {

class RunLoop;
class Timer;
class URLConnection;

// The server-trust "protection space" a TLS connection is verified in.
struct URLProtectionSpace {
    std::string host;
    int port = 0;
    std::string protocol;  // "https"
    std::string authenticationMethod = "NSURLAuthenticationMethodServerTrust";
};

// Receives a connection's events, all on the thread of the run loop the connection is scheduled
// in, in this order:
//   willSendRequest (no redirect response) -> [willSendRequest (redirect response)]...
//   -> didSendBodyData... -> didReceiveResponse -> didReceiveData... ->
//   didFinishLoading | didFailWithError
// Every operation is optional; the defaults do what "the delegate does not answer" means.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate();

    // Before the first request goes out (redirectResponse null) and before each redirect is
    // followed (the proposed request: method and body adjusted for 301/302/303, credentials
    // dropped when the origin changes). Return the request to send, or nullopt: before the
    // first request that stops the load quietly; at a redirect the redirect response itself is
    // then delivered as the response, with its body.
    virtual std::optional<URLRequest> willSendRequest(URLConnection& connection, const URLRequest& request,
                                                      const URLResponse* redirectResponse);
    virtual void didReceiveResponse(URLConnection& connection, const std::shared_ptr<const URLResponse>& response);
    virtual void didReceiveData(URLConnection& connection, const Data& data);
    virtual void didSendBodyData(URLConnection& connection, std::int64_t bytesWritten,
                                 std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);
    virtual void didFinishLoading(URLConnection& connection);
    virtual void didFailWithError(URLConnection& connection, const Error& error);

    // Asked when a server's certificate fails verification. A delegate that answers true wants
    // to accept the certificate anyway; this layer refuses that (the answer is logged) and the
    // load fails with the untrusted-certificate error all the same.
    virtual bool canAuthenticateAgainstProtectionSpace(URLConnection& connection,
                                                       const URLProtectionSpace& space);
};

// An asynchronous load of one request over libcurl, driven by the run loop of one thread.
//
// The connection keeps itself alive while it loads; the delegate is held weakly (a delegate that
// dies mid-load ends it quietly). cancel() from any thread: once it returns no further callback
// starts (one already running on the loop's thread finishes).
class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    // With startImmediately the connection is scheduled in the current thread's run loop and
    // started; otherwise call scheduleInRunLoop (optional) and start.
    static std::shared_ptr<URLConnection> make(URLRequest request,
                                               std::weak_ptr<URLConnectionDelegate> delegate,
                                               bool startImmediately = true);
    // True for http and https URLs, and for file URLs the request allows.
    static bool canHandleRequest(const URLRequest& request);

    // Before start: the loop (of any thread) whose thread runs the load and the callbacks.
    void scheduleInRunLoop(RunLoop& loop);
    // Any thread; the load begins on a later turn of the scheduled loop. Only the first call counts.
    void start();
    void cancel();

    const URLRequest& originalRequest() const { return original_; }
    // The request being loaded (after the delegate's substitutions and redirects).
    URLRequest currentRequest() const;

    // Loads on a private thread and blocks the caller until done. The body (also of an HTTP
    // error status) and the response on success; nullopt and the error on failure.
    static std::optional<Data> sendSynchronousRequest(const URLRequest& request,
                                                      std::shared_ptr<const URLResponse>* response,
                                                      Error* error);

    // The User-Agent sent when a request sets none.
    static void setDefaultUserAgent(std::string userAgent);

    // For a program's start: loads started from now on wait, scheduled as they are and silent,
    // until releaseHeldLoads, so that nothing loads the network engine (libcurl and the libraries
    // under it) on the way to the first frame. Synchronous loads are never held. Any thread.
    static void holdLoads();
    static void releaseHeldLoads();

    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    struct Transfer;  // one request/response exchange (internal)
    struct Engine;    // the libcurl multi handle of one thread (internal)

private:
    struct Private {};

public:
    URLConnection(Private, URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate);

private:
    friend struct Engine;
    friend struct Transfer;

    // All of these run on the loop's thread.
    void begin();
    void startTransfer(URLRequest request, bool isRedirect);
    void dispatch();
    void handleRedirectPoint();
    void handleDone(int curlCode);
    void fail(const Error& error);
    void finishLoading();
    void teardown();
    void armIdleTimer(double seconds);
    void idleTimerFired();
    // Calls the delegate unless cancelled or ended; false when the load should not go on.
    template <class F>
    bool callDelegate(F&& f);
    // Ends the load, then tells the delegate (unless cancelled).
    template <class F>
    void endWith(F&& f);

    const URLRequest original_;
    std::weak_ptr<URLConnectionDelegate> delegate_;
    const bool hadDelegate_;
    std::atomic<RunLoop*> loop_{nullptr};
    std::atomic<bool> started_{false};
    std::atomic<bool> cancelled_{false};
    bool holdable_ = true;      // set before start
    bool ended_ = false;        // finished, failed or torn down (loop thread)
    bool dispatching_ = false;  // a dispatch of this connection is on the stack (loop thread)
    int redirects_ = 0;
    double timeout_ = URLRequest::kDefaultTimeoutInterval;
    double lastActivity_ = 0;   // shared-clock time of the last progress
    std::shared_ptr<Timer> idleTimer_;
    mutable std::mutex requestMutex_;
    URLRequest current_;
    std::unique_ptr<Transfer> transfer_;
    Engine* engine_ = nullptr;
};

}  // namespace fnd
