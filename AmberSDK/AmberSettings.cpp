/*
 * Holds process-wide SDK settings behind one mutex: an ads gate plus server and host strings.
 * Setters write through store, which strips trailing slashes. Getters read through load, which
 * returns a fallback in place of an empty value. adsEnabled copies the gate under the lock and
 * calls it outside the lock, and isSet logs the first time any server it is given is empty.
 */
#include "AmberSettings.h"

#include "fnd/Log.h"
#include "fnd/URL.h"

namespace korvane {
namespace {

std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

AmberSettings& AmberSettings::shared() {
    // Created on the first call, which the language makes thread-safe for a function-local static,
    // and never deleted, so it is never destroyed, not even during static teardown.
    static AmberSettings* settings = new AmberSettings();
    return *settings;
}

void AmberSettings::setAdsGate(std::function<bool()> gate) {
    std::lock_guard lock(mutex_);
    gate_ = std::move(gate);
}

void AmberSettings::setAdsEnabled(bool on) {
    setAdsGate([on] { return on; });
}

bool AmberSettings::adsEnabled() const {
    std::function<bool()> gate;
    {
        std::lock_guard lock(mutex_);
        gate = gate_;
    }
    // Calling the copy after the lock is released lets a gate read other settings without locking
    // mutex_ a second time; an empty gate counts as ads off.
    return gate && gate();
}

void AmberSettings::store(std::string AmberSettings::*field, std::string value) {
    std::lock_guard lock(mutex_);
    this->*field = withoutTrailingSlashes(std::move(value));
}

std::string AmberSettings::load(std::string AmberSettings::*field, const char* fallback) const {
    std::lock_guard lock(mutex_);
    // An empty field yields the fallback, so setting a host to "" brings back its default.
    return (this->*field).empty() ? fallback : this->*field;
}

void AmberSettings::setAdServer(std::string server) { store(&AmberSettings::adServer_, std::move(server)); }
void AmberSettings::setConversionServer(std::string server) {
    store(&AmberSettings::conversionServer_, std::move(server));
}
void AmberSettings::setDemoLogServer(std::string server) { store(&AmberSettings::demoLogServer_, std::move(server)); }
void AmberSettings::setLiveLogServer(std::string server) { store(&AmberSettings::liveLogServer_, std::move(server)); }
void AmberSettings::setMapHost(std::string host) { store(&AmberSettings::mapHost_, std::move(host)); }
void AmberSettings::setStoreHost(std::string host) { store(&AmberSettings::storeHost_, std::move(host)); }
void AmberSettings::setStoreContentHost(std::string host) { store(&AmberSettings::storeContentHost_, std::move(host)); }

// No server by default: the installation's identifier goes only where the settings say.
std::string AmberSettings::adServer() const { return load(&AmberSettings::adServer_, ""); }
std::string AmberSettings::conversionServer() const { return load(&AmberSettings::conversionServer_, ""); }
std::string AmberSettings::demoLogServer() const { return load(&AmberSettings::demoLogServer_, ""); }
std::string AmberSettings::liveLogServer() const { return load(&AmberSettings::liveLogServer_, ""); }
std::string AmberSettings::mapHost() const { return load(&AmberSettings::mapHost_, "maps.google.com"); }
std::string AmberSettings::storeHost() const { return load(&AmberSettings::storeHost_, "itunes.apple.com"); }
std::string AmberSettings::storeContentHost() const {
    return load(&AmberSettings::storeContentHost_, "phobos.apple.com");
}

bool AmberSettings::isSet(const std::string& server) {
    if (!server.empty()) return true;
    std::lock_guard lock(mutex_);
    // One flag serves every server passed in, so only the first empty one of any kind logs.
    if (!toldUnset_) fnd::logLine("AmberSDK: the ad servers are not set; nothing is requested");
    toldUnset_ = true;
    return false;
}

std::string AmberSettings::adServerHost() const {
    std::string server = adServer();
    auto url = fnd::URL::parse(server);
    if (url && url->host() && !url->host()->empty()) return *url->host();
    // When parsing gives no non-empty host, the stored text itself is returned, which is "" while
    // unset.
    return server;
}

void AmberSettings::resetForTesting() {
    std::lock_guard lock(mutex_);
    gate_ = nullptr;
    // toldUnset_ is left as it is, so the unset line does not print again after a reset.
    adServer_ = conversionServer_ = demoLogServer_ = liveLogServer_ = "";
    mapHost_ = storeHost_ = storeContentHost_ = "";
}

}  // namespace korvane
