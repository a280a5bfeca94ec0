#include "TealAdSettings.h"

#include "core/Preferences.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

bool TealAdSettings::adsEnabled() {
    for (const char* key : {"show_ad_on_menu", "show_ad_on_first_page", "show_ad_on_last_page", "show_ad_on_filelist",
                            "show_ad_on_fileinfo"})
        if (Preferences::getBool(key)) return true;
    return false;
}

std::string TealAdSettings::scriptHost() { return Preferences::getString(kScriptHostKey).value_or(""); }
std::string TealAdSettings::adHost() { return Preferences::getString(kAdHostKey).value_or(""); }

fnd::URL TealAdSettings::supportScriptURL() {
    if (auto url = fnd::URL::parse("https://" + scriptHost() + "/teal/sdk-core-v40.js")) return *url;
    return *fnd::URL::parse("https://invalid.invalid/teal/sdk-core-v40.js");
}

fnd::URL TealAdSettings::adBuildingBaseURL() {
    if (auto url = fnd::URL::parse("https://" + adHost() + "/")) return *url;
    return *fnd::URL::parse("https://invalid.invalid/");
}

std::string TealAdSettings::hostAndPort(const fnd::URL& url) {
    std::string host = fnd::toLower(url.host().value_or(""));
    if (url.port()) {
        host += ':';
        host += std::to_string(*url.port());
    }
    return host;
}

bool TealAdSettings::isHttpsOn(const fnd::URL& url, const std::string& host) {
    return url.scheme() == "https" && url.host() && !host.empty() && hostAndPort(url) == fnd::toLower(host);
}

bool TealAdSettings::isAdHostURL(const fnd::URL& url) { return isHttpsOn(url, adHost()); }

std::string TealAdSettings::escapedLogText(std::string_view text, std::size_t maxBytes) {
    std::string out;
    for (unsigned char c : text) {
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
