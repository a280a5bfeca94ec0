#include "AmberSettings.h"

#include <string_view>

#include "core/Preferences.h"
#include "fnd/Log.h"
#include "fnd/URL.h"
#include "fnd/UserDefaults.h"

namespace korvane {
namespace {

std::string setting(const char* key, const char* fallback) {
    auto v = fnd::UserDefaults::standard().stringForKey(key);
    if (!v || v->empty()) return fallback;
    while (!v->empty() && v->back() == '/') v->pop_back();
    return *v;
}

}  // namespace

// No server by default: the installation's identifier goes only where the settings say.
std::string AmberSettings::adServer() { return setting(kAdServerKey, ""); }
std::string AmberSettings::conversionServer() { return setting(kConversionServerKey, ""); }
std::string AmberSettings::demoLogServer() { return setting(kDemoLogServerKey, ""); }
std::string AmberSettings::liveLogServer() { return setting(kLiveLogServerKey, ""); }

bool AmberSettings::isSet(const std::string& server) {
    if (!server.empty()) return true;
    static bool told = false;
    if (!told) fnd::logLine("AmberSDK: the ad servers are not set; nothing is requested");
    told = true;
    return false;
}
std::string AmberSettings::mapHost() { return setting(kMapHostKey, "maps.google.com"); }
std::string AmberSettings::storeHost() { return setting(kStoreHostKey, "itunes.apple.com"); }
std::string AmberSettings::storeContentHost() { return setting(kStoreContentHostKey, "phobos.apple.com"); }

std::string AmberSettings::adServerHost() {
    std::string server = adServer();
    auto url = fnd::URL::parse(server);
    if (url && url->host() && !url->host()->empty()) return *url->host();
    return server;
}

bool AmberSettings::adsEnabled() {
    for (const char* key : {"show_ad_on_menu", "show_ad_on_first_page", "show_ad_on_last_page", "show_ad_on_filelist"})
        if (Preferences::getBool(key)) return true;
    return false;
}

}  // namespace korvane
