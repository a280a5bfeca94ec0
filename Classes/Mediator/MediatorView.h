#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Mediator/MediatorAdNetworkAdapter.h"
#include "Mediator/MediatorAdapterOwner.h"
#include "Mediator/MediatorConfig.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorDelegate.h"
#include "Mediator/MediatorNetworkReachabilityWrapper.h"
#include "fnd/NotificationCenter.h"
#include "fnd/RunLoop.h"
#include "ui/View.h"

namespace korvane {

// The mediation layer's 320 x 50 banner view. It fetches its configuration through the store,
// picks an ad network by weight, asks that network's adapter for a banner, animates a received
// banner in over the previous one and reports impressions and clicks to the metrics server. A
// failed network rolls over to the next by priority once the network is known to be up; a
// repeating timer asks for a fresh ad every refresh interval. Main thread only.
//
// The delegate (the ad strip) is not owned; it clears itself before it goes. Made with
// make_shared (requestMediatorViewWithDelegate), since the configuration holds it weakly.
class MediatorView : public ui::View,
                     public MediatorAdapterOwner,
                     public MediatorConfigDelegate,
                     public MediatorNetworkReachabilityDelegate {
public:
    static constexpr int kBannerTag = 1000;
    static constexpr double kMinimumRequestInterval = 4.9;
    static constexpr double kTransitionDuration = 1.0;
    // A network that has not answered by then counts as failed.
    static constexpr double kAdRequestTimeout = 20.0;
    // How often a banner that came in covered or hidden is looked at until it is seen.
    static constexpr double kImpressionCheckInterval = 1.0;

    // A view that starts fetching its configuration at once.
    static std::shared_ptr<MediatorView> requestMediatorViewWithDelegate(MediatorDelegate* delegate);
    // A view that does not fetch yet (startGetConfig does). The store is the shared one unless
    // given.
    explicit MediatorView(MediatorDelegate* delegate, std::shared_ptr<MediatorConfigStore> store = nullptr);
    ~MediatorView() override;

    MediatorDelegate* delegate() const { return delegate_; }
    void setDelegate(MediatorDelegate* delegate);

    // ---- configuration ----
    void startGetConfig();
    void attemptFetchConfig();
    void updateMediatorConfig();
    // Prefetching by the class: one at a time.
    static void startPreFetchingConfigurationDataWithDelegate(MediatorDelegate* delegate);
    static void updateMediatorConfigWithDelegate(MediatorDelegate* delegate);

    // ---- choosing a network ----
    void buildPrioritizedAdNetCfgsAndMakeRequest();
    double nextDart();
    std::shared_ptr<const MediatorAdNetworkConfig> nextNetworkCfgByPercent();
    std::shared_ptr<const MediatorAdNetworkConfig> nextNetworkCfgByPriority();
    void makeAdRequest(bool isFirstRequest);

    bool canRefresh() const;
    void timerRequestFreshAd();
    void requestFreshAd();
    void rollOver();

    bool adExists();
    std::optional<std::string> mostRecentNetworkName() const;

    void ignoreAutoRefreshTimer() { ignoreAutoRefreshTimer_ = true; }
    void doNotIgnoreAutoRefreshTimer() { ignoreAutoRefreshTimer_ = false; }
    bool isIgnoringAutoRefreshTimer() const { return ignoreAutoRefreshTimer_; }
    void ignoreNewAdRequests() { ignoreNewAdRequests_ = true; }
    void doNotIgnoreNewAdRequests() { ignoreNewAdRequests_ = false; }
    bool isIgnoringNewAdRequests() const { return ignoreNewAdRequests_; }

    // ---- metrics ----
    void metricPing(const fnd::URL& base, const std::string& nid, int netType);
    void reportExImpression(const std::string& nid, int netType);
    void reportExClick(const std::string& nid, int netType);

    gfx::Size actualAdSize() const;
    void rotateToOrientation(int orientation);

    // ---- banners ----
    // The banner goes in as the one of `from`, the adapter whose network a touch on it is
    // credited to (the current adapter when none is given: a banner the host hands over).
    void transitionToView(const std::shared_ptr<ui::View>& view,
                          const std::shared_ptr<MediatorAdNetworkAdapter>& from = nullptr);
    void replaceBannerViewWith(const std::shared_ptr<ui::View>& view) { transitionToView(view); }
    // `leaving` is the adapter of the banner that went; it is let go unless it still serves.
    void newAdAnimationDidStop(bool finished, const std::shared_ptr<ui::View>& oldBanner,
                               const std::shared_ptr<MediatorAdNetworkAdapter>& leaving = nullptr);

    bool pointInside(const gfx::Point& point, ui::Event* event) const override;
    void willMoveToSuperview(ui::View* newSuperview) override;
    void didMoveToWindow() override;

    // ---- what adapters report (MediatorAdapterOwner) ----
    void adapterDidReceiveAdView(MediatorAdNetworkAdapter& adapter, const std::shared_ptr<ui::View>& view) override;
    void adapterDidFailAd(MediatorAdNetworkAdapter& adapter, const fnd::Error& error) override;
    void adapterDidFinishAdRequest(MediatorAdNetworkAdapter& adapter) override;
    // Each open ad page holds the rotation; it goes on once the last has closed.
    std::unique_ptr<MediatorFullScreenHold> holdForFullScreen() override;
    void setShowingModalView(bool showing) { showingModalView_ = showing; }
    bool showingModalView() const { return showingModalView_ || fullScreenHolds_ > 0; }
    std::shared_ptr<MediatorAdNetworkAdapter> adRequestReturnsForAdapter(MediatorAdNetworkAdapter& adapter);

    // ---- reachability before a roll-over ----
    void reachabilityNotReachable(MediatorNetworkReachabilityWrapper& wrapper) override;
    void reachabilityBecameReachable(MediatorNetworkReachabilityWrapper& wrapper) override;

    // ---- configuration answers ----
    void mediatorConfigDidReceiveConfig(MediatorConfig& config) override;
    void mediatorConfigDidFail(MediatorConfig& config, const fnd::Error& error) override;
    std::optional<fnd::URL> mediatorConfigURL() override;

    void notifyDelegateOfErrorWithCode(int code, const std::string& description);
    void notifyDelegateOfError(const fnd::Error& error);

    // ---- resizing to the banner (the Korvane category) ----
    void resizeWithSize(const gfx::Size& size);
    void resize() { resizeWithSize(actualAdSize()); }
    void rotateToOrientationAndResize(int orientation);

    // ---- accessors ----
    const std::shared_ptr<MediatorConfig>& config() const { return config_; }
    void setConfig(std::shared_ptr<MediatorConfig> config);
    const std::vector<std::shared_ptr<const MediatorAdNetworkConfig>>& prioritizedAdNetCfgs() const {
        return prioritizedAdNetCfgs_;
    }
    const std::shared_ptr<MediatorAdNetworkAdapter>& currAdapter() const { return currAdapter_; }
    const std::shared_ptr<MediatorAdNetworkAdapter>& lastAdapter() const { return lastAdapter_; }
    std::optional<double> lastRequestTime() const { return lastRequestTime_; }
    const std::shared_ptr<fnd::Timer>& refreshTimer() const { return refreshTimer_; }
    const std::optional<fnd::Error>& lastError() const { return lastError_; }
    const std::shared_ptr<MediatorConfigStore>& configStore() const { return configStore_; }
    void setConfigStore(std::shared_ptr<MediatorConfigStore> store) { configStore_ = std::move(store); }
    const std::shared_ptr<MediatorNetworkReachabilityWrapper>& rollOverReachability() const {
        return rollOverReachability_;
    }
    void setTestDarts(std::vector<double> darts) {
        testDarts_ = std::move(darts);
        testDartIndex_ = 0;
    }
    bool isRequesting() const { return requesting_; }
    bool isAppInactive() const { return appInactive_; }
    unsigned configFetchAttempts() const { return configFetchAttempts_; }
    size_t pendingAdapterCount() const { return pendingAdapters_.size(); }

private:
    std::shared_ptr<MediatorView> self();
    void stopRefreshTimer();
    void firstCycleAfterConfig();
    void adRequestTimedOut(const std::shared_ptr<MediatorAdNetworkAdapter>& adapter);
    void setRollOverReachability(std::shared_ptr<MediatorNetworkReachabilityWrapper> r);
    // Lets go of the adapter: it reports to no one, and its request is cancelled when it has not
    // answered yet. One whose ad page is still open stays that page's listener until the page
    // closes (unless evenWithPageOpen).
    void detach(std::shared_ptr<MediatorAdNetworkAdapter> adapter, bool evenWithPageOpen = false);
    // Detaches the adapter unless it is still the current, the last or the shown banner's one.
    void letGo(const std::shared_ptr<MediatorAdNetworkAdapter>& adapter);
    void fullScreenHoldReleased();
    // Reports the shown banner's impression once it is on the screen and in view; until then it
    // is looked at again on every chance (and every kImpressionCheckInterval while in a window).
    void countImpressionIfSeen();
    bool bannerInView(const ui::View& banner) const;
    // Runs the call on a later turn of the main loop while the view lives.
    void later(const char* name, void (MediatorView::*call)());

    MediatorDelegate* delegate_ = nullptr;
    std::shared_ptr<MediatorConfig> config_;
    std::vector<std::shared_ptr<const MediatorAdNetworkConfig>> prioritizedAdNetCfgs_;
    double totalPercent_ = 0;
    bool ignoreAutoRefreshTimer_ = false;
    bool ignoreNewAdRequests_ = false;
    bool appInactive_ = false;
    bool showingModalView_ = false;
    bool requesting_ = false;
    std::shared_ptr<MediatorAdNetworkAdapter> currAdapter_;
    std::shared_ptr<MediatorAdNetworkAdapter> lastAdapter_;
    // The adapter whose banner is on screen: it keeps taking the banner's taps (and opening its
    // pages) until the next banner replaces it, whatever the rotation asks meanwhile.
    std::shared_ptr<MediatorAdNetworkAdapter> shownAdapter_;
    // Adapters let go while their ad page was open: kept until the page closes.
    std::vector<std::shared_ptr<MediatorAdNetworkAdapter>> openPageAdapters_;
    int fullScreenHolds_ = 0;
    std::optional<double> lastRequestTime_;  // shared-clock seconds
    std::map<int, std::shared_ptr<MediatorAdNetworkAdapter>> pendingAdapters_;
    std::shared_ptr<fnd::Timer> refreshTimer_;
    // The network of the banner on screen, for its click: the current adapter may already be
    // asking the next network while this banner stays. Its click is reported once.
    struct ShownBanner {
        std::weak_ptr<ui::View> view;
        std::shared_ptr<const MediatorAdNetworkConfig> network;
        bool sendsMetric = false;
        bool clickReported = false;
        bool impressionDue = false;  // an adapter's answer, not seen yet
    };
    mutable ShownBanner shownBanner_;
    // The network of a turn whose banner the host makes (an event): counted once that banner is seen.
    std::shared_ptr<const MediatorAdNetworkConfig> hostBannerDue_;
    std::optional<fnd::Error> lastError_;
    std::shared_ptr<MediatorConfigStore> configStore_;
    std::shared_ptr<MediatorNetworkReachabilityWrapper> rollOverReachability_;
    unsigned configFetchAttempts_ = 0;
    std::vector<double> testDarts_;
    size_t testDartIndex_ = 0;
    fnd::NotificationCenter::Token resignToken_{};
    fnd::NotificationCenter::Token activeToken_{};
    std::vector<std::shared_ptr<ui::View>> animatingOut_;
};

}  // namespace korvane
