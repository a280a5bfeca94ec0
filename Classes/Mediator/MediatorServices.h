#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fnd/URL.h"

namespace ui {
class ViewController;
class WebView;
}

// What the ad clients share of the outside world: their servers' addresses and the
// application's ids there (settings, so a deployment or a test can point them elsewhere; their
// values are never logged), the installation's identifier, where ad content may lead, and
// fire-and-forget pings.
namespace korvane {

// A setting's server address ("https://host[:port]") joined with a path and query; nullopt
// when the setting holds no usable address.
std::optional<fnd::URL> mediatorServiceURL(std::string_view settingKey, std::string_view pathAndQuery);
// The setting's value ("" when unset).
std::string mediatorSetting(std::string_view settingKey);

// A value percent-escaped for an ad network's query string.
std::string mediatorQueryEscaped(const std::string& s);

// The identifier sent to ad networks as the device's: this installation's own random
// identifier, never a hardware or machine id.
std::string mediatorDeviceIdentifier();

// Whether ad content may open the address: http and https go on (true); mailto may, after the
// user confirms; every other scheme (file, tel, sms, store and application schemes,
// javascript) is refused with a log line.
enum class AdURLDecision { Allow, Confirm, Refuse };
AdURLDecision mediatorAdURLDecision(const fnd::URL& url);
AdURLDecision mediatorAdURLDecision(std::string_view url);
// Opens an address that ad content leads to outside the application: http and https at once,
// mailto after a confirmation, anything else refused (false, with a log line).
bool mediatorOpenAdURL(const std::string& url);
// Whether an ad page's navigation to the address may open something (a browser, another
// application): only on the user's own touch, click or key on the page, once per touch. A
// refusal is logged.
bool mediatorPageMayOpen(ui::WebView& page, const std::string& url);

// Sends a GET and ignores the answer; the screen never waits for it.
inline constexpr double kMediatorPingTimeout = 5.0;
void mediatorSendPing(const fnd::URL& url, double timeout = kMediatorPingTimeout);

}  // namespace korvane
