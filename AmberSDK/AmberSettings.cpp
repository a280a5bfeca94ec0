#include "AmberSettings.h"

#include <string_view>

#include "core/Preferences.h"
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

std::string AmberSettings::adServer() { return setting(kAdServerKey, "https://ads.amber-sdk.net"); }
std::string AmberSettings::conversionServer() {
    return setting(kConversionServerKey, "https://conversion.amber-sdk.net");
}
std::string AmberSettings::demoLogServer() { return setting(kDemoLogServerKey, "https://pixel-demo.amber-sdk.net"); }
std::string AmberSettings::liveLogServer() { return setting(kLiveLogServerKey, "https://pixel.amber-sdk.net"); }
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
