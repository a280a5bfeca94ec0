/*
 * Loads a URL until its first redirect or until the load ends, and tells the delegate which of the
 * two happened. start builds the request and a connection with the checker as that connection's
 * delegate. The connection's callbacks then arrive in willSendRequest, didReceiveResponse,
 * didReceiveData and one finishing call, and each path that ends the load calls end(), which drops
 * the connection and the self-reference.
 */
#include "Mediator/Indigo/RedirectChecker.h"

#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"

namespace korvane {

std::shared_ptr<RedirectChecker> RedirectChecker::start(const fnd::URL& url, const std::string& userAgent,
                                                        RedirectCheckerDelegate* delegate) {
    auto checker = std::make_shared<RedirectChecker>();
    checker->delegate_ = delegate;
    fnd::URLRequest request(url);
    request.setValue(userAgent, "User-Agent");
    request.setMaximumResponseLength(kMaxBodyBytes);
    request.setTimeoutInterval(30);
    // When the connection cannot handle the request, start returns nullptr before the checker
    // holds itself, so nothing keeps it alive.
    if (!fnd::URLConnection::canHandleRequest(request)) return nullptr;
    // The self-reference keeps the checker alive while only the connection knows of it; end()
    // drops it.
    checker->keepAlive_ = checker;
    checker->connection_ = fnd::URLConnection::make(request, checker);
    return checker;
}

void RedirectChecker::cancel() {
    // The delegate is cleared first, so any callback that arrives later reaches nothing.
    delegate_ = nullptr;
    end();
}

void RedirectChecker::end() {
    if (connection_) connection_->cancel();
    connection_.reset();
    keepAlive_.reset();
}

std::optional<fnd::URLRequest> RedirectChecker::willSendRequest(fnd::URLConnection&, const fnd::URLRequest& request,
                                                                const fnd::URLResponse* redirectResponse) {
    // Without a redirect response this is the first request, and it is sent unchanged.
    if (!redirectResponse) return request;
    // This is held because end() may drop the last reference to the checker while this method
    // still runs.
    auto keep = shared_from_this();
    if (delegate_) delegate_->checkerDetectedRedirectionTo(*this, request.url());
    end();
    return std::nullopt;
}

void RedirectChecker::didReceiveResponse(fnd::URLConnection&, const std::shared_ptr<const fnd::URLResponse>& response) {
    if (!response) return;
    mimeType_ = response->mimeType();
    textEncodingName_ = response->textEncodingName();
    receivedData_.clear();
}

void RedirectChecker::didReceiveData(fnd::URLConnection&, const fnd::Data& data) {
    receivedData_.insert(receivedData_.end(), data.begin(), data.end());
}

void RedirectChecker::didFinishLoading(fnd::URLConnection&) {
    auto keep = shared_from_this();
    if (delegate_) delegate_->checkerDidFinishWithData(*this, receivedData_);
    end();
}

void RedirectChecker::didFailWithError(fnd::URLConnection&, const fnd::Error& error) {
    auto keep = shared_from_this();
    if (delegate_) delegate_->checkerDidFailWithError(*this, error);
    end();
}

}  // namespace korvane
