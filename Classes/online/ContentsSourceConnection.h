#pragma once
#include <memory>

#include "fnd/Value.h"
#include "fnd/URLConnection.h"

namespace korvane {

class ContentsSource;
class ContentsSourceConnectionDelegate;

// Collects one HTTP reply for a contents source, then tells its delegate. The server's
// certificate is checked as for any connection. Made with std::make_shared; the load keeps it
// alive. Main thread only.
class ContentsSourceConnection : public fnd::URLConnectionDelegate,
                                 public std::enable_shared_from_this<ContentsSourceConnection> {
public:
    // Replies larger than this fail.
    static constexpr std::size_t kMaxReplyLength = 8u << 20;

    ContentsSourceConnection(std::shared_ptr<ContentsSource> contentsSource, ContentsSourceConnectionDelegate* delegate);

    // Sends the request on the current thread's run loop.
    void start(const fnd::URLRequest& request);
    void cancel();

    ContentsSourceConnectionDelegate* delegate() const { return delegate_; }
    // The source (held weakly: the source owns its connection).
    std::shared_ptr<ContentsSource> contentsSource() const { return contentsSource_.lock(); }
    const fnd::Data& recieveData() const { return recieveData_; }
    void setRecieveData(fnd::Data data) { recieveData_ = std::move(data); }

    void didReceiveResponse(fnd::URLConnection& connection, const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;
    void didFinishLoading(fnd::URLConnection& connection) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;

private:
    ContentsSourceConnectionDelegate* delegate_;
    std::weak_ptr<ContentsSource> contentsSource_;
    fnd::Data recieveData_;
    std::shared_ptr<fnd::URLConnection> connection_;
};

}  // namespace korvane
