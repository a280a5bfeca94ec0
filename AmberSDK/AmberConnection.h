#pragma once
#include <functional>
#include <memory>

#include "fnd/Error.h"
#include "fnd/URLConnection.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"
#include "fnd/Value.h"

namespace korvane {

// One asynchronous load on the current thread's run loop whose events go to callbacks. The
// owner holds the returned pointer: dropping it (or cancel()) ends the load and no callback
// comes afterwards, so callbacks may capture the owner's `this`. Every Amber request goes
// through here.
class AmberConnection : public fnd::URLConnectionDelegate {
public:
    struct Handlers {
        std::function<void(const fnd::URLResponse&)> response;
        std::function<void(const fnd::Data&)> data;
        std::function<void()> finish;
        std::function<void(const fnd::Error&)> fail;
    };

    static std::shared_ptr<AmberConnection> start(const fnd::URLRequest& request, Handlers handlers);
    ~AmberConnection() override;
    void cancel();

    // A load that nobody waits for (tracking pixels); it ends by itself.
    static void fireAndForget(const fnd::URLRequest& request);

    void didReceiveResponse(fnd::URLConnection& connection,
                            const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;
    void didFinishLoading(fnd::URLConnection& connection) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;

private:
    Handlers handlers_;
    std::shared_ptr<fnd::URLConnection> connection_;
};

}  // namespace korvane
