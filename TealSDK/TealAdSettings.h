#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "fnd/URL.h"

namespace korvane {

// Where the Teal SDK may go, and whether it may go at all: its script and ad pages come only
// over https from the hosts in the settings, and only while an ad place is switched on.
class TealAdSettings {
public:
    // The settings that name the network's hosts ("name" or "name:port").
    static constexpr const char* kScriptHostKey = "teal_script_host";
    static constexpr const char* kAdHostKey = "teal_ad_host";

    // Any of the ad places of the settings is on.
    static bool adsEnabled();
    static std::string scriptHost();
    static std::string adHost();
    // "https://<script host>/teal/sdk-core-v40.js".
    static fnd::URL supportScriptURL();
    // "https://<ad host>/".
    static fnd::URL adBuildingBaseURL();
    // An https URL on the ad host (its host, with the port when the setting names one).
    static bool isAdHostURL(const fnd::URL& url);
    // An https URL on that host ("name" or "name:port").
    static bool isHttpsOn(const fnd::URL& url, const std::string& host);
    // "name" or "name:port" of the URL, in lower case.
    static std::string hostAndPort(const fnd::URL& url);
    // Text from a page made safe for one console line: control and non-ASCII bytes as \xNN, a
    // backslash doubled, cut to maxBytes (with "..." after a cut).
    static std::string escapedLogText(std::string_view text, std::size_t maxBytes = 512);
};

}  // namespace korvane
