/*
 * Keeps two owner lists, one for the network activity indicator and one for the idle timer,
 * guarded by one shared mutex. Adding an owner reports true to the list's handler; removing one
 * reports false once the list is empty. Handlers are copied under the lock but called after it is
 * released, so a handler may call back into these functions without deadlock.
 */
#include "core/ApplicationUtils.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace korvane {

namespace {

struct OwnerList {
    std::vector<const void*> owners = [] {
        std::vector<const void*> v;
        v.reserve(10);
        return v;
    }();
    std::function<void(bool)> handler;
};

std::mutex gMutex;  // downloads report from their own threads
OwnerList gIndicator, gIdleTimer;

void add(OwnerList& list, const void* owner) {
    // A null owner is ignored, so it never sits in a list.
    if (!owner) return;
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(gMutex);
        // The same owner may be added more than once; each remove takes out only one entry.
        list.owners.push_back(owner);
        handler = list.handler;
    }
    if (handler) handler(true);
}

void remove(OwnerList& list, const void* owner) {
    std::function<void(bool)> handler;
    bool empty;
    {
        std::lock_guard lock(gMutex);
        auto it = std::find(list.owners.begin(), list.owners.end(), owner);
        if (it != list.owners.end()) list.owners.erase(it);
        empty = list.owners.empty();
        handler = list.handler;
    }
    // The handler hears false whenever the list ends up empty, even when the owner passed in was
    // not in it.
    if (empty && handler) handler(false);
}

bool held(const OwnerList& list) {
    std::lock_guard lock(gMutex);
    return !list.owners.empty();
}

}  // namespace

void showNetworkActivityIndicatorVisibleWithOwner(const void* owner) { add(gIndicator, owner); }
void hideNetworkActivityIndicatorVisibleWithOwner(const void* owner) { remove(gIndicator, owner); }
void disableIdleTimer(const void* owner) { add(gIdleTimer, owner); }
void enableIdleTimer(const void* owner) { remove(gIdleTimer, owner); }

bool isNetworkActivityIndicatorVisible() { return held(gIndicator); }
bool isIdleTimerDisabled() { return held(gIdleTimer); }

void setNetworkActivityIndicatorHandler(std::function<void(bool)> handler) {
    std::lock_guard lock(gMutex);
    gIndicator.handler = std::move(handler);
}

void setIdleTimerHandler(std::function<void(bool)> handler) {
    std::lock_guard lock(gMutex);
    gIdleTimer.handler = std::move(handler);
}

}  // namespace korvane
