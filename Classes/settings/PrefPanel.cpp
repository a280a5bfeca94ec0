/*
 * Locates the PrefPanel.bundle folder inside the main bundle and caches it as a Bundle shared by
 * every caller. Pages and strings are then read from that folder. All page and string lookups
 * first call bundle(), so each one sees the folder at the main bundle's current path.
 */
#include "settings/PrefPanel.h"

#include <mutex>
#include <vector>

#include "fnd/Log.h"
#include "fnd/PropertyList.h"

namespace korvane {

namespace {

std::mutex gBundleMutex;
std::shared_ptr<const fnd::Bundle> gBundle;  // the folder of the main bundle's current path

}  // namespace

void PrefPanel::registerDefaults() {}

std::shared_ptr<const fnd::Bundle> PrefPanel::bundle() {
    // The path lookup runs outside the lock, so only the cache update is serialized.
    std::optional<std::string> path = fnd::Bundle::main().pathForResource("PrefPanel", "bundle");
    std::lock_guard<std::mutex> lock(gBundleMutex);
    if (!path) {
        // When the folder is missing, the cache is dropped so a stale bundle is not handed out.
        gBundle.reset();
        return nullptr;
    }
    // A new Bundle object per folder keeps each folder's strings tables cached apart.
    if (!gBundle || gBundle->bundlePath() != *path) gBundle = std::make_shared<const fnd::Bundle>(*path);
    return gBundle;
}

std::optional<std::string> PrefPanel::pagePath(std::string_view name) {
    auto folder = bundle();
    if (!folder || name.empty()) return std::nullopt;
    return folder->pathForResource(name, "plist");
}

std::optional<fnd::Dictionary> PrefPanel::loadPage(std::string_view name) {
    std::optional<std::string> path = pagePath(name);
    if (!path) {
        // Uses %.*s because a string_view need not end in a null character.
        fnd::logf("PrefPanel: no settings page named \"%.*s\"", static_cast<int>(name.size()), name.data());
        return std::nullopt;
    }
    fnd::Error error;
    std::optional<fnd::Value> page = fnd::readPropertyListFile(*path, nullptr, &error);
    if (!page) {
        fnd::logf("PrefPanel: cannot read settings page %s: %s", path->c_str(),
                  error.localizedDescription().c_str());
        return std::nullopt;
    }
    // A readable property list whose root is not a dictionary is rejected too.
    if (!page->dictionary()) {
        fnd::logf("PrefPanel: settings page %s is not a dictionary", path->c_str());
        return std::nullopt;
    }
    return std::move(*page->dictionary());
}

std::string PrefPanel::localizedString(std::string_view text, const std::optional<std::string>& table) {
    auto folder = bundle();
    // Without a folder, or for empty text, the text is returned as is.
    if (!folder || text.empty()) return std::string(text);
    return folder->localizedString(text, table ? std::string_view(*table) : std::string_view("Localizable"));
}

}  // namespace korvane
