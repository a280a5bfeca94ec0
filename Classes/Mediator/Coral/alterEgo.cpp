/*
 * Gathers the device facts once in the constructor and builds two pings to the Coral ad server
 * from them. The facts are the digested device identifier, model, system version, locale language
 * and region, and the TZ time zone. The server address comes from the preference key. initApp
 * waits synchronously for the answer and turns its leading digits into the result. terminateApp
 * passes its URL to the mediator's ping sender and returns.
 */
#include "Mediator/Coral/alterEgo.h"

#include <cstdlib>

#include "Mediator/Coral/CoralDigest.h"
#include "Mediator/MediatorServices.h"
#include "core/Preferences.h"
#include "fnd/Locale.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/URLConnection.h"
#include "fnd/URLRequest.h"
#include "ui/Device.h"

namespace korvane {

namespace {
// Seconds; the request timeout of both pings.
constexpr double kPingTimeout = 3;
}  // namespace

alterEgo::alterEgo() {
    // The identifier is kept only in digested form, and the queries below insert it without
    // escaping, unlike every other field.
    deviceId_ = coral::md5String(mediatorDeviceIdentifier());
    ui::Device& device = ui::Device::currentDevice();
    deviceModel_ = device.model();
    osVersion_ = device.systemVersion();
    const fnd::Locale locale = fnd::currentLocale();
    lang_ = locale.languageCode;
    country_ = locale.regionCode;
    const char* tz = std::getenv("TZ");
    // An unset or empty TZ gives "UTC".
    timeZone_ = tz && *tz ? tz : "UTC";
}

int alterEgo::initApp(const std::string& zoneId, const std::string& siteId) {
    auto url = mediatorServiceURL(
        Preferences::kCoralAdServerURLKey,
        fnd::format("/www/delivery/safe/ai.php?sdk_version=%s&site_id=%s&zone_id=%s&lang=%s&country=%s&device_id=%s&"
                    "os_type=%s&os_version=%s&timeZone=%s",
                    mediatorQueryEscaped(sdkVersion_).c_str(), mediatorQueryEscaped(siteId).c_str(),
                    mediatorQueryEscaped(zoneId).c_str(), mediatorQueryEscaped(lang_).c_str(),
                    mediatorQueryEscaped(country_).c_str(), deviceId_.c_str(),
                    mediatorQueryEscaped(deviceModel_).c_str(), mediatorQueryEscaped(osVersion_).c_str(),
                    mediatorQueryEscaped(timeZone_).c_str()));
    // When no URL can be made the result is -1, the same as no answer.
    if (!url) return -1;
    fnd::URLRequest request(*url);
    request.setTimeoutInterval(kPingTimeout);
    // Caps the answer at 4096 bytes; only its leading integer is used.
    request.setMaximumResponseLength(4096);
    auto body = fnd::URLConnection::sendSynchronousRequest(request, nullptr, nullptr);
    if (!body || body->empty()) return -1;
    // atoi reads the leading digits: a body "17 ok" gives 17, but a body with no leading digits
    // gives 0, not -1.
    return std::atoi(std::string(body->begin(), body->end()).c_str());
}

void alterEgo::terminateApp(const std::string& zoneId, const std::string& siteId) {
    auto url = mediatorServiceURL(
        Preferences::kCoralAdServerURLKey,
        fnd::format("/www/delivery/safe/at.php?site_id=%s&zone_id=%s&device_id=%s",
                    mediatorQueryEscaped(siteId).c_str(), mediatorQueryEscaped(zoneId).c_str(), deviceId_.c_str()));
    // Without a URL nothing is sent.
    if (url) mediatorSendPing(*url, kPingTimeout);
}

}  // namespace korvane
