#pragma once

namespace korvane {

// What the two ad SDKs are told of the app's settings. They never read the settings themselves:
// the mediation layer hands each its "ads on?" gate and its hosts at launch.
class AdNetworkSettings {
public:
    // Settings naming the Amber servers (each "https://host[:port]"; none by default) and the
    // hosts its overlays' links are routed by.
    static constexpr const char* kAmberAdServerKey = "amber_ad_server";
    static constexpr const char* kAmberConversionServerKey = "amber_conversion_server";
    static constexpr const char* kAmberDemoLogServerKey = "amber_log_server_demo";
    static constexpr const char* kAmberLiveLogServerKey = "amber_log_server_live";
    static constexpr const char* kAmberMapHostKey = "amber_map_host";
    static constexpr const char* kAmberStoreHostKey = "amber_store_host";
    static constexpr const char* kAmberStoreContentHostKey = "amber_store_content_host";
    // Settings naming the Teal hosts ("name" or "name:port"; none by default) and the ad unit of
    // the interstitial at application start (none unless set).
    static constexpr const char* kTealScriptHostKey = "teal_script_host";
    static constexpr const char* kTealAdHostKey = "teal_ad_host";
    static constexpr const char* kTealLaunchAdUnitKey = "teal_launch_ad_unit";

    // The one rule for every network: ads are on while a place that shows an ad strip is
    // switched on (the reader's menu, a book's first or last page, the file lists).
    static bool adsOn();

    // Gives both SDKs the rule as their gate (asked at each use, so a switch in the settings
    // counts at once, as the strips' own checks do) and their hosts from the settings.
    static void handToNetworks();
};

}  // namespace korvane
