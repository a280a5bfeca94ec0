#pragma once
#include <memory>
#include <optional>
#include <string>

#include "fnd/URL.h"
#include "fnd/URLConnection.h"

namespace korvane {

class RedirectChecker;

class RedirectCheckerDelegate {
public:
    virtual ~RedirectCheckerDelegate() = default;
    virtual void checkerDetectedRedirectionTo(RedirectChecker& checker, const fnd::URL& url) = 0;
    virtual void checkerDidFinishWithData(RedirectChecker& checker, const fnd::Data& data) = 0;
    virtual void checkerDidFailWithError(RedirectChecker& /*checker*/, const fnd::Error& /*error*/) {}
};

// Follows a link far enough to see where it leads: the first redirect is reported (and the
// load ends there); a page without redirect is reported with its body. The delegate is not
// owned; the checker keeps itself alive until its load ends.
class RedirectChecker : public fnd::URLConnectionDelegate, public std::enable_shared_from_this<RedirectChecker> {
public:
    static constexpr std::int64_t kMaxBodyBytes = 2 * 1024 * 1024;

    static std::shared_ptr<RedirectChecker> start(const fnd::URL& url, const std::string& userAgent,
                                                  RedirectCheckerDelegate* delegate);
    void setDelegate(RedirectCheckerDelegate* d) { delegate_ = d; }
    void cancel();

    const std::optional<std::string>& mimeType() const { return mimeType_; }
    const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }

    std::optional<fnd::URLRequest> willSendRequest(fnd::URLConnection& connection, const fnd::URLRequest& request,
                                                   const fnd::URLResponse* redirectResponse) override;
    void didReceiveResponse(fnd::URLConnection& connection, const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;
    void didFinishLoading(fnd::URLConnection& connection) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;

private:
    void end();

    std::optional<std::string> mimeType_;
    std::optional<std::string> textEncodingName_;
    RedirectCheckerDelegate* delegate_ = nullptr;
    fnd::Data receivedData_;
    std::shared_ptr<fnd::URLConnection> connection_;
    std::shared_ptr<RedirectChecker> keepAlive_;
};

}  // namespace korvane
