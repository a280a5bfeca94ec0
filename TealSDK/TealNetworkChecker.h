#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fnd {
class Timer;
}

namespace korvane {

// Watches whether the network is reachable and names its type for ad requests. One shared
// instance; it works on the main run loop.
class TealNetworkChecker {
public:
    enum NetworkType { kNotChecking = 0, kNotReachable = 1, kReachable = 2, kCellular = 3 };
    // Reachability flags as the platform numbers them.
    static constexpr std::uint32_t kFlagReachable = 1u << 1;
    static constexpr std::uint32_t kFlagIsCellular = 1u << 18;

    // Made and enabled on first use.
    static TealNetworkChecker& sharedChecker();

    void setEnabled(bool enabled);
    bool isEnabled() const { return watching_; }
    void startNetworkChecking();
    void stopNetworkChecking();

    int networkType() const { return networkType_; }
    // nullopt while not checking or not reachable; "wi" or "ed".
    std::optional<std::string> networkTypeString() const;
    unsigned changeCount() const { return changeCount_; }
    void setNetworkTypeFromFlags(std::uint32_t flags);

    // Seconds between looks at the interfaces (the system gives no change events here).
    static constexpr double kPollInterval = 10.0;

private:
    TealNetworkChecker() = default;
    void poll();

    bool watching_ = false;
    std::shared_ptr<fnd::Timer> timer_;
    std::optional<std::uint32_t> lastFlags_;
    int networkType_ = kNotChecking;
    unsigned changeCount_ = 0;
};

}  // namespace korvane
