/*
 * Wraps one URL load so that its delegate events reach a set of callbacks, which cancel or
 * destruction clears before stopping the load. On finish or failure, the matching handler is moved
 * out and the rest cleared before it runs, so a load reports at most one ending.
 */
#include "AmberConnection.h"

namespace korvane {

std::shared_ptr<AmberConnection> AmberConnection::start(const fnd::URLRequest& request, Handlers handlers) {
    auto c = std::make_shared<AmberConnection>();
    c->handlers_ = std::move(handlers);
    c->connection_ = fnd::URLConnection::make(request, c, true);
    return c;
}

AmberConnection::~AmberConnection() { cancel(); }

void AmberConnection::cancel() {
    // The handlers are cleared first, so nothing fires even if cancelling the load calls back into
    // this object.
    handlers_ = {};
    if (connection_) connection_->cancel();
    connection_.reset();
}

void AmberConnection::fireAndForget(const fnd::URLRequest& request) {
    // The connection keeps itself alive while it loads; no delegate hears its answer.
    fnd::URLConnection::make(request, std::weak_ptr<fnd::URLConnectionDelegate>(), true);
}

void AmberConnection::didReceiveResponse(fnd::URLConnection&, const std::shared_ptr<const fnd::URLResponse>& response) {
    if (handlers_.response && response) handlers_.response(*response);
}

void AmberConnection::didReceiveData(fnd::URLConnection&, const fnd::Data& data) {
    if (handlers_.data) handlers_.data(data);
}

void AmberConnection::didFinishLoading(fnd::URLConnection&) {
    connection_.reset();
    // The handler may drop this object.
    if (auto finish = std::move(handlers_.finish)) {
        handlers_ = {};
        finish();
    }
}

void AmberConnection::didFailWithError(fnd::URLConnection&, const fnd::Error& error) {
    connection_.reset();
    if (auto fail = std::move(handlers_.fail)) {
        handlers_ = {};
        fail(error);
    }
}

}  // namespace korvane
