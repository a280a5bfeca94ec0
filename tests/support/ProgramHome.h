#pragma once
// A home folder for the program a test starts, with the maker's service addresses (web-site list,
// help pages, the launch count) pointed at a local peer of this test process, so a started program
// never reaches beyond the machine. The peer answers every request with 404.
#include <filesystem>
#include <string>

#include "core/Preferences.h"
#include "fnd/PropertyList.h"
#include "fnd/UserDefaults.h"
#include "support/HttpTestServer.h"

namespace kvtest {

inline HttpTestServer& localServices() {
    static HttpTestServer server;
    return server;
}

// Makes the folder (and its preferences) when it has none yet; returns its path.
inline std::string programHome(const std::filesystem::path& home) {
    const auto prefs = home / "Library/Preferences" / (std::string(fnd::UserDefaults::kDomainName) + ".plist");
    if (!std::filesystem::exists(prefs)) {
        std::filesystem::create_directories(prefs.parent_path());
        const std::string base = localServices().url("/");
        fnd::Dictionary d;
        d[korvane::Preferences::kWebsitesFileURLKey] = fnd::Value(base + "websites.xml");
        d[korvane::Preferences::kHelpSiteEnURLKey] = fnd::Value(base + "help/en");
        d[korvane::Preferences::kHelpSiteJaURLKey] = fnd::Value(base + "help/ja");
        d[korvane::Preferences::kAnalyticsBaseURLKey] = fnd::Value(base + "b/");
        fnd::writePropertyListFile(prefs.string(), fnd::Value(std::move(d)), fnd::PlistFormat::Binary);
    }
    return home.string();
}

}  // namespace kvtest
