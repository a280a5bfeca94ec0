#include "fnd/DeviceFacts.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace fnd {

namespace {

const DeviceFacts kDefaultFacts;
std::atomic<const DeviceFacts*> gCurrent{&kDefaultFacts};

// Every version ever set is kept, so references handed out never dangle. The host sets the
// facts once at start-up and tests a few times, so this stays small.
std::mutex gMutex;
std::vector<std::unique_ptr<const DeviceFacts>>& versions() {
    static auto* v = new std::vector<std::unique_ptr<const DeviceFacts>>();
    return *v;
}

}  // namespace

const DeviceFacts& deviceFacts() { return *gCurrent.load(std::memory_order_acquire); }

void setDeviceFacts(DeviceFacts facts) {
    std::lock_guard lock(gMutex);
    versions().push_back(std::make_unique<const DeviceFacts>(std::move(facts)));
    gCurrent.store(versions().back().get(), std::memory_order_release);
}

}  // namespace fnd
