/*
 * Turns ad-page navigations into named notifications and passes messages both ways. A "tealmsg:"
 * URL keeps its decoded query as parameters, and a "teal:" URL is mapped by host to open, close or
 * log. TealNotificationCenter posts the result on a process-wide centre with the sender as object.
 * postJSNotification calls into the page's TEAL_ReceiveMessage.
 */
#include "TealNotification.h"

#include "TealJsonValue.h"
#include "TealMacros.h"
#include "TealNetworkUtilities.h"
#include "fnd/RunLoop.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "ui/WebView.h"

namespace korvane {

bool TealNotification::isTEALMSGNotificationURL(const fnd::URL& url) { return url.scheme() == "tealmsg"; }
bool TealNotification::isTealNotificationURL(const fnd::URL& url) { return url.scheme() == "teal"; }
bool TealNotification::isNotificationURL(const fnd::URL& url) {
    return isTEALMSGNotificationURL(url) || isTealNotificationURL(url);
}

std::optional<TealNotification> TealNotification::notificationFromURL(const fnd::URL& url) {
    fnd::Dictionary query = TealNetworkUtilities::dictionaryFromQueryString(url.query());
    TealNotification n;
    if (isTEALMSGNotificationURL(url)) {
        std::string path = url.path();
        n.name = path.empty() ? std::string() : path.substr(1);
        n.parameters = std::move(query);
        return n;
    }
    if (!isTealNotificationURL(url)) return std::nullopt;
    std::string host = url.host().value_or("");
    if (host == "launch") {
        n.name = "open";
        fnd::Dictionary p{{"a", fnd::Value("browser")}};
        auto u = query.find("url");
        if (u != query.end()) p.insert_or_assign("u", u->second);
        n.parameters = std::move(p);
    } else if (host == "closecanvas") {
        // closecanvas carries no parameters, so they stay nullopt.
        n.name = "close";
    } else if (host == "log") {
        n.name = "log";
        n.parameters = std::move(query);
    } else {
        return std::nullopt;
    }
    return n;
}

std::optional<std::string> TealNotification::parameter(const std::string& key) const {
    if (!parameters) return std::nullopt;
    auto it = parameters->find(key);
    // A missing key and a non-string value both give nullopt.
    if (it == parameters->end() || !it->second.string()) return std::nullopt;
    return *it->second.string();
}

std::string TealNotification::description() const {
    std::string params;
    if (parameters)
        for (const auto& [k, v] : *parameters) params += (params.empty() ? "" : ", ") + k + "=" + (v.string() ? *v.string() : "");
    return fnd::format("TealNotification<%p>: name:%s parameters:{%s}", static_cast<const void*>(this), name.c_str(),
                       params.c_str());
}

fnd::NotificationCenter& TealNotificationCenter::defaultCenter() {
    // Allocated once and never freed, so it outlives every engine that removes its observers from
    // it.
    static fnd::NotificationCenter* center = new fnd::NotificationCenter();
    return *center;
}

void TealNotificationCenter::postNotificationFromURL(const fnd::URL& url, const void* object) {
    std::optional<TealNotification> n = TealNotification::notificationFromURL(url);
    if (!n) return;
    // URLs that map to no notification are dropped silently. A missing parameter set is posted as
    // an empty dictionary.
    defaultCenter().post(n->name, object, n->parameters.value_or(fnd::Dictionary{}));
}

void TealNotificationCenter::postNotificationFromURL(const fnd::URL& url, const void* object, double delay) {
    // The URL is captured by value. object is only the target and cancel key for the run loop; the
    // capture does not keep it alive.
    fnd::RunLoop::main().performAfterDelay(object, "delayedPosting", delay,
                                           [url, object] { postNotificationFromURL(url, object); });
}

void TealNotificationCenter::postJSNotification(const std::string& name,
                                                const std::optional<fnd::Dictionary>& userInfo,
                                                ui::WebView* webView) {
    // A null web view makes this a no-op.
    if (!webView) return;
    std::string script;
    if (userInfo) {
        std::string json = TealMacros::jsonify(TealJsonValue::fromValue(fnd::Value(*userInfo))).value_or("");
        // Example: name "ready" with {a: 1} runs TEAL_ReceiveMessage('ready', {"a":1});.
        script = fnd::format("%s('%s', %s);", "TEAL_ReceiveMessage", name.c_str(), json.c_str());
    } else {
        script = fnd::format("%s('%s');", "TEAL_ReceiveMessage", name.c_str());
    }
    webView->stringByEvaluatingJavaScriptFromString(script);
}

}  // namespace korvane
