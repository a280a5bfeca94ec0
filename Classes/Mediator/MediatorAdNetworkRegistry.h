#pragma once
#include <map>
#include <memory>
#include <mutex>

#include "Mediator/MediatorClassWrapper.h"

namespace korvane {

// Network type numbers to adapter classes. Adapters register once at start-up, before any
// configuration is parsed (MediatorAdapterRegistration below).
class MediatorAdNetworkRegistry {
public:
    static MediatorAdNetworkRegistry& sharedRegistry();

    MediatorAdNetworkRegistry() = default;

    // Stores the class under its network type, replacing an earlier class of that type.
    void registerClass(const MediatorAdapterClass& adapterClass);
    // The wrapper stored under the number, or nullptr.
    std::shared_ptr<const MediatorClassWrapper> adapterClassFor(int networkType) const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<const MediatorClassWrapper>> adapterDict_;
};

// A static object of this type in an adapter's source registers the adapter in the shared
// registry when the program starts. The adapter's object file must be linked in: reference
// the adapter from the code that sets up the ad strip.
template <class T>
struct MediatorAdapterRegistration {
    MediatorAdapterRegistration() { MediatorAdNetworkRegistry::sharedRegistry().registerClass(MediatorAdapterClass::of<T>()); }
};

}  // namespace korvane
