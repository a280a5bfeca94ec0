#pragma once
#include <map>
#include <memory>
#include <string>

#include "Mediator/MediatorConfig.h"
#include "Mediator/MediatorNetworkReachabilityWrapper.h"
#include "fnd/URLConnection.h"

namespace korvane {

// The process-wide store of mediation configurations, one per application key. Answers at once
// with a parsed configuration, or fetches one from the configuration server once its host is
// reachable (checked again every 10 seconds while it is not). One fetch at a time; everything
// on the main run loop. Configurations are kept in memory only: each launch fetches afresh.
class MediatorConfigStore : public MediatorNetworkReachabilityDelegate,
                            public fnd::URLConnectionDelegate,
                            public std::enable_shared_from_this<MediatorConfigStore> {
public:
    static constexpr double kReachabilityRetryInterval = 10.0;

    static std::shared_ptr<MediatorConfigStore> sharedStore();
    // Replaces an existing shared store with a new one; does nothing when there is none.
    static void resetStore();
    // A store of its own (the shared one is made this way).
    static std::shared_ptr<MediatorConfigStore> make();

    ~MediatorConfigStore() override;

    // The configuration for the key: a parsed one (the delegate is told on a later main-loop
    // turn), one still being fetched (the delegate is added to it), or a new fetch's.
    std::shared_ptr<MediatorConfig> getConfig(const std::string& appKey,
                                              const std::weak_ptr<MediatorConfigDelegate>& delegate);
    // Always a new configuration for the key; nullptr while another fetch runs or when the
    // reachability check cannot start.
    std::shared_ptr<MediatorConfig> fetchConfig(const std::string& appKey,
                                                const std::weak_ptr<MediatorConfigDelegate>& delegate);

    bool checkReachability();
    void startFetchingAssumingReachable();
    void failedFetchingWithError(const fnd::Error& error);
    void finishedFetching();

    void reachabilityNotReachable(MediatorNetworkReachabilityWrapper& wrapper) override;
    void reachabilityBecameReachable(MediatorNetworkReachabilityWrapper& wrapper) override;

    void didReceiveResponse(fnd::URLConnection& connection,
                            const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;
    void didFinishLoading(fnd::URLConnection& connection) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;

    const std::shared_ptr<MediatorNetworkReachabilityWrapper>& reachability() const { return reachability_; }
    void setReachability(std::shared_ptr<MediatorNetworkReachabilityWrapper> r);
    const std::shared_ptr<fnd::URLConnection>& connection() const { return connection_; }
    void setConnection(std::shared_ptr<fnd::URLConnection> c) { connection_ = std::move(c); }

    // For tests: the configuration being fetched, or nullptr.
    std::shared_ptr<MediatorConfig> fetchingConfig() const { return fetchingConfig_; }

private:
    struct Private {};

public:
    explicit MediatorConfigStore(Private) {}

private:
    bool isCurrentConnection(const fnd::URLConnection& connection, int line);

    std::map<std::string, std::shared_ptr<MediatorConfig>> configs_;
    std::shared_ptr<MediatorConfig> fetchingConfig_;
    std::shared_ptr<MediatorNetworkReachabilityWrapper> reachability_;
    std::shared_ptr<fnd::URLConnection> connection_;
    fnd::Data receivedData_;
};

}  // namespace korvane
