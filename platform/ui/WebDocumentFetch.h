#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fnd/Error.h"
#include "fnd/URLConnection.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"

namespace fnd {
class Timer;
}  // namespace fnd

namespace ui {

// A page's document fetched by the program itself, for a web view that must not let a server
// send its engine more than a bound: the body is cut at maxBytes and the whole fetch at its
// time-out, so nothing past either reaches the page's process. Redirects are followed one at a
// time, each only once the owner let it through (as the engine asks before it follows one).
// Cookies are neither sent nor kept. Main thread only; every report comes on a run-loop turn of
// the fetch's own, and none after cancel().
class WebDocumentFetch final : public fnd::URLConnectionDelegate,
                               public std::enable_shared_from_this<WebDocumentFetch> {
public:
    struct Handlers {
        // A redirect to `next`: answer with follow(next) or cancel().
        std::function<void(const fnd::URLRequest& next)> redirect;
        // The document whole, with the response of its last hop.
        std::function<void(std::string body, std::shared_ptr<const fnd::URLResponse> response)> done;
        // Past the bytes (kURLErrorDataLengthExceedsMaximum), the time-out, or the network's failure.
        std::function<void(const fnd::Error& error)> failed;
    };

    // userAgent: sent when the request sets none. seconds: for the whole fetch, counted from
    // now, redirects included. Nothing is asked of the server until begin().
    static std::shared_ptr<WebDocumentFetch> make(const fnd::URLRequest& request, std::uint64_t maxBytes,
                                                  double seconds, const std::string& userAgent, Handlers handlers);
    ~WebDocumentFetch() override;

    void begin();
    void follow(const fnd::URLRequest& next);
    void cancel();
    // What the program has taken in of the page's answers so far.
    std::uint64_t bytesReceived() const { return received_; }

    // The highest number of redirects followed, as the engine's own.
    static constexpr int kMaximumRedirects = 20;

    std::optional<fnd::URLRequest> willSendRequest(fnd::URLConnection& connection, const fnd::URLRequest& request,
                                                   const fnd::URLResponse* redirectResponse) override;
    void didReceiveResponse(fnd::URLConnection& connection,
                            const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;
    void didFinishLoading(fnd::URLConnection& connection) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;

private:
    struct Private {};

public:
    WebDocumentFetch(Private, fnd::URLRequest request, std::uint64_t maxBytes, std::string userAgent,
                     Handlers handlers);

private:
    void hop(fnd::URLRequest request);
    void end();
    void fail(const fnd::Error& error);

    fnd::URLRequest first_;
    std::uint64_t maxBytes_;
    std::string userAgent_;
    Handlers handlers_;
    std::shared_ptr<fnd::URLConnection> connection_;
    std::shared_ptr<fnd::Timer> timer_;
    std::optional<fnd::URLRequest> redirect_;  // the hop under way answered with a redirect here
    std::shared_ptr<const fnd::URLResponse> response_;
    std::string body_;
    std::uint64_t received_ = 0;
    int redirects_ = 0;
    bool begun_ = false;
    bool ended_ = false;
};

}  // namespace ui
