/*
 * Gives the ad clients what they share of the outside world. Server addresses are built from
 * preference settings, and the installation identifier comes from a shared identifier utility.
 * mediatorAdURLDecision classifies where ad content may lead, and mediatorOpenAdURL acts on that
 * class. mediatorPageMayOpen allows a page navigation only when the web view has a pending user
 * navigation. Both refusal paths log only the scheme, cut to 32 characters. Pings are sent with no
 * listener.
 */
#include "Mediator/MediatorServices.h"

#include "core/Preferences.h"
#include "dialogs/AlertUtils.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/URLConnection.h"
#include "fnd/URLRequest.h"
#include "TealIdentifierUtilities.h"
#include "ui/Application.h"
#include "ui/WebView.h"

namespace korvane {

std::string mediatorSetting(std::string_view settingKey) { return Preferences::getString(settingKey).value_or(""); }

std::string mediatorQueryEscaped(const std::string& s) { return fnd::percentEscape(s, "!*'();:@&=+$,/?%#[]"); }

std::optional<fnd::URL> mediatorServiceURL(std::string_view settingKey, std::string_view pathAndQuery) {
    std::string base = mediatorSetting(settingKey);
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto url = fnd::URL::parse(base + std::string(pathAndQuery));
    // An unset setting leaves only the path, which has no host, so the result is nullopt.
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    const std::string scheme = fnd::toLower(url->scheme());
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return url;
}

std::string mediatorDeviceIdentifier() {
    // The MD5 of the installation's random identifier kept by the Teal client: the same value
    // for every network, tied to nothing of the machine.
    return TealIdentifierUtilities::sharedInstance().deviceIdentifier();
}

AdURLDecision mediatorAdURLDecision(const fnd::URL& url) {
    const std::string scheme = fnd::toLower(url.scheme());
    // The scheme is compared lowercased, so "HTTPS" counts; http and https also need a non-empty
    // host.
    if ((scheme == "http" || scheme == "https") && url.host() && !url.host()->empty()) return AdURLDecision::Allow;
    if (scheme == "mailto") return AdURLDecision::Confirm;
    return AdURLDecision::Refuse;
}

AdURLDecision mediatorAdURLDecision(std::string_view url) {
    auto parsed = fnd::URL::parse(url);
    return parsed ? mediatorAdURLDecision(*parsed) : AdURLDecision::Refuse;
}

bool mediatorOpenAdURL(const std::string& url) {
    switch (mediatorAdURLDecision(url)) {
    case AdURLDecision::Allow:
        return ui::Application::shared().openURL(url);
    case AdURLDecision::Confirm:
        // Returns true as soon as the confirmation is shown, before the user answers. The address
        // opens only from the confirm action.
        showConfirmAlert(fnd::L("Send Mail"), fnd::L("An ad wants to write a mail. Open your mail program?"),
                         fnd::L("Open"), [url] { ui::Application::shared().openURL(url); }, [] {});
        return true;
    case AdURLDecision::Refuse:
        break;
    }
    auto parsed = fnd::URL::parse(url);
    // Only the scheme goes to the log, never the address itself.
    fnd::logLine("Ad: refused to open an address with the scheme \"" +
                 (parsed ? parsed->scheme() : std::string("(malformed)")).substr(0, 32) + "\"");
    return false;
}

bool mediatorPageMayOpen(ui::WebView& page, const std::string& url) {
    // takeUserNavigation's answer alone decides; the address is used only for the log line.
    if (page.takeUserNavigation()) return true;
    auto parsed = fnd::URL::parse(url);
    fnd::logLine("Ad: a page tried to open " + (parsed ? parsed->scheme() : std::string("(malformed)")).substr(0, 32) +
                 " address without a touch; refused");
    return false;
}

void mediatorSendPing(const fnd::URL& url, double timeout) {
    fnd::URLRequest request(url);
    request.setTimeoutInterval(timeout);
    // Caps the answer's body at 64 KiB, since nothing reads it.
    request.setMaximumResponseLength(64 * 1024);
    // The connection keeps itself alive until it ends; nobody listens.
    if (fnd::URLConnection::canHandleRequest(request)) fnd::URLConnection::make(request, {});
}

}  // namespace korvane
