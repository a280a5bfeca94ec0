#pragma once
#include <optional>
#include <string>

#include "fnd/NotificationCenter.h"
#include "fnd/URL.h"
#include "fnd/Value.h"

namespace ui {
class WebView;
}

namespace korvane {

// One message of an ad page: a name and string parameters, read from a "tealmsg:" or "teal:"
// navigation of the page.
struct TealNotification {
    std::string name;
    std::optional<fnd::Dictionary> parameters;

    // Exact, case-sensitive scheme tests.
    static bool isTEALMSGNotificationURL(const fnd::URL& url);
    static bool isTealNotificationURL(const fnd::URL& url);
    static bool isNotificationURL(const fnd::URL& url);
    // "tealmsg:" names the message by its path; "teal:" by its host ("launch", "closecanvas",
    // "log"). nullopt for other hosts and schemes.
    static std::optional<TealNotification> notificationFromURL(const fnd::URL& url);

    std::optional<std::string> parameter(const std::string& key) const;
    std::string description() const;
};

// The SDK's own notification centre: page messages that the delegates do not handle themselves
// are posted here with the sending web view as the object.
class TealNotificationCenter {
public:
    static fnd::NotificationCenter& defaultCenter();
    static void postNotificationFromURL(const fnd::URL& url, const void* object);
    // Posts on a later run-loop turn (cancelled by RunLoop::cancelPerformRequests(object)).
    static void postNotificationFromURL(const fnd::URL& url, const void* object, double delay);
    // Calls the page's TEAL_ReceiveMessage('<name>', <userInfo as JSON>) and waits for it.
    static void postJSNotification(const std::string& name, const std::optional<fnd::Dictionary>& userInfo,
                                   ui::WebView* webView);
};

}  // namespace korvane
