/*
 * Registers every built-in adapter class in the shared registry, once per process. Teal and Amber
 * register through their own load(); the rest register through MediatorAdapterClass::of<T>(),
 * which takes the name and network type from each class's static members.
 */
#include "Mediator/MediatorAdapters.h"

#include <mutex>

#include "Mediator/MediatorAdNetworkRegistry.h"
#include "Mediator/MediatorAdapterAmber.h"
#include "Mediator/MediatorAdapterCustom.h"
#include "Mediator/MediatorAdapterEvent.h"
#include "Mediator/MediatorAdapterGeneric.h"
#include "Mediator/MediatorAdapterIAd.h"
#include "Mediator/MediatorAdapterSlate.h"
#include "Mediator/MediatorAdapterTeal.h"

namespace korvane {

void mediatorRegisterBuiltInAdapters() {
    static std::once_flag once;
    // std::call_once makes concurrent first callers wait for the one run. If the lambda throws,
    // the flag stays unset and the next call runs it again.
    std::call_once(once, [] {
        auto& registry = MediatorAdNetworkRegistry::sharedRegistry();
        MediatorAdapterTeal::load();
        MediatorAdapterAmber::load();
        registry.registerClass(MediatorAdapterClass::of<MediatorAdapterCustom>());
        registry.registerClass(MediatorAdapterClass::of<MediatorAdapterSlate>());
        registry.registerClass(MediatorAdapterClass::of<MediatorAdapterGeneric>());
        registry.registerClass(MediatorAdapterClass::of<MediatorAdapterEvent>());
        // Only where the platform has its own ad banner: not here.
        MediatorAdapterIAd::load();
    });
}

}  // namespace korvane
