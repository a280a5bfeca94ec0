#pragma once

namespace korvane {

// The ad manager: one instance for the whole run, made at launch so that it exists before any
// screen asks for a banner. It holds no state.
class AdManager {
public:
    // Made on first use, alive until exit. Thread-safe.
    static AdManager& sharedInstance();

    AdManager(const AdManager&) = delete;
    AdManager& operator=(const AdManager&) = delete;

private:
    AdManager() = default;
};

}  // namespace korvane
