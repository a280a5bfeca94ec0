/*
 * Gathers the bytes of one HTTP reply into a buffer and hands the outcome to the delegate: start
 * opens the load, the URL connection's callbacks append data or report the end, and cancel stops
 * it. Every report first takes a strong reference to this object, so the delegate may drop it from
 * inside the call.
 */
#include "online/ContentsSourceConnection.h"

#include "fnd/URLError.h"
#include "online/ContentsSource.h"
#include "online/ContentsSourceConnectionDelegate.h"

namespace korvane {

ContentsSourceConnection::ContentsSourceConnection(std::shared_ptr<ContentsSource> contentsSource,
                                                   ContentsSourceConnectionDelegate* delegate)
    : delegate_(delegate), contentsSource_(contentsSource) {}

void ContentsSourceConnection::start(const fnd::URLRequest& request) {
    // A reused connection starts each reply with an empty buffer.
    recieveData_.clear();
    connection_ = fnd::URLConnection::make(request, weak_from_this(), true);
}

void ContentsSourceConnection::cancel() {
    if (connection_) connection_->cancel();
    connection_.reset();
    // With the delegate cleared, a callback arriving after cancel reports nothing.
    delegate_ = nullptr;
}

void ContentsSourceConnection::didReceiveResponse(fnd::URLConnection&, const std::shared_ptr<const fnd::URLResponse>&) {}

void ContentsSourceConnection::didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) {
    // The limit is checked before appending, so the buffer never grows past kMaxReplyLength: with
    // 8 MiB held, one more byte fails the load.
    if (recieveData_.size() + data.size() > kMaxReplyLength) {
        connection.cancel();
        auto keep = shared_from_this();
        if (delegate_) delegate_->contentsSourceConnectionDidFail(*this, fnd::makeURLError(fnd::URLErrorCode::DataLengthExceedsMaximum));
        return;
    }
    recieveData_.insert(recieveData_.end(), data.begin(), data.end());
}

void ContentsSourceConnection::didFinishLoading(fnd::URLConnection&) {
    auto keep = shared_from_this();
    if (delegate_) delegate_->contentsSourceConnectionDidFinish(*this);
}

void ContentsSourceConnection::didFailWithError(fnd::URLConnection&, const fnd::Error& error) {
    auto keep = shared_from_this();
    if (delegate_) delegate_->contentsSourceConnectionDidFail(*this, error);
}

}  // namespace korvane
