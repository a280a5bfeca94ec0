/*
 * Keeps the map from network type to adapter wrapper behind a mutex that both registration and
 * lookup take. A later registration of the same type replaces the earlier one.
 */
#include "Mediator/MediatorAdNetworkRegistry.h"

namespace korvane {

MediatorAdNetworkRegistry& MediatorAdNetworkRegistry::sharedRegistry() {
    // Never destroyed: adapters may register from static initialisers of any order.
    static MediatorAdNetworkRegistry* shared = new MediatorAdNetworkRegistry();
    return *shared;
}

void MediatorAdNetworkRegistry::registerClass(const MediatorAdapterClass& adapterClass) {
    // The wrapper is built before the lock is taken, so the locked part is only the map write.
    auto wrapper = std::make_shared<const MediatorClassWrapper>(adapterClass);
    std::lock_guard<std::mutex> lock(mutex_);
    adapterDict_[adapterClass.networkType] = std::move(wrapper);
}

std::shared_ptr<const MediatorClassWrapper> MediatorAdNetworkRegistry::adapterClassFor(int networkType) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = adapterDict_.find(networkType);
    return it == adapterDict_.end() ? nullptr : it->second;
}

}  // namespace korvane
