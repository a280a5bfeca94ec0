#pragma once
#include <string>

namespace korvane {

// Where the Amber client sends its requests, and whether it may send any. The servers are
// settings (user defaults, each a scheme and host such as "https://ads.example.net", with an
// optional port); none is set by default, and nothing goes to a server that is not set. Nothing
// is requested while the user has every ad place switched off.
class AmberSettings {
public:
    static constexpr const char* kAdServerKey = "amber_ad_server";
    static constexpr const char* kConversionServerKey = "amber_conversion_server";
    static constexpr const char* kDemoLogServerKey = "amber_log_server_demo";
    static constexpr const char* kLiveLogServerKey = "amber_log_server_live";
    // Host names that the overlays' link routing looks for (no scheme).
    static constexpr const char* kMapHostKey = "amber_map_host";
    static constexpr const char* kStoreHostKey = "amber_store_host";
    static constexpr const char* kStoreContentHostKey = "amber_store_content_host";

    static std::string adServer();
    static std::string conversionServer();
    static std::string demoLogServer();
    static std::string liveLogServer();
    // The ad server's host name, for the click-handler test of the link routing.
    static std::string adServerHost();
    static std::string mapHost();
    static std::string storeHost();
    static std::string storeContentHost();

    // Whether the server (one of the above) is set; the first time one is not, a console line
    // says that nothing is requested.
    static bool isSet(const std::string& server);

    // True while at least one ad place is switched on in the settings.
    static bool adsEnabled();
};

}  // namespace korvane
