/*
 * Keeps a process-wide, mutex-guarded map from interface names to builders, and loads an interface
 * by running its builder on an owner. Registering an empty builder, or unregistering, removes the
 * name. load writes to the log why a name could not be loaded.
 */
#include "ui/Interface.h"

#include <map>
#include <mutex>

#include "fnd/Log.h"

namespace ui {

namespace {

struct Registry {
    std::mutex mutex;  // registrations may come from static initialisers of any library
    std::map<std::string, Interface::Builder> builders;
};

Registry& registry() {
    static Registry* r = new Registry();  // alive for static destructors too
    return *r;
}

}  // namespace

void Interface::registerBuilder(const std::string& name, Builder builder) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (builder)
        r.builders[name] = std::move(builder);
    else
        r.builders.erase(name);
}

void Interface::unregisterBuilder(const std::string& name) { registerBuilder(name, nullptr); }

bool Interface::exists(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.builders.count(name) != 0;
}

bool Interface::load(const std::string& name, Responder& owner) {
    Builder builder;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.builders.find(name);
        // Copied out so the builder runs after the lock is released, which lets it register or
        // load other interfaces without deadlocking on the mutex.
        if (it != r.builders.end()) builder = it->second;
    }
    if (!builder) {
        fnd::logLine("Could not load the interface file named \"" + name + "\": there is no such file.");
        return false;
    }
    // A builder that returns false has rejected the owner it was given.
    if (!builder(owner)) {
        fnd::logLine("Could not load the interface file named \"" + name + "\": its owner is of another kind.");
        return false;
    }
    return true;
}

}  // namespace ui
