#pragma once
#include <functional>
#include <memory>
#include <string>

namespace korvane {

class MediatorAdNetworkAdapter;
class MediatorAdNetworkConfig;
class MediatorAdapterOwner;
class MediatorConfig;
class MediatorDelegate;

// An adapter class: its name, its network type number and how to make one.
struct MediatorAdapterClass {
    using Factory = std::function<std::shared_ptr<MediatorAdNetworkAdapter>(
        MediatorDelegate* delegate, MediatorAdapterOwner* view, std::shared_ptr<MediatorConfig> config,
        std::shared_ptr<const MediatorAdNetworkConfig> networkConfig)>;

    std::string name;
    int networkType = 0;
    Factory make;

    // The class of an adapter type T with `static int networkType()`, `static const char*
    // className()` and a constructor taking the four factory arguments.
    template <class T>
    static MediatorAdapterClass of() {
        MediatorAdapterClass c;
        c.name = T::className();
        c.networkType = T::networkType();
        c.make = [](MediatorDelegate* d, MediatorAdapterOwner* v, std::shared_ptr<MediatorConfig> cfg,
                    std::shared_ptr<const MediatorAdNetworkConfig> net) -> std::shared_ptr<MediatorAdNetworkAdapter> {
            return std::make_shared<T>(d, v, std::move(cfg), std::move(net));
        };
        return c;
    }
};

// The value in which the registry keeps an adapter class.
class MediatorClassWrapper {
public:
    explicit MediatorClassWrapper(MediatorAdapterClass theClass) : theClass_(std::move(theClass)) {}
    const MediatorAdapterClass& theClass() const { return theClass_; }

private:
    const MediatorAdapterClass theClass_;
};

}  // namespace korvane
