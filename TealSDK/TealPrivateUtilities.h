#pragma once
#include <memory>

namespace korvane {

// The process-wide table that holds the private state of the SDK's public objects and screens,
// keyed by the object's address (not owned), the value owned. Main thread only.
class TealPrivateUtilities {
public:
    static void setPrivateObject(std::shared_ptr<void> object, const void* key);
    static std::shared_ptr<void> privateObjectForKey(const void* key);
    static void removePrivateObjectForKey(const void* key);

    template <class T>
    static T& privateObject(const void* key) {
        return *static_cast<T*>(privateObjectForKey(key).get());
    }
};

}  // namespace korvane
