#include "online/CloudTransferClient.h"

#include <mutex>

#include "online/Cloud/CloudSession.h"
#include "online/CloudRestTransferClient.h"

namespace korvane {

namespace {

std::mutex& makerMutex() {
    static auto* m = new std::mutex;
    return *m;
}

CloudTransferClient::Maker& customMaker() {
    static auto* maker = new CloudTransferClient::Maker;
    return *maker;
}

// The built-in maker: a REST client on the shared session (none before the session is set up).
std::unique_ptr<CloudTransferClient> makeBuiltIn(CloudTransferClientDelegate* delegate) {
    return CloudRestTransferClient::make(CloudSession::sharedSession(), delegate);
}

}  // namespace

std::unique_ptr<CloudTransferClient> CloudTransferClient::make(CloudTransferClientDelegate* delegate) {
    Maker maker;
    {
        std::lock_guard lock(makerMutex());
        maker = customMaker();
    }
    return maker ? maker(delegate) : makeBuiltIn(delegate);
}

void CloudTransferClient::setMaker(Maker maker) {
    std::lock_guard lock(makerMutex());
    customMaker() = std::move(maker);
}

}  // namespace korvane
