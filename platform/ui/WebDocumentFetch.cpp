/*
 * Fetches one document under a byte bound and a single time-out, one connection per hop. make arms
 * the timer for the whole fetch, and begin opens the first hop. Each hop gets only the bytes still
 * left under the bound. A redirect stops its hop and goes to the owner, whose follow opens the
 * next one. end sets ended_ and drops the connection and timer; after that every report is
 * ignored, and fail or didFinishLoading calls its handler once.
 */
#include "ui/WebDocumentFetch.h"

#include <utility>

#include "fnd/RunLoop.h"
#include "fnd/URLError.h"

namespace ui {

std::shared_ptr<WebDocumentFetch> WebDocumentFetch::make(const fnd::URLRequest& request, std::uint64_t maxBytes,
                                                         double seconds, const std::string& userAgent,
                                                         Handlers handlers) {
    auto fetch = std::make_shared<WebDocumentFetch>(Private{}, request, maxBytes, userAgent, std::move(handlers));
    std::weak_ptr<WebDocumentFetch> weak = fetch;
    const fnd::URL asked = request.url();
    // The timer holds the fetch only weakly, so it never keeps it alive; it counts from make, not
    // from begin, and spans every redirect.
    fetch->timer_ = fnd::Timer::scheduled(seconds, false, [weak, asked](fnd::Timer&) {
        if (auto f = weak.lock()) f->fail(fnd::makeURLError(fnd::URLErrorCode::TimedOut, &asked));
    });
    return fetch;
}

WebDocumentFetch::WebDocumentFetch(Private, fnd::URLRequest request, std::uint64_t maxBytes, std::string userAgent,
                                   Handlers handlers)
    : first_(std::move(request)), maxBytes_(maxBytes), userAgent_(std::move(userAgent)), handlers_(std::move(handlers)) {}

void WebDocumentFetch::begin() {
    // A second begin, or one after cancel or a failure, does nothing.
    if (ended_ || begun_) return;
    begun_ = true;
    hop(first_);
}

WebDocumentFetch::~WebDocumentFetch() { cancel(); }

void WebDocumentFetch::hop(fnd::URLRequest request) {
    // Only the last hop's state is dropped: received_ stays, so the bound covers all hops
    // together.
    redirect_.reset();
    response_.reset();
    body_.clear();
    // The page's engine keeps cookies of its own, for the page's life only: none go into the
    // program's jar.
    request.setHTTPShouldHandleCookies(false);
    if (maxBytes_ > 0) {
        // What a hop may still take in; the connection stops reading past it.
        const std::uint64_t left = maxBytes_ > received_ ? maxBytes_ - received_ : 0;
        // Example: maxBytes 1000 with 400 already taken gives this hop 600; with 1000 taken the
        // left is 0 and the hop is given 1.
        request.setMaximumResponseLength(static_cast<std::int64_t>(left > 0 ? left : 1));
    }
    if (!userAgent_.empty() && !request.valueForHTTPHeaderField("User-Agent"))
        request.setValue(userAgent_, "User-Agent");
    if (!request.valueForHTTPHeaderField("Accept"))
        request.setValue("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", "Accept");
    connection_ = fnd::URLConnection::make(std::move(request), weak_from_this());
}

void WebDocumentFetch::follow(const fnd::URLRequest& next) {
    if (ended_) return;
    // The count rises before the check: the 20th follow still hops, the 21st fails.
    if (++redirects_ > kMaximumRedirects)
        return fail(fnd::makeURLError(fnd::URLErrorCode::HTTPTooManyRedirects, &next.url()));
    hop(next);
}

void WebDocumentFetch::cancel() {
    end();
}

void WebDocumentFetch::end() {
    // Set first, so any report arriving later from the connection or timer is ignored.
    ended_ = true;
    if (connection_) connection_->cancel();
    connection_.reset();
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void WebDocumentFetch::fail(const fnd::Error& error) {
    if (ended_) return;
    // The handler may drop the owner's last reference; this keeps the fetch alive until the call
    // returns.
    auto keep = shared_from_this();
    end();
    if (handlers_.failed) handlers_.failed(error);
}

std::optional<fnd::URLRequest> WebDocumentFetch::willSendRequest(fnd::URLConnection&, const fnd::URLRequest& request,
                                                                 const fnd::URLResponse* redirectResponse) {
    // Without a redirect response this is the hop's own request, sent unchanged.
    if (!redirectResponse) return request;
    // Not followed here: the owner decides it once this hop is let go.
    redirect_ = request;
    return std::nullopt;
}

void WebDocumentFetch::didReceiveResponse(fnd::URLConnection&, const std::shared_ptr<const fnd::URLResponse>& response) {
    if (ended_) return;
    if (redirect_) {
        // The redirect's own answer: its body is nobody's.
        if (connection_) connection_->cancel();
        connection_.reset();
        // Cleared before the handler runs, since the handler may call follow at once.
        const fnd::URLRequest next = *std::exchange(redirect_, std::nullopt);
        auto keep = shared_from_this();
        if (handlers_.redirect) handlers_.redirect(next);
        return;
    }
    response_ = response;
}

void WebDocumentFetch::didReceiveData(fnd::URLConnection&, const fnd::Data& data) {
    if (ended_) return;
    received_ += data.size();
    body_.append(reinterpret_cast<const char*>(data.data()), data.size());
}

void WebDocumentFetch::didFinishLoading(fnd::URLConnection&) {
    if (ended_) return;
    auto keep = shared_from_this();
    end();
    if (handlers_.done) handlers_.done(std::move(body_), std::move(response_));
}

void WebDocumentFetch::didFailWithError(fnd::URLConnection&, const fnd::Error& error) { fail(error); }

}  // namespace ui
