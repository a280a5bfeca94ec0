/*
 * Runs a banner strip that rotates ads from several networks. A configuration comes from the
 * config store. When it arrives, the strip schedules a first cycle and, if the interval allows, a
 * repeating refresh timer. Each cycle lists the configured networks that have no request in
 * flight, sorted by priority. It picks one by weighted chance or by priority and has its adapter
 * request an ad under a time-out. After a failure it rolls over to the next entry once a
 * reachability check passes. Banners are animated in, and their impression and click pings wait
 * until the banner is seen or touched.
 */
#include "Mediator/MediatorView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "Mediator/MediatorAdapters.h"
#include "Mediator/MediatorError.h"
#include "Mediator/MediatorLog.h"
#include "Mediator/MediatorServices.h"
#include "core/Preferences.h"
#include "fnd/Clock.h"
#include "fnd/Locale.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/Trace.h"
#include "fnd/URLError.h"
#include "ui/Application.h"

namespace korvane {

namespace {

// Seeds random() once per process, on first use by either the dart or the random animation choice.
bool gSeeded = false;
// The host delegate of the one class-level prefetch in flight. While it is non-null, a second
// prefetch or update is refused; the listener clears it on success or failure.
MediatorDelegate* gPrefetchDelegate = nullptr;

void seedOnce() {
    if (gSeeded) return;
    srandom(static_cast<unsigned>(std::time(nullptr)));
    gSeeded = true;
}

double now() { return fnd::sharedClock()->now(); }

// The prefetch's listener: the class itself in the original, an object of its own here.
struct PrefetchListener : MediatorConfigDelegate {
    void mediatorConfigDidReceiveConfig(MediatorConfig& config) override {
        MediatorLogDebug("Fetched Ad network config: %s", config.description().c_str());
        // Cleared before the call, so the delegate may start another prefetch from inside it. It
        // is told with a null view.
        MediatorDelegate* d = gPrefetchDelegate;
        gPrefetchDelegate = nullptr;
        if (d) d->mediatorDidReceiveConfig(nullptr);
    }
    void mediatorConfigDidFail(MediatorConfig&, const fnd::Error& error) override {
        MediatorLogError("Failed pre-fetching Mediator config: %s", error.localizedDescription().c_str());
        gPrefetchDelegate = nullptr;
    }
    std::optional<fnd::URL> mediatorConfigURL() override {
        return gPrefetchDelegate ? gPrefetchDelegate->mediatorConfigURL() : std::nullopt;
    }
};

std::shared_ptr<PrefetchListener> prefetchListener() {
    // A single listener for every prefetch; the static keeps it alive for the store's callbacks.
    static auto listener = std::make_shared<PrefetchListener>();
    return listener;
}

}  // namespace

std::shared_ptr<MediatorView> MediatorView::requestMediatorViewWithDelegate(MediatorDelegate* delegate) {
    // The delegate's required operations are enforced by its type.
    auto view = std::make_shared<MediatorView>(delegate);
    // The view is already shared-owned here, which startGetConfig needs for self().
    view->startGetConfig();
    return view;
}

MediatorView::MediatorView(MediatorDelegate* delegate, std::shared_ptr<MediatorConfigStore> store)
    : ui::View(gfx::Rect(0, 0, 320, 50)),
      delegate_(delegate),
      configStore_(store ? std::move(store) : MediatorConfigStore::sharedStore()) {
    mediatorRegisterBuiltInAdapters();
    setBackgroundColor(gfx::Color::clear());
    setClipsToBounds(true);
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The observers capture a raw this; the destructor removes both before anything else.
    resignToken_ = center.addObserver(ui::kApplicationWillResignActiveNotification, nullptr, [this](const fnd::Notification&) {
        MediatorLogDebug("App become inactive, MediatorView will stop requesting ads");
        appInactive_ = true;
    });
    activeToken_ = center.addObserver(ui::kApplicationDidBecomeActiveNotification, nullptr, [this](const fnd::Notification&) {
        MediatorLogDebug("App become active, MediatorView will resume requesting ads");
        appInactive_ = false;
    });
}

MediatorView::~MediatorView() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(resignToken_);
    center.removeObserver(activeToken_);
    // Drops tasks keyed by this view on the current loop. Other queued work holds weak pointers
    // and finds no view.
    fnd::RunLoop::current().cancelPerformRequests(this);
    // Cleared first, so nothing that happens while the adapters are detached can reach the host
    // delegate.
    delegate_ = nullptr;
    if (config_) config_->removeDelegate(this);
    setRollOverReachability(nullptr);
    // Detached even with a page open: no hold release will come back to this view afterwards.
    detach(currAdapter_, true);
    detach(lastAdapter_, true);
    detach(shownAdapter_, true);
    // Iterates a copy, because detach erases from pendingAdapters_.
    for (auto pending = pendingAdapters_; auto& [type, adapter] : pending) detach(adapter, true);
    for (auto open = std::move(openPageAdapters_); auto& adapter : open) detach(adapter, true);
    stopRefreshTimer();
}

// Valid only once a shared_ptr owns the view; shared_from_this throws bad_weak_ptr otherwise, so
// it cannot be used from the constructor.
std::shared_ptr<MediatorView> MediatorView::self() {
    return std::static_pointer_cast<MediatorView>(shared_from_this());
}

void MediatorView::detach(std::shared_ptr<MediatorAdNetworkAdapter> adapter, bool evenWithPageOpen) {
    if (!adapter) return;
    // A request let go of while it waits would keep its connection open, and its network out of
    // every cycle, until an answer that reaches no one.
    const auto entry = adapter->networkConfig();
    const auto pending = entry ? pendingAdapters_.find(entry->networkType()) : pendingAdapters_.end();
    // Cancels only if this exact adapter is the pending one for its network type. A newer request
    // of the same type is left running.
    if (pending != pendingAdapters_.end() && pending->second == adapter) {
        pendingAdapters_.erase(pending);
        adapter->cancelAdRequest();
    }
    if (adapter->holdsFullScreen() && !evenWithPageOpen) {
        // Its page's close must still reach it to end the hold (and tell the host); it reports
        // no ad any more.
        adapter->setMediatorView(nullptr);
        // Kept at most once, so fullScreenHoldReleased revisits it after its page closes.
        if (std::find(openPageAdapters_.begin(), openPageAdapters_.end(), adapter) == openPageAdapters_.end())
            openPageAdapters_.push_back(std::move(adapter));
        return;
    }
    // Fully cut off: the adapter stops listening to its network and can reach neither the host nor
    // the view.
    adapter->stopBeingDelegate();
    adapter->setMediatorDelegate(nullptr);
    adapter->setMediatorView(nullptr);
}

void MediatorView::letGo(const std::shared_ptr<MediatorAdNetworkAdapter>& adapter) {
    // Adapters that are current, replaced but still on screen, or shown are kept. Any other one is
    // detached, though page holds are still respected.
    if (!adapter || adapter == currAdapter_ || adapter == lastAdapter_ || adapter == shownAdapter_) return;
    detach(adapter);
}

std::unique_ptr<MediatorFullScreenHold> MediatorView::holdForFullScreen() {
    // Counted per hold. The release callback holds only a weak view, so a hold that outlives the
    // strip does nothing.
    ++fullScreenHolds_;
    fnd::adTrace("strip %p held for a page (%d holds)", static_cast<void*>(this), fullScreenHolds_);
    std::weak_ptr<MediatorView> weak = self();
    return std::make_unique<MediatorFullScreenHold>([weak] {
        if (auto v = weak.lock()) v->fullScreenHoldReleased();
    });
}

void MediatorView::fullScreenHoldReleased() {
    // Never goes below zero, even with extra releases.
    if (fullScreenHolds_ > 0) --fullScreenHolds_;
    fnd::adTrace("strip %p hold released (%d holds)", static_cast<void*>(this), fullScreenHolds_);
    // Adapters kept only for their page go once it has closed (alive to the end of this turn:
    // the adapter may be inside its own callback).
    for (auto it = openPageAdapters_.begin(); it != openPageAdapters_.end();) {
        // An adapter whose page is still up stays; one whose hold has ended is detached.
        if ((*it)->holdsFullScreen()) {
            ++it;
            continue;
        }
        std::shared_ptr<MediatorAdNetworkAdapter> closed = std::move(*it);
        it = openPageAdapters_.erase(it);
        detach(closed);
        fnd::RunLoop::current().post([closed] {});
    }
    // With a page closed, the banner may be visible again, so an impression still due is checked.
    countImpressionIfSeen();
}

// Runs the member on the main loop's next turn, keyed by this and name so that
// cancelPerformRequests can drop it. The weak pointer makes it a no-op once the view is gone.
void MediatorView::later(const char* name, void (MediatorView::*call)()) {
    std::weak_ptr<MediatorView> weak = self();
    fnd::RunLoop::main().performAfterDelay(this, name, 0, [weak, call] {
        if (auto v = weak.lock()) ((*v).*call)();
    });
}

void MediatorView::setDelegate(MediatorDelegate* delegate) {
    delegate_ = delegate;
    if (currAdapter_) currAdapter_->setMediatorDelegate(delegate);
    if (lastAdapter_) lastAdapter_->setMediatorDelegate(delegate);
    if (shownAdapter_) shownAdapter_->setMediatorDelegate(delegate);
    // Adapters kept only for an open page get the new delegate too, so their close still reaches
    // the host.
    for (const auto& adapter : openPageAdapters_) adapter->setMediatorDelegate(delegate);
}

void MediatorView::setConfig(std::shared_ptr<MediatorConfig> config) {
    if (config_ == config) return;
    // Stops listening to the old config before replacing it, so a late answer from it cannot reach
    // this view.
    if (config_) config_->removeDelegate(this);
    config_ = std::move(config);
}

void MediatorView::stopRefreshTimer() {
    if (refreshTimer_) refreshTimer_->invalidate();
    refreshTimer_.reset();
}

void MediatorView::setRollOverReachability(std::shared_ptr<MediatorNetworkReachabilityWrapper> r) {
    // Reassigning the same wrapper keeps it scheduled. Any other value, nullptr included, silences
    // and unschedules the old one.
    if (rollOverReachability_ && rollOverReachability_ != r) {
        rollOverReachability_->setDelegate(nullptr);
        rollOverReachability_->unscheduleFromCurrentRunLoop();
    }
    rollOverReachability_ = std::move(r);
}

// ---- configuration ----

void MediatorView::startGetConfig() {
    stopRefreshTimer();
    // Reset per fetch: mediatorConfigDidFail needs three failures in a row before it reports an
    // error.
    configFetchAttempts_ = 0;
    // Without a delegate there is no application key, so nothing is fetched.
    if (!delegate_ || !configStore_) return;
    setConfig(configStore_->getConfig(delegate_->mediatorApplicationKey(), std::weak_ptr<MediatorConfigDelegate>(self())));
}

void MediatorView::attemptFetchConfig() {
    if (!delegate_ || !configStore_) return;
    // Replaces config_ only when the store returns a config; otherwise the current one stays.
    if (auto c = configStore_->fetchConfig(delegate_->mediatorApplicationKey(),
                                           std::weak_ptr<MediatorConfigDelegate>(self())))
        setConfig(std::move(c));
}

void MediatorView::updateMediatorConfig() {
    stopRefreshTimer();
    MediatorLogDebug("======== Updating config ========");
    configFetchAttempts_ = 0;
    attemptFetchConfig();
}

void MediatorView::startPreFetchingConfigurationDataWithDelegate(MediatorDelegate* delegate) {
    // Only one class-level prefetch or update runs at a time. A second call is logged and dropped,
    // not queued.
    if (gPrefetchDelegate) {
        MediatorLogWarn("Called startPreFetchingConfig when another fetch is in progress");
        return;
    }
    if (!delegate) return;
    gPrefetchDelegate = delegate;
    // The delegate is told through prefetchListener, because no view exists for it.
    MediatorConfigStore::sharedStore()->getConfig(delegate->mediatorApplicationKey(), prefetchListener());
}

void MediatorView::updateMediatorConfigWithDelegate(MediatorDelegate* delegate) {
    if (gPrefetchDelegate) {
        MediatorLogWarn("Called updateConfig when another fetch is in progress");
        return;
    }
    if (!delegate) return;
    gPrefetchDelegate = delegate;
    MediatorConfigStore::sharedStore()->fetchConfig(delegate->mediatorApplicationKey(), prefetchListener());
}

std::optional<fnd::URL> MediatorView::mediatorConfigURL() {
    return delegate_ ? delegate_->mediatorConfigURL() : std::nullopt;
}

void MediatorView::mediatorConfigDidReceiveConfig(MediatorConfig& config) {
    // Answers for a config other than config_ are ignored, for example one replaced in mid-fetch.
    if (&config != config_.get()) {
        MediatorLogWarn("MediatorView: getting mediatorConfigDidReceiveConfig callback from unknown MediatorConfig object");
        return;
    }
    MediatorLogDebug("Fetched Ad network config: %s", config.description().c_str());
    // Keeps the view alive while the host delegate runs, since the delegate may drop its last
    // reference.
    auto keep = self();
    if (delegate_) delegate_->mediatorDidReceiveConfig(this);
    // With ads off, the host is told and neither a cycle nor a timer starts.
    if (config.adsAreOff()) {
        if (delegate_) delegate_->mediatorReceivedNotificationAdsAreOff(*this);
        return;
    }
    // Deferred to the next turn, so the host's reaction to mediatorDidReceiveConfig comes first.
    // If that reaction starts a request, firstCycleAfterConfig skips.
    later("firstCycleAfterConfig", &MediatorView::firstCycleAfterConfig);
    // The timer starts only when the interval exceeds kMinimumRequestInterval. A shorter or equal
    // interval would always be refused as too soon by timerRequestFreshAd.
    if (config.refreshInterval() > kMinimumRequestInterval) {
        stopRefreshTimer();
        std::weak_ptr<MediatorView> weak = keep;
        // Repeating. Once the view is gone, the timer invalidates itself on its next fire.
        refreshTimer_ = fnd::Timer::scheduled(config.refreshInterval(), true, [weak](fnd::Timer& t) {
            if (auto v = weak.lock()) v->timerRequestFreshAd();
            else t.invalidate();
        });
    }
}

void MediatorView::mediatorConfigDidFail(MediatorConfig& config, const fnd::Error& error) {
    // Unlike the success path, a failure arriving while no config_ is set is still counted.
    if (config_ && &config != config_.get()) {
        MediatorLogWarn("MediatorView: getting mediatorConfigDidFail callback from unknown MediatorConfig object");
        return;
    }
    // Failures 1 and 2 retry on the next turn; the third in a row is reported to the host.
    if (++configFetchAttempts_ > 2) {
        MediatorLogError("Failed fetching Mediator config: %s", error.localizedDescription().c_str());
        notifyDelegateOfError(error);
    } else {
        later("attemptFetchConfig", &MediatorView::attemptFetchConfig);
    }
}

void MediatorView::firstCycleAfterConfig() {
    // A paused host (a hidden strip) asks when it shows again; a request under way (the host's
    // own refresh came first) is not doubled.
    if (ignoreNewAdRequests_ || requesting_) {
        MediatorLogDebug("Configuration arrived while paused or requesting, no new ad request");
        return;
    }
    buildPrioritizedAdNetCfgsAndMakeRequest();
}

// ---- choosing a network ----

void MediatorView::buildPrioritizedAdNetCfgsAndMakeRequest() {
    // Rebuilt each cycle from the full config, so every network gets another chance. Types that
    // already have a request in flight are left out.
    prioritizedAdNetCfgs_.clear();
    totalPercent_ = 0;
    if (config_) {
        for (const auto& entry : config_->adNetworkConfigs()) {
            if (pendingAdapters_.count(entry->networkType())) {
                MediatorLogDebug("Already has pending ad request for network type %d, not adding ad network config %s",
                                 entry->networkType(), entry->description().c_str());
                continue;
            }
            prioritizedAdNetCfgs_.push_back(entry);
        }
    }
    // Stable, so equal priorities keep their config order; lower priority values come first.
    std::stable_sort(prioritizedAdNetCfgs_.begin(), prioritizedAdNetCfgs_.end(),
                     [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
    // totalPercent_ sums the weights of the listed entries only, not of the whole config.
    for (const auto& entry : prioritizedAdNetCfgs_) totalPercent_ += entry->trafficPercentage();
    // A fresh cycle picks by percentage; later roll-overs use makeAdRequest(false) and go by
    // priority.
    makeAdRequest(true);
}

double MediatorView::nextDart() {
    if (!testDarts_.empty()) {
        // Test darts cycle in order, wrapping to the start. They are clamped just under the total
        // so that they always hit an entry.
        if (testDartIndex_ >= testDarts_.size()) testDartIndex_ = 0;
        double dart = testDarts_[testDartIndex_++];
        if (dart >= totalPercent_) dart = totalPercent_ - 0.001;
        return dart;
    }
    seedOnce();
    // random() may give 0: the dart must never fall below the first weight's start.
    double dart = (std::max<long>(random(), 1) - 1) / 2147483647.0 * totalPercent_;
    // Falls in [0, totalPercent_). For example, with weights 30 and 70, random() of 1073741824
    // gives a dart near 50, which lands in the second entry.
    return dart;
}

std::shared_ptr<const MediatorAdNetworkConfig> MediatorView::nextNetworkCfgByPercent() {
    if (prioritizedAdNetCfgs_.empty()) return nullptr;
    const double dart = nextDart();
    double sum = 0;
    // Fallback for a dart that no running sum exceeds, since floating-point sums can fall short of
    // totalPercent_.
    std::shared_ptr<const MediatorAdNetworkConfig> chosen = prioritizedAdNetCfgs_.back();
    for (const auto& entry : prioritizedAdNetCfgs_) {
        sum += entry->trafficPercentage();
        // Strictly greater: a dart of exactly 30 with weights 30 and 70 goes to the second entry.
        // A zero-weight entry never raises the sum, so the loop never picks it.
        if (sum > dart) {
            chosen = entry;
            break;
        }
    }
    MediatorLogDebug(">>>> By Percent chosen %s (%s), dart %lf in %lf", chosen->nid().value_or("").c_str(),
                     chosen->networkName().value_or("").c_str(), dart, totalPercent_);
    return chosen;
}

std::shared_ptr<const MediatorAdNetworkConfig> MediatorView::nextNetworkCfgByPriority() {
    if (prioritizedAdNetCfgs_.empty()) return nullptr;
    // The list is sorted, so the front is the lowest priority value not yet tried this cycle.
    auto chosen = prioritizedAdNetCfgs_.front();
    MediatorLogDebug(">>>> By Priority chosen %s (%s)", chosen->nid().value_or("").c_str(),
                     chosen->networkName().value_or("").c_str());
    return chosen;
}

void MediatorView::makeAdRequest(bool isFirstRequest) {
    // Every listed network has been tried this cycle, or none was listed.
    if (prioritizedAdNetCfgs_.empty()) {
        notifyDelegateOfErrorWithCode(MediatorErrorNoMoreNetworks, "No more ad networks to roll over");
        return;
    }
    // While an ad's page is open, no request is made and requesting_ is left as it was.
    if (showingModalView()) {
        MediatorLogDebug("Modal view is active, not going to request another ad");
        return;
    }
    // Drops any roll-over reachability check still waiting, since a request is being made now.
    setRollOverReachability(nullptr);
    if (requesting_) MediatorLogDebug("Already requesting ad, will request a new one.");
    requesting_ = true;

    // Picks by percentage only for a cycle's first request when some weight is positive.
    // Roll-overs and all-zero weights go by priority.
    auto entry = isFirstRequest && totalPercent_ > 0 ? nextNetworkCfgByPercent() : nextNetworkCfgByPriority();
    if (!entry || !entry->adapterClass().make) {
        requesting_ = false;
        notifyDelegateOfErrorWithCode(MediatorErrorNoMoreNetworks, "No more ad networks to request");
        return;
    }
    auto adapter = entry->adapterClass().make(delegate_, this, config_, entry);
    if (!adapter) {
        requesting_ = false;
        notifyDelegateOfErrorWithCode(MediatorErrorNoMoreNetworks, "No more ad networks to request");
        return;
    }
    // The banner of the adapter being replaced stays until the new one is animated in, and its
    // adapter with it.
    std::shared_ptr<MediatorAdNetworkAdapter> older = lastAdapter_;
    // Adapters shift down: current becomes last and the new one becomes current. The previous last
    // is let go unless it is still on screen.
    lastAdapter_ = currAdapter_;
    currAdapter_ = adapter;
    // A host banner still due from the replaced adapter's event is no longer counted.
    hostBannerDue_.reset();
    letGo(older);
    // Removed so that a roll-over cannot retry the same entry in this cycle.
    prioritizedAdNetCfgs_.erase(std::find(prioritizedAdNetCfgs_.begin(), prioritizedAdNetCfgs_.end(), entry));
    lastRequestTime_ = now();
    // Marks the type as busy; buildPrioritizedAdNetCfgsAndMakeRequest skips it until the adapter
    // answers, fails or times out.
    pendingAdapters_[entry->networkType()] = adapter;
    // The banner on screen (and a page it opened) keeps its adapter listening until replaced.
    if (lastAdapter_ && lastAdapter_ != shownAdapter_ && !lastAdapter_->holdsFullScreen() &&
        lastAdapter_->networkConfig() && lastAdapter_->networkConfig()->networkType() == entry->networkType())
        lastAdapter_->stopBeingDelegate();
    // A network that never answers would hold the rotation: its request ends at a time-out.
    fnd::RunLoop::main().cancelPerformRequests(this, "adRequestTimedOut");
    std::weak_ptr<MediatorView> weak = self();
    std::weak_ptr<MediatorAdNetworkAdapter> weakAdapter = adapter;
    // Only the newest request has a time-out pending. It acts only if both the view and the
    // adapter still exist.
    fnd::RunLoop::main().performAfterDelay(this, "adRequestTimedOut", kAdRequestTimeout, [weak, weakAdapter] {
        auto v = weak.lock();
        auto a = weakAdapter.lock();
        if (v && a) v->adRequestTimedOut(a);
    });
    // Called only after all the bookkeeping, so an answer given from inside getAd already finds
    // the adapter current and pending.
    adapter->getAd();
}

void MediatorView::adRequestTimedOut(const std::shared_ptr<MediatorAdNetworkAdapter>& adapter) {
    // Ignored if a newer request replaced this adapter or it has already answered.
    if (adapter != currAdapter_ || !requesting_) return;
    auto entry = adapter->networkConfig();
    if (!entry || pendingAdapters_.count(entry->networkType()) == 0) return;
    MediatorLogDebug("Ad request of adapter (nid %s) timed out", entry->nid().value_or("").c_str());
    // Given up: its connection closes before the next network is asked, and a late answer
    // lands nowhere.
    detach(adapter);
    // Handled like a network failure with a timed-out URL error, so the cycle rolls over. detach
    // already took it out of pendingAdapters_, so adapterDidFailAd's lookup finds nothing to free.
    adapterDidFailAd(*adapter, fnd::makeURLError(fnd::URLErrorCode::TimedOut));
}

bool MediatorView::canRefresh() const {
    return !ignoreNewAdRequests_ && !ignoreAutoRefreshTimer_ && !appInactive_ && !showingModalView();
}

void MediatorView::timerRequestFreshAd() {
    if (!canRefresh()) {
        MediatorLogDebug("Not going to refresh due to flags, app not active or modal");
        return;
    }
    // A tick within kMinimumRequestInterval of the last request, equal included, is skipped and
    // waits for the next one.
    if (lastRequestTime_ && now() - *lastRequestTime_ <= kMinimumRequestInterval) {
        MediatorLogDebug("Ad refresh timer fired too soon after last ad request, ignoring");
        return;
    }
    if (requesting_) {
        MediatorLogDebug("Ad refresh timer fired while a request is pending, ignoring");
        return;
    }
    MediatorLogDebug("======== Refreshing ad due to timer ========");
    buildPrioritizedAdNetCfgsAndMakeRequest();
}

void MediatorView::requestFreshAd() {
    // Off the main thread it re-enters through later on the main loop, and the checks below run
    // there.
    if (!fnd::RunLoop::isMainThread()) {
        later("requestFreshAd", &MediatorView::requestFreshAd);
        return;
    }
    // Each refusal reaches the host as an error with its own code, checked in this order.
    if (ignoreNewAdRequests_) return notifyDelegateOfErrorWithCode(MediatorErrorIgnoringRequests, "ignoreNewAdRequests flag set");
    if (requesting_) return notifyDelegateOfErrorWithCode(MediatorErrorRequestInProgress, "Ad request already in progress");
    if (showingModalView()) return notifyDelegateOfErrorWithCode(MediatorErrorModalViewActive, "Modal view active");
    if (!config_ || !config_->hasConfig()) return notifyDelegateOfErrorWithCode(MediatorErrorNoConfig, "No ad configuration");
    if (lastRequestTime_) {
        const double since = now() - *lastRequestTime_;
        if (since <= kMinimumRequestInterval)
            return notifyDelegateOfErrorWithCode(
                MediatorErrorRequestTooSoon,
                fnd::format("Requesting fresh ad too soon! It has been only %lfs. Minimum %lfs", since,
                            static_cast<double>(static_cast<float>(kMinimumRequestInterval))));
    }
    buildPrioritizedAdNetCfgsAndMakeRequest();
}

void MediatorView::rollOver() {
    // Checked before the thread hop too, so a paused strip drops roll-overs at once.
    if (ignoreNewAdRequests_) return;
    if (!fnd::RunLoop::isMainThread()) {
        later("rollOver", &MediatorView::rollOver);
        return;
    }
    // false: the next network by priority, not by percentage.
    makeAdRequest(false);
}

// The banner on show is the subview tagged kBannerTag. An outgoing banner loses its tag as soon as
// its transition starts.
bool MediatorView::adExists() { return viewWithTag(kBannerTag) != nullptr; }

std::optional<std::string> MediatorView::mostRecentNetworkName() const {
    if (!currAdapter_ || !currAdapter_->networkConfig()) return std::nullopt;
    return currAdapter_->networkConfig()->networkName();
}

// ---- metrics ----

void MediatorView::metricPing(const fnd::URL& base, const std::string& nid, int netType) {
    auto escape = [](const std::string& s) { return fnd::percentEscape(s, "!*'();:@&=+$,/?%#[]"); };
    std::string query = fnd::format("?appid=%s&nid=%s&type=%d&country_code=%s&appver=%d&client=1",
                                    escape(config_ ? config_->appKey() : "").c_str(), escape(nid).c_str(), netType,
                                    escape(fnd::currentLocale().identifier).c_str(), MediatorConfig::kAppVersion);
    // Parsed relative to base; if that fails, nothing is sent.
    auto url = fnd::URL::parse(query, base);
    if (!url) return;
    MediatorLogDebug("Sending metric ping");
    mediatorSendPing(url->absoluteURL());
}

void MediatorView::reportExImpression(const std::string& nid, int netType) {
    // The host delegate's URL wins. Without one, the server setting's /exmet.php is used, and with
    // neither no ping is sent.
    std::optional<fnd::URL> base = delegate_ ? delegate_->mediatorImpMetricURL() : std::nullopt;
    if (!base) base = mediatorServiceURL(Preferences::kMediatorServerURLKey, "/exmet.php");
    if (base) metricPing(*base, nid, netType);
}

void MediatorView::reportExClick(const std::string& nid, int netType) {
    std::optional<fnd::URL> base = delegate_ ? delegate_->mediatorClickMetricURL() : std::nullopt;
    // Same fallback order as impressions, with /exclick.php.
    if (!base) base = mediatorServiceURL(Preferences::kMediatorServerURLKey, "/exclick.php");
    if (base) metricPing(*base, nid, netType);
}

gfx::Size MediatorView::actualAdSize() const {
    // 320x50 until the current adapter has a view of its own.
    if (!currAdapter_ || !currAdapter_->adNetworkView()) return gfx::Size(320, 50);
    return currAdapter_->adNetworkView()->frame().size;
}

void MediatorView::rotateToOrientation(int orientation) {
    if (currAdapter_) currAdapter_->rotateToOrientation(orientation);
}

// ---- banners ----

void MediatorView::transitionToView(const std::shared_ptr<ui::View>& view,
                                    const std::shared_ptr<MediatorAdNetworkAdapter>& from) {
    if (!view) return;
    ui::View* current = viewWithTag(kBannerTag);
    // The host's banner of an event's turn: its impression is due once it is seen.
    std::shared_ptr<const MediatorAdNetworkConfig> hostDue = from ? nullptr : std::move(hostBannerDue_);
    // The strip already shows this view, so nothing moves; only a host-due impression is recorded.
    if (current == view.get()) {
        MediatorLogDebug("ignoring ad transition to itself");
        // The banner on show took the turn's new ad itself.
        if (hostDue) {
            shownBanner_ = ShownBanner{view, hostDue, true, false, true};
            countImpressionIfSeen();
        }
        return;
    }
    view->setTag(kBannerTag);
    fnd::adTrace("strip %p shows banner %p", static_cast<void*>(this), static_cast<void*>(view.get()));
    const auto& adapter = from ? from : currAdapter_;
    // With no adapter named, the current one supplies the metric flag and network. An adapter's
    // banner is due an impression only if from sends metrics and has a network entry.
    const bool sendsMetric = adapter && adapter->shouldSendExMetric();
    // An adapter's answer counts its impression once seen; so does the host's banner of an event.
    if (hostDue) shownBanner_ = ShownBanner{view, hostDue, true, false, true};
    else
        shownBanner_ = ShownBanner{view, adapter ? adapter->networkConfig() : nullptr, sendsMetric, false,
                                   from && sendsMetric && from->networkConfig()};
    // The adapter whose banner is leaving is released only once that banner is off screen.
    std::shared_ptr<MediatorAdNetworkAdapter> leaving = std::move(shownAdapter_);
    shownAdapter_ = from;
    // The instant cases tell the host on the next turn. An animated transition tells it from
    // newAdAnimationDidStop instead.
    auto announce = [this] {
        std::weak_ptr<MediatorView> weak = self();
        fnd::RunLoop::main().performAfterDelay(this, "mediatorDidAnimateToNewAdIn", 0, [weak] {
            if (auto v = weak.lock())
                if (v->delegate_) v->delegate_->mediatorDidAnimateToNewAdIn(*v);
        });
    };
    // No banner yet: the new one is shown at once, without animation.
    if (!current) {
        addSubview(view);
        letGo(leaving);
        countImpressionIfSeen();
        announce();
        return;
    }
    std::shared_ptr<ui::View> old = current->sharedFromThis();
    // Untagged at once, so viewWithTag finds only the incoming banner while the old one animates
    // out.
    old->setTag(0);
    int type = config_ ? config_->bannerAnimationType() : 0;
    // 8 picks one of the animations 1-7 at random.
    if (type == 8) {
        seedOnce();
        type = static_cast<int>(random() % 7) + 1;
        MediatorLogDebug("Animation type chosen by random is %d", type);
    }
    // The current adapter may veto the type, which falls back to an instant swap.
    if (currAdapter_ && !currAdapter_->isBannerAnimationOK(type)) type = 0;
    if (type == 0) {
        old->removeFromSuperview();
        addSubview(view);
        letGo(leaving);
        countImpressionIfSeen();
        announce();
        return;
    }
    gfx::Rect f = view->frame();
    // 5 and 6 slide in from the left and right edges: the banner starts one width off to that side
    // and is animated to x 0 below.
    if (type == 5) {
        f.origin.x = -f.size.width;
        view->setFrame(f);
        addSubview(view);
    } else if (type == 6) {
        f.origin.x = bounds().size.width;
        view->setFrame(f);
        addSubview(view);
    } else if (type == 7) {
        // 7 fades in from fully transparent.
        view->setAlpha(0);
        addSubview(view);
    }
    MediatorLogDebug("Beginning MediatorAdTransition animation currAdView %p incoming %p",
                     static_cast<void*>(old.get()), static_cast<void*>(view.get()));
    // Holds the old banner until the animation stops, since it has lost its tag and may already be
    // out of the view tree.
    animatingOut_.push_back(old);
    std::weak_ptr<MediatorView> weak = self();
    ui::View::beginAnimations("MediatorAdTransition", old.get());
    // The stop callback keeps the old banner and the leaving adapter alive until the animation
    // ends.
    ui::View::setAnimationDidStopCallback([weak, old, leaving](const std::string&, bool finished, void*) {
        if (auto v = weak.lock()) v->newAdAnimationDidStop(finished, old, leaving);
    });
    ui::View::setAnimationBeginsFromCurrentState(true);
    ui::View::setAnimationDuration(kTransitionDuration);
    switch (type) {
    case 1: case 2: case 3: case 4: {
        static const ui::ViewAnimationTransition kinds[] = {
            ui::ViewAnimationTransition::FlipFromLeft, ui::ViewAnimationTransition::FlipFromRight,
            ui::ViewAnimationTransition::CurlUp, ui::ViewAnimationTransition::CurlDown};
        addSubview(view);
        old->removeFromSuperview();
        // 1-4 map in order to flip left, flip right, curl up and curl down. The swap itself
        // happens inside the animation block.
        ui::View::setAnimationTransition(kinds[type - 1], this, false);
        break;
    }
    case 5: case 6:
        f.origin.x = 0;
        view->setFrame(f);
        break;
    case 7:
        view->setAlpha(1.0);
        break;
    default:
        addSubview(view);
        MediatorLogWarn("Unrecognized Animation type: %d", type);
        break;
    }
    ui::View::commitAnimations();
    // Checked at once. If the banner is not seen yet, countImpressionIfSeen retries on a timer.
    countImpressionIfSeen();
}

void MediatorView::newAdAnimationDidStop(bool finished, const std::shared_ptr<ui::View>& oldBanner,
                                         const std::shared_ptr<MediatorAdNetworkAdapter>& leaving) {
    MediatorLogDebug("animation MediatorAdTransition finished %s context %p", finished ? "YES" : "NO",
                     static_cast<void*>(oldBanner.get()));
    // Runs whether or not the animation finished, so an interrupted transition still removes the
    // old banner.
    if (oldBanner) oldBanner->removeFromSuperview();
    animatingOut_.erase(std::remove(animatingOut_.begin(), animatingOut_.end(), oldBanner), animatingOut_.end());
    // The replaced adapter is now off screen and may go. leaving is released too, unless it is the
    // same adapter.
    std::shared_ptr<MediatorAdNetworkAdapter> last = std::move(lastAdapter_);
    letGo(last);
    if (leaving != last) letGo(leaving);
    countImpressionIfSeen();
    if (delegate_) delegate_->mediatorDidAnimateToNewAdIn(*this);
}

bool MediatorView::pointInside(const gfx::Point& point, ui::Event* event) const {
    const bool inside = ui::View::pointInside(point, event);
    if (inside && (!event || event->type() == ui::Event::Type::Touches))
        fnd::adTrace("strip %p touched: click ping already sent %d, modal %d", static_cast<const void*>(this),
                     shownBanner_.clickReported, showingModalView());
    // A touch on the banner on screen whose click was not reported yet: one click ping per
    // shown ad, naming that banner's network. An event without a type (none given) counts as a
    // touch.
    ShownBanner& shown = shownBanner_;
    auto banner = shown.view.lock();
    // Also requires the shown banner to still be this strip's tagged subview, so no ping goes out
    // after it was replaced or removed.
    if (inside && banner && banner->superview() == this && banner->tag() == kBannerTag && shown.network &&
        shown.sendsMetric && !shown.clickReported && (!event || event->type() == ui::Event::Type::Touches)) {
        shown.clickReported = true;
        fnd::adTrace("strip %p click ping", static_cast<const void*>(this));
        // Hit testing is const, so the ping goes through a const_cast; clickReported is written
        // through shownBanner_, which must be mutable.
        const_cast<MediatorView*>(this)->reportExClick(shown.network->nid().value_or(""), shown.network->networkType());
    }
    return inside;
}

void MediatorView::willMoveToSuperview(ui::View* newSuperview) {
    // Leaving the view tree stops the refresh timer. It is restarted only when a config arrives,
    // not on return.
    if (!newSuperview) stopRefreshTimer();
}

// The expiry check skips a view that is not shared-owned, since countImpressionIfSeen calls
// self().
void MediatorView::didMoveToWindow() {
    // Back on the screen (a covering screen or a launch ad has gone): a banner not seen yet may be now.
    if (window() && !weak_from_this().expired()) countImpressionIfSeen();
}

namespace {

// Whether the view, or one of its subviews, hides what lies under the point (window
// coordinates). A view that takes touches there hides it with whatever it draws (a full-screen
// ad, an overlay, a presented screen, also while it fades in). One that takes no touches hides
// it only where it draws fully opaque: a translucent one (the app's brightness layer) only
// tints what shows through. `touches` and `opacity` are what the view's ancestors pass on.
bool hidesPoint(const ui::View& view, const gfx::Point& point, bool touches = true, double opacity = 1) {
    // A hidden or near-transparent view hides nothing, and neither do its subviews.
    if (view.isHidden() || view.alpha() < 0.01) return false;
    touches = touches && view.isUserInteractionEnabled();
    opacity *= view.alpha();
    const bool inside = view.bounds().contains(view.convertPointFrom(point, nullptr));
    if (inside) {
        // A view with layer contents is taken to fill its bounds; otherwise its background
        // colour's alpha is its fill.
        const double fill = view.layer().contents()  ? 1.0
                            : view.backgroundColor() ? view.backgroundColor()->alpha
                                                     : 0.0;
        // For example, a touch-less view at alpha 0.5 with an opaque background reaches 0.5 and
        // only tints. The same view taking touches hides the point.
        if (fill > 0 && (touches || opacity * fill >= 1.0)) return true;
    }
    // A clipping view cannot draw subviews outside its bounds, so its subtree is skipped there.
    if (!inside && view.clipsToBounds()) return false;
    for (const auto& sub : view.subviews())
        if (hidesPoint(*sub, point, touches, opacity)) return true;
    return false;
}

}  // namespace

bool MediatorView::bannerInView(const ui::View& banner) const {
    // This strip's own ad page is open over it.
    if (showingModalView()) return false;
    ui::Window* win = banner.window();
    if (!win) return false;
    // Hidden or near-transparent (alpha under 0.01) anywhere up the chain means not seen.
    for (const ui::View* v = &banner; v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    const gfx::Rect b = banner.bounds();
    if (b.size.width <= 0 || b.size.height <= 0) return false;
    // Only the banner's centre is tested, in window coordinates: a banner partly covered still
    // counts as seen if its middle shows.
    const gfx::Point middle = banner.convertPointTo(gfx::Point(b.midX(), b.midY()), nullptr);
    // Off the window, or cut off by a view that clips (a strip below its screen's edge).
    for (const ui::View* v = banner.superview(); v; v = v->superview())
        if ((v->clipsToBounds() || !v->superview()) && !v->bounds().contains(v->convertPointFrom(middle, nullptr)))
            return false;
    // Hidden by a view in front of it: a full-screen ad, an overlay, a presented screen; not
    // by a tint.
    for (const ui::View* v = &banner; v->superview(); v = v->superview()) {
        // Only siblings after each ancestor in its superview's list are drawn over it, so only
        // they are tested.
        const auto& siblings = v->superview()->subviews();
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == v; });
        if (it == siblings.end()) continue;
        for (++it; it != siblings.end(); ++it)
            if (const ui::View& front = **it; hidesPoint(front, middle)) {
                if (fnd::adTraceOn())
                    fnd::adTrace("strip %p banner hidden by %s %p (in front of %s)", static_cast<const void*>(this),
                                 fnd::traceTypeName(typeid(front)).c_str(), static_cast<const void*>(&front),
                                 fnd::traceTypeName(typeid(*v)).c_str());
                return false;
            }
    }
    return true;
}

void MediatorView::countImpressionIfSeen() {
    // A pending re-check is dropped first, so at most one is ever queued.
    fnd::RunLoop::main().cancelPerformRequests(this, "countImpressionIfSeen");
    ShownBanner& shown = shownBanner_;
    auto banner = shown.view.lock();
    if (!shown.impressionDue || !banner || banner->superview() != this || banner->tag() != kBannerTag) return;
    if (bannerInView(*banner)) {
        // Cleared before the ping, so each shown banner reports its impression at most once.
        shown.impressionDue = false;
        fnd::adTrace("strip %p impression of banner %p", static_cast<void*>(this), static_cast<void*>(banner.get()));
        reportExImpression(shown.network->nid().value_or(""), shown.network->networkType());
        return;
    }
    // Covered or hidden: looked at again shortly. Off every window it waits to be put back.
    fnd::adTrace("strip %p banner %p not seen: modal %d, in a window %d", static_cast<void*>(this),
                 static_cast<void*>(banner.get()), showingModalView(), banner->window() != nullptr);
    // didMoveToWindow restarts the check when the strip is back in a window.
    if (!banner->window()) return;
    std::weak_ptr<MediatorView> weak = self();
    fnd::RunLoop::main().performAfterDelay(this, "countImpressionIfSeen", kImpressionCheckInterval, [weak] {
        if (auto v = weak.lock()) v->countImpressionIfSeen();
    });
}

// ---- adapters' answers ----

std::shared_ptr<MediatorAdNetworkAdapter> MediatorView::adRequestReturnsForAdapter(MediatorAdNetworkAdapter& adapter) {
    // Looked up by network type (0 without an entry). The pending slot is freed even when a
    // different adapter of that type answered, which is logged.
    const int type = adapter.networkConfig() ? adapter.networkConfig()->networkType() : 0;
    auto it = pendingAdapters_.find(type);
    if (it == pendingAdapters_.end()) return nullptr;
    std::shared_ptr<MediatorAdNetworkAdapter> removed = it->second;
    if (removed.get() != &adapter)
        MediatorLogError("Stored pending adapter %s for network type %d is different from the one sending the adapter callback %s",
                         removed->adapterClassName(), type, adapter.adapterClassName());
    pendingAdapters_.erase(it);
    // Alive until the end of this turn: the adapter may be inside its own callback.
    fnd::RunLoop::current().post([removed] {});
    return removed;
}

void MediatorView::adapterDidReceiveAdView(MediatorAdNetworkAdapter& adapter, const std::shared_ptr<ui::View>& view) {
    // The pending slot is freed first, even for a stale adapter, so its network type can be
    // requested again.
    adRequestReturnsForAdapter(adapter);
    if (&adapter != currAdapter_.get()) {
        MediatorLogDebug("Received didReceiveAdView from a stale adapter %s", adapter.adapterClassName());
        return;
    }
    auto entry = adapter.networkConfig();
    MediatorLogDebug("Received ad from adapter (nid %s)", entry ? entry->nid().value_or("").c_str() : "");
    std::weak_ptr<MediatorView> weak = self();
    std::shared_ptr<MediatorAdNetworkAdapter> from = currAdapter_;
    // The transition is posted to the main loop's next turn rather than run inside the adapter's
    // callback.
    fnd::RunLoop::main().post([weak, view, from] {
        if (auto v = weak.lock()) v->transitionToView(view, from);
    });
    // The banner is owned by its adapter until it is shown; keep it for the posted transition.
    // Its impression counts when it is seen, not on arrival (it may arrive under an ad's page).
    if (view && adapter.adNetworkView() != view) adapter.setAdNetworkView(view);
    requesting_ = false;
    if (delegate_) delegate_->mediatorDidReceiveAd(*this);
}

void MediatorView::adapterDidFinishAdRequest(MediatorAdNetworkAdapter& adapter) {
    adRequestReturnsForAdapter(adapter);
    if (&adapter != currAdapter_.get()) {
        MediatorLogDebug("Received adapterDidFinishAdRequest from a stale adapter");
        return;
    }
    requesting_ = false;
    auto entry = adapter.networkConfig();
    if (!adapter.shouldSendExMetric() || !entry) return;
    // The host's banner may still be on its way (or never come): it counts once seen.
    if (adapter.hostShowsTheBanner()) hostBannerDue_ = entry;
    else reportExImpression(entry->nid().value_or(""), entry->networkType());
}

void MediatorView::adapterDidFailAd(MediatorAdNetworkAdapter& adapter, const fnd::Error& error) {
    adRequestReturnsForAdapter(adapter);
    if (&adapter != currAdapter_.get()) {
        MediatorLogDebug("Received didFailAd from a stale adapter %s: %s", adapter.adapterClassName(),
                         error.localizedDescription().c_str());
        return;
    }
    auto entry = adapter.networkConfig();
    MediatorLogDebug("Failed to receive ad from adapter (nid %s): %s", entry ? entry->nid().value_or("").c_str() : "",
                     error.localizedDescription().c_str());
    requesting_ = false;
    // Nothing left in this cycle, so it is reported without a reachability check.
    if (prioritizedAdNetCfgs_.empty()) {
        notifyDelegateOfErrorWithCode(MediatorErrorNoMoreNetworks, "No more ad networks to roll over");
        return;
    }
    // The check targets the mediation server's host from preferences. An unset setting gives an
    // empty name, so no wrapper is made and an unreachable error follows.
    auto host = mediatorServiceURL(Preferences::kMediatorServerURLKey, "/");
    auto wrapper = MediatorNetworkReachabilityWrapper::reachabilityWithHostname(host ? host->host().value_or("") : "", this);
    if (!wrapper) {
        notifyDelegateOfErrorWithCode(MediatorErrorNetworkUnreachable, "Failed network reachability test");
        return;
    }
    // Installed before scheduling, so the first callback, on a later turn, finds it as
    // rollOverReachability_.
    setRollOverReachability(wrapper);
    if (!wrapper->scheduleInCurrentRunLoop()) {
        setRollOverReachability(nullptr);
        notifyDelegateOfErrorWithCode(MediatorErrorNetworkUnreachable, "Failed network reachability test");
    }
}

void MediatorView::reachabilityBecameReachable(MediatorNetworkReachabilityWrapper& wrapper) {
    if (&wrapper != rollOverReachability_.get()) {
        MediatorLogWarn("Unrecognized reachability called reachable %s:%d", __FILE__, __LINE__);
        return;
    }
    lastError_.reset();
    // Keeps the view alive across the host's callback, which may release it.
    auto keep = self();
    // The host hears this failure with true, then the next network by priority is asked.
    if (delegate_) delegate_->mediatorDidFailToReceiveAd(*this, true);
    setRollOverReachability(nullptr);
    rollOver();
}

void MediatorView::reachabilityNotReachable(MediatorNetworkReachabilityWrapper& wrapper) {
    if (&wrapper != rollOverReachability_.get()) {
        MediatorLogWarn("Unrecognized reachability called not reachable %s:%d", __FILE__, __LINE__);
        return;
    }
    setRollOverReachability(nullptr);
    notifyDelegateOfErrorWithCode(MediatorErrorNetworkUnreachable, "No network connection for rollover");
}

void MediatorView::notifyDelegateOfErrorWithCode(int code, const std::string& description) {
    notifyDelegateOfError(MediatorError::errorWithCode(code, description));
}

void MediatorView::notifyDelegateOfError(const fnd::Error& error) {
    // lastError_ keeps the reason, since the delegate call carries only the view and a flag.
    lastError_ = error;
    // Null if the view is not shared-owned; otherwise it keeps the view alive through the call.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->mediatorDidFailToReceiveAd(*this, false);
}

// ---- resizing ----

void MediatorView::resizeWithSize(const gfx::Size& size) {
    gfx::Rect f = frame();
    const unsigned mask = autoresizingMask();
    gfx::Rect n(f.origin, size);
    // A flexible left margin keeps the right edge fixed. For example, frame x 0 and width 320
    // resized to 300 moves x to 20.
    if (f.size.width != 0 && (mask & ui::kAutoresizingFlexibleLeftMargin))
        n.origin.x = f.origin.x + f.size.width - size.width;
    // The same holds for height with a flexible top margin, which keeps the bottom edge. A
    // zero-sized old frame keeps its origin.
    if (f.size.height != 0 && (mask & ui::kAutoresizingFlexibleTopMargin))
        n.origin.y = f.origin.y + f.size.height - size.height;
    setFrame(n);
}

void MediatorView::rotateToOrientationAndResize(int orientation) {
    rotateToOrientation(orientation);
    resize();
}

}  // namespace korvane
