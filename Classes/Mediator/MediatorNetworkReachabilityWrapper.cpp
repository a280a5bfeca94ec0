/*
 * Watches whether one host can be reached, on a run loop, and tells a delegate.
 * reachabilityWithHostname gives each wrapper a unique reference. scheduleInCurrentRunLoop records
 * the loop, and poke queues a zero-delay task there that reads currentFlags and passes them
 * through reachabilityCallback to gotCallback. gotCallback checks the reference and tells the
 * delegate reachable or not. Flags come from a test override when one is set; otherwise loopback
 * names are reachable and other hosts follow net::isNetworkReachable. Queued tasks hold a weak
 * pointer and are cancelled on unscheduling or destruction.
 */
#include "Mediator/MediatorNetworkReachabilityWrapper.h"

#include <atomic>
#include <mutex>

#include "Mediator/MediatorLog.h"
#include "fnd/RunLoop.h"
#include "net/Interfaces.h"

namespace korvane {

namespace {

// Starts at 1 and is atomic, so each wrapper's reference is distinct.
std::atomic<std::uint64_t> gNextReference{1};
std::mutex gFlagsMutex;
MediatorNetworkReachabilityWrapper::FlagsFunction gFlagsFunction;

// Matches by name only, with no lookup: "localhost", "::1", anything starting "127.", and names
// ending in ".localhost" that are longer than that suffix. For example "a.localhost" (11 chars)
// matches, but ".localhost" alone does not.
bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0 ||
           (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0);
}

}  // namespace

// Reachable is required. After that, a WWAN route or no connection requirement is enough;
// otherwise the connection must come on traffic with no intervention. For example,
// Reachable|ConnectionRequired alone is false, and adding ConnectionOnTraffic makes it true.
bool mediatorFlagsMeanReachable(std::uint32_t flags) {
    if (!(flags & MediatorReachabilityReachable)) return false;
    if (flags & MediatorReachabilityIsWWAN) return true;
    if (!(flags & MediatorReachabilityConnectionRequired)) return true;
    return (flags & MediatorReachabilityConnectionOnTraffic) && !(flags & MediatorReachabilityInterventionRequired);
}

void MediatorNetworkReachabilityWrapper::setFlagsFunctionForTesting(FlagsFunction fn) {
    std::lock_guard<std::mutex> lock(gFlagsMutex);
    gFlagsFunction = std::move(fn);
}

std::uint32_t MediatorNetworkReachabilityWrapper::currentFlags(const std::string& hostname) {
    FlagsFunction fn;
    {
        std::lock_guard<std::mutex> lock(gFlagsMutex);
        // Copied under the lock and called outside it, so an override that itself calls
        // setFlagsFunctionForTesting cannot deadlock.
        fn = gFlagsFunction;
    }
    // An override answers for every host, loopback names included.
    if (fn) return fn(hostname);
    if (isLoopbackHost(hostname))
        return MediatorReachabilityReachable | MediatorReachabilityIsLocalAddress | MediatorReachabilityIsDirect;
    return net::isNetworkReachable() ? MediatorReachabilityReachable : 0u;
}

MediatorNetworkReachabilityWrapper::MediatorNetworkReachabilityWrapper(Private, std::string hostname,
                                                                       MediatorNetworkReachabilityDelegate* delegate)
    : hostname_(std::move(hostname)), reference_(gNextReference++), delegate_(delegate) {}

std::shared_ptr<MediatorNetworkReachabilityWrapper> MediatorNetworkReachabilityWrapper::reachabilityWithHostname(
    const std::string& hostname, MediatorNetworkReachabilityDelegate* delegate) {
    if (hostname.empty()) {
        MediatorLogError("Error creating SCNetworkReachability");
        return nullptr;
    }
    // Shared-owned from the start, so poke's weak_from_this has an owner to lock.
    return std::make_shared<MediatorNetworkReachabilityWrapper>(Private{}, hostname, delegate);
}

MediatorNetworkReachabilityWrapper::~MediatorNetworkReachabilityWrapper() {
    if (loop_) loop_->cancelPerformRequests(this);
}

bool MediatorNetworkReachabilityWrapper::scheduleInCurrentRunLoop() {
    if (loop_) return false;
    loop_ = &fnd::RunLoop::current();
    poke();
    return true;
}

bool MediatorNetworkReachabilityWrapper::unscheduleFromCurrentRunLoop() {
    // Only the loop it was scheduled on may unschedule it. Called from another loop, this returns
    // false and leaves it scheduled.
    if (!loop_ || loop_ != &fnd::RunLoop::current()) return false;
    loop_->cancelPerformRequests(this);
    loop_ = nullptr;
    return true;
}

void MediatorNetworkReachabilityWrapper::poke() {
    if (!loop_) return;
    std::weak_ptr<MediatorNetworkReachabilityWrapper> weak = weak_from_this();
    loop_->performAfterDelay(this, "reachabilityCallback", 0, [weak] {
        auto self = weak.lock();
        // Stops if the wrapper died or was unscheduled after the task was queued.
        if (!self || !self->loop_) return;
        reachabilityCallback(self->reference_, currentFlags(self->hostname_), self.get());
    });
}

void MediatorNetworkReachabilityWrapper::notifyDelegateNotReachable() {
    if (delegate_) delegate_->reachabilityNotReachable(*this);
}

void MediatorNetworkReachabilityWrapper::gotCallback(Reference reference, std::uint32_t flags) {
    // Flags reported for another wrapper's reference are dropped.
    if (reference != reference_) {
        MediatorLogError("Unrelated reachability calling back to this object");
        return;
    }
    auto f = [flags](std::uint32_t bit, char c) { return (flags & bit) ? c : '-'; };
    MediatorLogDebug("Reachability flag status: %c%c%c%c%c%c%c%c%c", f(MediatorReachabilityTransientConnection, 't'),
                     f(MediatorReachabilityReachable, 'R'), f(MediatorReachabilityConnectionRequired, 'c'),
                     f(MediatorReachabilityConnectionOnTraffic, 'C'), f(MediatorReachabilityInterventionRequired, 'i'),
                     '-', f(MediatorReachabilityIsLocalAddress, 'l'), f(MediatorReachabilityIsDirect, 'd'),
                     f(MediatorReachabilityIsWWAN, 'W'));
    if (mediatorFlagsMeanReachable(flags)) {
        if (delegate_) delegate_->reachabilityBecameReachable(*this);
    } else {
        notifyDelegateNotReachable();
    }
}

void reachabilityCallback(MediatorNetworkReachabilityWrapper::Reference reference, std::uint32_t flags, void* info) {
    if (!info) return;
    static_cast<MediatorNetworkReachabilityWrapper*>(info)->gotCallback(reference, flags);
}

}  // namespace korvane
