#include "online/CloudTransferClient.h"

#include <mutex>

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

// The built-in maker: the Cloud REST client is not part of this build yet, so there is no
// client and Cloud transfers fail with an error of their own.
std::unique_ptr<CloudTransferClient> makeBuiltIn(CloudTransferClientDelegate*) { return nullptr; }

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
