#include "TealPrivateUtilities.h"

#include <unordered_map>

namespace korvane {

namespace {
std::unordered_map<const void*, std::shared_ptr<void>>& table() {
    static auto* t = new std::unordered_map<const void*, std::shared_ptr<void>>();
    return *t;
}
}  // namespace

void TealPrivateUtilities::setPrivateObject(std::shared_ptr<void> object, const void* key) {
    table()[key] = std::move(object);
}

std::shared_ptr<void> TealPrivateUtilities::privateObjectForKey(const void* key) {
    auto it = table().find(key);
    return it == table().end() ? nullptr : it->second;
}

void TealPrivateUtilities::removePrivateObjectForKey(const void* key) {
    // The value may be the last owner of things that look into the table as they go.
    std::shared_ptr<void> keep;
    auto it = table().find(key);
    if (it == table().end()) return;
    keep = std::move(it->second);
    table().erase(it);
}

}  // namespace korvane
