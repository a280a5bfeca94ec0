#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace fnd {
class RunLoop;
}

namespace korvane {

class MediatorNetworkReachabilityWrapper;

// Told whether a tested host can be reached. Both operations are optional.
class MediatorNetworkReachabilityDelegate {
public:
    virtual ~MediatorNetworkReachabilityDelegate() = default;
    virtual void reachabilityBecameReachable(MediatorNetworkReachabilityWrapper& wrapper) { (void)wrapper; }
    virtual void reachabilityNotReachable(MediatorNetworkReachabilityWrapper& wrapper) { (void)wrapper; }
};

// Reachability flags of a host.
enum MediatorReachabilityFlags : std::uint32_t {
    MediatorReachabilityTransientConnection = 1u << 0,
    MediatorReachabilityReachable = 1u << 1,
    MediatorReachabilityConnectionRequired = 1u << 2,
    MediatorReachabilityConnectionOnTraffic = 1u << 3,
    MediatorReachabilityInterventionRequired = 1u << 4,
    MediatorReachabilityIsLocalAddress = 1u << 16,
    MediatorReachabilityIsDirect = 1u << 17,
    MediatorReachabilityIsWWAN = 1u << 18,
};

// Whether the flags say the host can be reached now.
bool mediatorFlagsMeanReachable(std::uint32_t flags);

// Watches whether one host can be reached. Once scheduled on a run loop it calls back on that
// loop with the host's flags (on the next turn, and again whenever poke() is called); the
// delegate hears reachable or not reachable. The flags come from the machine's interfaces:
// loopback hosts are always reachable, others when a non-loopback interface is up.
class MediatorNetworkReachabilityWrapper : public std::enable_shared_from_this<MediatorNetworkReachabilityWrapper> {
public:
    // The reference the callback names: one per wrapper.
    using Reference = std::uint64_t;
    using FlagsFunction = std::function<std::uint32_t(const std::string& hostname)>;

    // nullptr when the host name is empty or the callback cannot be installed.
    static std::shared_ptr<MediatorNetworkReachabilityWrapper> reachabilityWithHostname(
        const std::string& hostname, MediatorNetworkReachabilityDelegate* delegate);

    ~MediatorNetworkReachabilityWrapper();

    bool scheduleInCurrentRunLoop();
    bool unscheduleFromCurrentRunLoop();
    // Asks for the flags again; the answer comes on a later turn of the scheduled loop.
    void poke();

    void notifyDelegateNotReachable();
    void gotCallback(Reference reference, std::uint32_t flags);

    const std::string& hostname() const { return hostname_; }
    Reference reference() const { return reference_; }
    MediatorNetworkReachabilityDelegate* delegate() const { return delegate_; }
    void setDelegate(MediatorNetworkReachabilityDelegate* d) { delegate_ = d; }

    // Tests replace where the flags come from (nullptr: the machine's interfaces).
    static void setFlagsFunctionForTesting(FlagsFunction fn);
    static std::uint32_t currentFlags(const std::string& hostname);

    struct Private {};
    MediatorNetworkReachabilityWrapper(Private, std::string hostname, MediatorNetworkReachabilityDelegate* delegate);

private:
    std::string hostname_;
    Reference reference_;
    MediatorNetworkReachabilityDelegate* delegate_ = nullptr;
    fnd::RunLoop* loop_ = nullptr;
};

// The function the flags are delivered through: sends gotCallback to the wrapper `info` names.
void reachabilityCallback(MediatorNetworkReachabilityWrapper::Reference reference, std::uint32_t flags, void* info);

}  // namespace korvane
