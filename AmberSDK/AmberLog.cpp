/*
 * Builds a tracking-pixel URL from an activity name, an acid and a dictionary of values, then
 * sends a request to it without waiting for an answer. The demo server is used unless the values'
 * "version" is "live". Nothing is sent while ads are off or while that server is not set. Integer
 * activity codes are first turned into names by stringFromLogType.
 */
#include "AmberLog.h"

#include "AmberConnection.h"
#include "AmberSettings.h"
#include "AmberValues.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/URL.h"

namespace korvane {
namespace {

// Escapes the listed reserved characters, so a key or value holding & or = cannot start a new
// query parameter.
std::string component(std::string_view s) { return fnd::percentEscape(s, ":/?=,!$&'()*+;[]@#"); }

bool isLive(const fnd::Dictionary& values) {
    auto it = values.find("version");
    // Only the exact string "live" counts. "Live", or a number, selects the demo server.
    return it != values.end() && it->second.string() && *it->second.string() == "live";
}

}  // namespace

std::string AmberLog::stringFromLogType(int type) {
    switch (type) {
        case 1: return "EXPAND";
        case 2: return "COLLAPSE";
        case 3: return "ON_LOAD";
        case 4: return "VIEW_VIDEO";
        case 6: return "CAROUSEL_LEFT";
        case 7: return "CAROUSEL_RIGHT";
        case 8: return "CALL";
        case 9: return "INAPPLOAD";
        default: return "INTERACTION";
    }
}

void AmberLog::log(const fnd::Dictionary& values, int activity, const std::string& acid) {
    log(values, stringFromLogType(activity), acid);
}

std::string AmberLog::pixelURL(const fnd::Dictionary& values, const std::string& activity, const std::string& acid) {
    std::string base = AmberSettings::shared().demoLogServer() + "/productiton/common/pixel/image.php";
    if (isLive(values)) base = AmberSettings::shared().liveLogServer() + "/custom/common/pixel/image.php";
    std::string url = base;
    // activity and acid come first, and an empty acid is sent as "99".
    url.append("?activity=").append(component(activity)).append("&acid=").append(component(acid.empty() ? "99" : acid));
    // After that comes every value with a non-empty text form, the "version" entry included.
    // Values with no text form, or an empty one, are skipped.
    for (const auto& [key, value] : values) {
        auto text = value.toString();
        if (!text || text->empty()) continue;
        url.append("&").append(component(key)).append("=").append(component(*text));
    }
    return url;
}

void AmberLog::log(const fnd::Dictionary& values, const std::string& activity, const std::string& acid) {
    AmberSettings& settings = AmberSettings::shared();
    if (!settings.adsEnabled()) return;
    // The server is picked by the same "version" rule that pixelURL uses.
    if (!settings.isSet(isLive(values) ? settings.liveLogServer() : settings.demoLogServer())) return;
    std::string text = pixelURL(values, activity, acid);
    fnd::logf("AmberLog: %s", amber::loggableURL(text).c_str());
    if (auto url = fnd::URL::parse(text)) {
        fnd::URLRequest request(*url);
        // The response is capped at 64 KiB, and nothing waits for it.
        request.setMaximumResponseLength(64 * 1024);
        AmberConnection::fireAndForget(request);
    }
}

}  // namespace korvane
