/*
 * Fetches and holds one mediation configuration per application key, one fetch at a time. A fetch
 * goes through fetchConfig, then checkReachability, which waits for the reachability wrapper; if
 * the host is unreachable the wrapper is dropped and the check retried after
 * kReachabilityRetryInterval. Once the host is reachable, startFetchingAssumingReachable opens the
 * connection, the URLConnection callbacks collect the body, and the fetch ends in parseConfig or
 * failedFetchingWithError. fetchingConfig_, reachability_, connection_ and receivedData_ describe
 * the single fetch in flight, and finishedFetching clears them before any delegate is told the
 * outcome.
 */
#include "Mediator/MediatorConfigStore.h"

#include <mutex>

#include "Mediator/MediatorError.h"
#include "Mediator/MediatorLog.h"
#include "fnd/RunLoop.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"

namespace korvane {

namespace {

std::mutex gStoreMutex;
// Alive until exit and never destroyed: its destructor talks to the run loop, which static
// destruction may already have taken down.
std::shared_ptr<MediatorConfigStore>& gSharedStore = *new std::shared_ptr<MediatorConfigStore>();

// The URL without its query: the query carries the application key, which is never logged.
std::string urlForLog(const fnd::URL& url) {
    // The result is scheme, "://", host (empty when the URL has none), ":port" only when the URL
    // carries a port, then the path.
    std::string text = url.scheme();
    text.append("://").append(url.host().value_or(""));
    if (auto port = url.port()) text.append(":").append(std::to_string(*port));
    text.append(url.path());
    return text;
}

}  // namespace

std::shared_ptr<MediatorConfigStore> MediatorConfigStore::make() {
    // Private is a private tag, so only members can name it: make_shared can reach the public
    // constructor, but code outside the class cannot build a store. Stores must be shared-owned,
    // because shared_from_this and weak_from_this are used below.
    return std::make_shared<MediatorConfigStore>(Private{});
}

std::shared_ptr<MediatorConfigStore> MediatorConfigStore::sharedStore() {
    std::lock_guard<std::mutex> lock(gStoreMutex);
    // The first caller creates the store under the lock, so concurrent callers all get the same
    // instance.
    if (!gSharedStore) gSharedStore = make();
    return gSharedStore;
}

void MediatorConfigStore::resetStore() {
    std::shared_ptr<MediatorConfigStore> old;
    {
        std::lock_guard<std::mutex> lock(gStoreMutex);
        if (!gSharedStore) return;
        // The old store is moved out under the lock, but its destructor runs only after the lock
        // is released. That destructor cancels the connection and run-loop requests, and any path
        // back into sharedStore() would otherwise block on this non-recursive mutex. Callers still
        // holding the old store keep it alive.
        old = std::move(gSharedStore);
        gSharedStore = make();
    }
    // `old` goes here, outside the lock.
}

MediatorConfigStore::~MediatorConfigStore() {
    // The wrapper's delegate pointer is cleared so it cannot call back into a destroyed store.
    // cancelPerformRequests(this) drops a pending delayed checkReachability scheduled with this
    // store as target.
    if (reachability_) reachability_->setDelegate(nullptr);
    if (connection_) connection_->cancel();
    fnd::RunLoop::current().cancelPerformRequests(this);
}

void MediatorConfigStore::setReachability(std::shared_ptr<MediatorNetworkReachabilityWrapper> r) {
    // Only a different previous wrapper is detached and unscheduled; setting the same pointer
    // again does nothing.
    if (reachability_ && reachability_ != r) {
        reachability_->setDelegate(nullptr);
        reachability_->unscheduleFromCurrentRunLoop();
    }
    reachability_ = std::move(r);
}

std::shared_ptr<MediatorConfig> MediatorConfigStore::getConfig(const std::string& appKey,
                                                               const std::weak_ptr<MediatorConfigDelegate>& delegate) {
    auto it = configs_.find(appKey);
    if (it == configs_.end()) return fetchConfig(appKey, delegate);
    std::shared_ptr<MediatorConfig> config = it->second;
    if (config->hasConfig()) {
        // The reply is posted, so the delegate never hears back inside getConfig. A delegate that
        // is gone by then is skipped, and the captured shared pointer keeps the configuration
        // alive until the post runs.
        fnd::RunLoop::main().post([delegate, config] {
            if (auto d = delegate.lock()) d->mediatorConfigDidReceiveConfig(*config);
        });
    } else {
        config->addDelegate(delegate);
    }
    return config;
}

std::shared_ptr<MediatorConfig> MediatorConfigStore::fetchConfig(const std::string& appKey,
                                                                 const std::weak_ptr<MediatorConfigDelegate>& delegate) {
    auto config = std::make_shared<MediatorConfig>(appKey, delegate);
    // The new configuration is dropped here and its delegate is not told; only the fetch already
    // in progress continues.
    if (fetchingConfig_) {
        MediatorLogWarn("Another fetch is in progress, wait until finished.");
        return nullptr;
    }
    fetchingConfig_ = config;
    // The configuration enters configs_ only once the reachability check has started. On failure
    // checkReachability has already told the delegate.
    if (!checkReachability()) return nullptr;
    configs_[appKey] = config;
    return config;
}

bool MediatorConfigStore::checkReachability() {
    if (!fetchingConfig_) return false;
    MediatorLogDebug("Checking if config is reachable at %s", urlForLog(fetchingConfig_->configURL()).c_str());
    // An existing wrapper means a check is already scheduled, so it is reused and true is
    // returned.
    if (!reachability_) {
        auto wrapper = MediatorNetworkReachabilityWrapper::reachabilityWithHostname(
            fetchingConfig_->configURL().host().value_or(""), this);
        if (!wrapper) {
            // On both failure paths fetchingConfig_ is moved out before notifying, so the store is
            // idle and a delegate may start another fetch from its callback.
            auto config = std::move(fetchingConfig_);
            config->notifyDelegatesOfFailure(MediatorError::errorWithCode(
                MediatorErrorConfigConnection, "Error setting up reachability check to config server"));
            return false;
        }
        setReachability(std::move(wrapper));
        if (!reachability_->scheduleInCurrentRunLoop()) {
            setReachability(nullptr);
            auto config = std::move(fetchingConfig_);
            config->notifyDelegatesOfFailure(MediatorError::errorWithCode(
                MediatorErrorConfigConnection, "Error scheduling reachability check to config server"));
            return false;
        }
    }
    return true;
}

void MediatorConfigStore::reachabilityNotReachable(MediatorNetworkReachabilityWrapper& wrapper) {
    if (&wrapper != reachability_.get()) {
        MediatorLogWarn("Unrecognized reachability object called not reachable %s:%d", __FILE__, __LINE__);
        return;
    }
    MediatorLogDebug("Config host %s not (yet) reachable, check back later", wrapper.hostname().c_str());
    setReachability(nullptr);
    std::weak_ptr<MediatorConfigStore> weak = weak_from_this();
    // The name and target match the destructor's cancelPerformRequests(this). The weak pointer
    // keeps a store released before the delay ends from being revived or touched. The retry builds
    // a fresh wrapper, because reachability_ was just cleared.
    fnd::RunLoop::current().performAfterDelay(this, "checkReachability", kReachabilityRetryInterval, [weak] {
        if (auto self = weak.lock()) self->checkReachability();
    });
}

void MediatorConfigStore::reachabilityBecameReachable(MediatorNetworkReachabilityWrapper& wrapper) {
    if (&wrapper != reachability_.get()) {
        MediatorLogWarn("Unrecognized reachability object called reachable %s:%d", __FILE__, __LINE__);
        return;
    }
    // The wrapper has done its job; dropping it first means a later check starts from scratch.
    setReachability(nullptr);
    startFetchingAssumingReachable();
}

void MediatorConfigStore::startFetchingAssumingReachable() {
    if (!fetchingConfig_) return;
    fnd::URLRequest request(fetchingConfig_->configURL());
    // A configuration is small; a huge body is refused while it arrives.
    request.setMaximumResponseLength(static_cast<std::int64_t>(MediatorConfig::kMaxConfigBytes));
    if (!connection_) {
        // If the request cannot be handled or make fails, connection_ stays null and the fetch
        // ends as a connection failure. An existing connection_ is kept as is.
        if (fnd::URLConnection::canHandleRequest(request)) {
            std::weak_ptr<fnd::URLConnectionDelegate> delegate = shared_from_this();
            connection_ = fnd::URLConnection::make(request, delegate);
        }
        if (!connection_) {
            failedFetchingWithError(
                MediatorError::errorWithCode(MediatorErrorConfigConnection, "Error creating connection to config server"));
            return;
        }
    }
    receivedData_.clear();
}

bool MediatorConfigStore::isCurrentConnection(const fnd::URLConnection& connection, int line) {
    // Callbacks from a connection that was cancelled or replaced are ignored. The line argument is
    // the caller's, for the log.
    if (connection_ && &connection == connection_.get()) return true;
    MediatorLogError("Unrecognized connection object %s:%d", __FILE__, line);
    return false;
}

void MediatorConfigStore::didReceiveResponse(fnd::URLConnection& connection,
                                             const std::shared_ptr<const fnd::URLResponse>& response) {
    if (!isCurrentConnection(connection, __LINE__)) return;
    const fnd::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
    // Responses that are not HTTP pass. Any 2xx status is accepted: 204 passes, 304 fails.
    if (http && (http->statusCode() < 200 || http->statusCode() > 299)) {
        MediatorLogWarn("MediatorConfig: HTTP %d, cancelling %s", http->statusCode(), urlForLog(http->url()).c_str());
        connection_->cancel();
        failedFetchingWithError(
            MediatorError::errorWithCode(MediatorErrorConfigStatus, "Config server did not return status 200"));
        return;
    }
    // The buffer is emptied on each response, so a body that follows a second response is not
    // appended to an earlier one.
    receivedData_.clear();
}

void MediatorConfigStore::didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) {
    if (!isCurrentConnection(connection, __LINE__)) return;
    // A body may reach exactly kMaxConfigBytes (524288). For example, with 524000 bytes held and
    // 300 arriving, the total is 524300, so the connection is cancelled.
    if (receivedData_.size() + data.size() > MediatorConfig::kMaxConfigBytes) {
        connection_->cancel();
        failedFetchingWithError(
            MediatorError::errorWithCode(MediatorErrorConfigConnection, "Error connecting to config server"));
        return;
    }
    receivedData_.insert(receivedData_.end(), data.begin(), data.end());
}

void MediatorConfigStore::didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) {
    if (!isCurrentConnection(connection, __LINE__)) return;
    failedFetchingWithError(
        MediatorError::errorWithCode(MediatorErrorConfigConnection, "Error connecting to config server", error));
}

void MediatorConfigStore::didFinishLoading(fnd::URLConnection& connection) {
    if (!isCurrentConnection(connection, __LINE__)) return;
    // The store is idle again before the delegates hear of the result, so they may start
    // another fetch from their callbacks.
    auto config = fetchingConfig_;
    // The body is moved out first because finishedFetching clears receivedData_.
    fnd::Data data = std::move(receivedData_);
    finishedFetching();
    if (config) config->parseConfig(data);
}

void MediatorConfigStore::failedFetchingWithError(const fnd::Error& error) {
    auto config = fetchingConfig_;
    if (config) {
        auto it = configs_.find(config->appKey());
        // The entry is removed only if it is this same configuration, so the next getConfig for
        // the key starts a new fetch instead of waiting on a failed one.
        if (it != configs_.end() && it->second == config) configs_.erase(it);
    }
    finishedFetching();
    if (config) config->notifyDelegatesOfFailure(error);
}

void MediatorConfigStore::finishedFetching() {
    connection_.reset();
    receivedData_.clear();
    fetchingConfig_.reset();
}

}  // namespace korvane
