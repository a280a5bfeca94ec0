#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "fnd/URL.h"

namespace korvane {

// Where the Teal SDK may go, and whether it may go at all: its script and ad pages come only
// over https from the hosts it is given, and only while its gate says ads are on. The SDK's own
// settings, handed to it by its user (the app's mediation layer); nothing is set by default and
// the gate is shut until one is given.
class TealAdSettings {
public:
    static TealAdSettings& shared();

    // The gate is asked at each use, so a change of the user's choice counts at once.
    void setAdsGate(std::function<bool()> gate);
    void setAdsEnabled(bool on);
    // "name" or "name:port".
    void setScriptHost(std::string host);
    void setAdHost(std::string host);
    // The ad unit of the interstitial at application start; none unless set.
    void setLaunchAdUnit(std::string unit);
    // The key of the location parameter: 16 bytes as 32 hex digits.
    void setLocationKey(std::string hex);

    bool adsEnabled() const;
    std::string scriptHost() const;
    std::string adHost() const;
    std::string launchAdUnit() const;
    std::string locationKey() const;
    // "https://<script host>/teal/sdk-core-v40.js".
    fnd::URL supportScriptURL() const;
    // "https://<ad host>/".
    fnd::URL adBuildingBaseURL() const;
    // An https URL on the ad host (its host, with the port when the setting names one).
    bool isAdHostURL(const fnd::URL& url) const;

    // Back to nothing set and ads off.
    void resetForTesting();

    // An https URL on that host ("name" or "name:port").
    static bool isHttpsOn(const fnd::URL& url, const std::string& host);
    // "name" or "name:port" of the URL, in lower case.
    static std::string hostAndPort(const fnd::URL& url);
    // Text from a page made safe for one console line: control and non-ASCII bytes as \xNN, a
    // backslash doubled, cut to maxBytes (with "..." after a cut).
    static std::string escapedLogText(std::string_view text, std::size_t maxBytes = 512);

private:
    TealAdSettings() = default;
    void store(std::string TealAdSettings::*field, std::string value);
    std::string load(std::string TealAdSettings::*field) const;

    mutable std::mutex mutex_;
    std::function<bool()> gate_;
    std::string scriptHost_, adHost_, launchAdUnit_, locationKey_;
};

}  // namespace korvane
