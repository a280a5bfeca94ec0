/*
 * Holds the SDK's shared settings: the ads gate, the hosts, the launch ad unit and the location
 * key, all behind one mutex. Callers set values through the setters, and readers get copies back.
 * The URL builders put the https links together from the current hosts. The static helpers check
 * whether a URL is on a host and shorten page text into one escaped log line.
 */
#include "TealAdSettings.h"

#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

TealAdSettings& TealAdSettings::shared() {
    // Allocated once on first use and never deleted, so the settings can still be reached while
    // other statics are being destroyed.
    static TealAdSettings* settings = new TealAdSettings();
    return *settings;
}

void TealAdSettings::setAdsGate(std::function<bool()> gate) {
    std::lock_guard lock(mutex_);
    gate_ = std::move(gate);
}

void TealAdSettings::setAdsEnabled(bool on) {
    // Stores a gate that always gives back the fixed value it was given.
    setAdsGate([on] { return on; });
}

bool TealAdSettings::adsEnabled() const {
    std::function<bool()> gate;
    {
        std::lock_guard lock(mutex_);
        // Only the gate is copied under the lock. It is called after the lock is released, so a
        // gate that reads these settings does not deadlock on the non-recursive mutex.
        gate = gate_;
    }
    // With no gate set, the answer is false.
    return gate && gate();
}

// Each setter and getter goes through this pair with a member pointer, so every string is read and
// written under the same mutex, and getters hand back copies.
void TealAdSettings::store(std::string TealAdSettings::*field, std::string value) {
    std::lock_guard lock(mutex_);
    this->*field = std::move(value);
}

std::string TealAdSettings::load(std::string TealAdSettings::*field) const {
    std::lock_guard lock(mutex_);
    return this->*field;
}

void TealAdSettings::setScriptHost(std::string host) { store(&TealAdSettings::scriptHost_, std::move(host)); }
void TealAdSettings::setAdHost(std::string host) { store(&TealAdSettings::adHost_, std::move(host)); }
void TealAdSettings::setLaunchAdUnit(std::string unit) { store(&TealAdSettings::launchAdUnit_, std::move(unit)); }
void TealAdSettings::setLocationKey(std::string hex) { store(&TealAdSettings::locationKey_, std::move(hex)); }
std::string TealAdSettings::scriptHost() const { return load(&TealAdSettings::scriptHost_); }
std::string TealAdSettings::adHost() const { return load(&TealAdSettings::adHost_); }
std::string TealAdSettings::launchAdUnit() const { return load(&TealAdSettings::launchAdUnit_); }
std::string TealAdSettings::locationKey() const { return load(&TealAdSettings::locationKey_); }

void TealAdSettings::resetForTesting() {
    std::lock_guard lock(mutex_);
    gate_ = nullptr;
    scriptHost_ = adHost_ = launchAdUnit_ = locationKey_ = "";
}

fnd::URL TealAdSettings::supportScriptURL() const {
    // If the host does not make a URL that parses, a fixed fallback host is used instead, so the
    // caller always gets a URL.
    if (auto url = fnd::URL::parse("https://" + scriptHost() + "/teal/sdk-core-v40.js")) return *url;
    return *fnd::URL::parse("https://invalid.invalid/teal/sdk-core-v40.js");
}

fnd::URL TealAdSettings::adBuildingBaseURL() const {
    if (auto url = fnd::URL::parse("https://" + adHost() + "/")) return *url;
    return *fnd::URL::parse("https://invalid.invalid/");
}

std::string TealAdSettings::hostAndPort(const fnd::URL& url) {
    // Example: a URL whose host is "Name" with port 8443 gives "name:8443". A URL with an explicit
    // 443 gives "name:443", which does not match a setting of "name".
    std::string host = fnd::toLower(url.host().value_or(""));
    if (url.port()) {
        host += ':';
        host += std::to_string(*url.port());
    }
    return host;
}

bool TealAdSettings::isHttpsOn(const fnd::URL& url, const std::string& host) {
    // An empty host setting never matches any URL.
    return url.scheme() == "https" && url.host() && !host.empty() && hostAndPort(url) == fnd::toLower(host);
}

bool TealAdSettings::isAdHostURL(const fnd::URL& url) const { return isHttpsOn(url, adHost()); }

std::string TealAdSettings::escapedLogText(std::string_view text, std::size_t maxBytes) {
    std::string out;
    for (unsigned char c : text) {
        // The size is checked before each byte is added, so one last escape can pass maxBytes by a
        // few bytes. Example: maxBytes 3 turns "abcd" into "abc...", but "abc" stays "abc" with no
        // dots.
        if (out.size() >= maxBytes) {
            out += "...";
            break;
        }
        if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7F)
            out += fnd::format("\\x%02x", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace korvane
