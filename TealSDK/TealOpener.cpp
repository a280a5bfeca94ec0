/*
 * Opens what an ad's click or "open" message names: web URLs go to the in-ad browser, a
 * full-screen web app or the system's browser, and mailto: links go to a mail composer once the
 * user agrees in an alert. Each entry point that takes a web URL first drops any scheme other than
 * http or https and logs it. The HTML and mail paths take no web URL, so they skip that test.
 * Leaving for the system's browser goes through leaveFor, which waits out running click pings on
 * the main run loop before it tells the delegate manager and opens the URL. Opened screens are
 * presented from the weakly held view controller, which may be null by then.
 */
#include "TealOpener.h"

#include "TealAdSettings.h"
#include "TealBrowserController.h"
#include "TealClickTracker.h"
#include "TealDelegateManager.h"
#include "TealNetworkUtilities.h"
#include "TealNotification.h"
#include "TealStatistics.h"
#include "TealWebAppViewController.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "fnd/Trace.h"
#include "mail/MailComposer.h"
#include "ui/AlertView.h"
#include "ui/Application.h"

namespace korvane {

namespace {

// Counts the waits leaveFor has made for the current leave; it is shared by every opener and reset
// to zero once the URL is opened.
int gOpenRetries = 0;
// The target of the delayed opens (they outlive the opener that asked).
const int kOpenTarget = 0;

// The scheme is lowered first, so "HTTPS" passes; every other scheme, mailto included, is refused
// by the callers.
bool isWeb(const fnd::URL& url) {
    std::string scheme = fnd::toLower(url.scheme());
    return scheme == "http" || scheme == "https";
}

void leaveFor(const fnd::URL& url, std::shared_ptr<TealDelegateManager> manager) {
    // While click trackers still run, it tries again every 0.3 s up to three times (about 0.9 s in
    // all), then leaves anyway so a stuck ping never blocks the click. The manager is captured by
    // value, so it lives through the waits.
    if (TealClickTracker::activeTrackings() && gOpenRetries < 3) {
        ++gOpenRetries;
        fnd::RunLoop::main().performAfterDelay(&kOpenTarget, "openApp", 0.3, [url, manager] { leaveFor(url, manager); });
        return;
    }
    gOpenRetries = 0;
    if (manager) manager->willLeaveApplication();
    // The open is posted with no delay, so willLeaveApplication has been heard before the
    // application switches away.
    fnd::RunLoop::main().performAfterDelay(&kOpenTarget, "openURL", 0,
                                           [url] { ui::Application::shared().openURL(url.absoluteString()); });
}

// Asks the user before a page's mailto: link becomes a message, then hands it to the mail
// program. Lives until answered.
class MailQuestion : public ui::AlertViewDelegate {
public:
    explicit MailQuestion(std::shared_ptr<mail::MailComposer> composer) : composer_(std::move(composer)) {}
    // Any button but Cancel presents the composer, which this object holds until then.
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override {
        if (index != alert.cancelButtonIndex()) composer_->present();
    }
    void alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int) override {
        // The alert drops its delegate first so it cannot call back into this object; deletion is
        // posted because the alert is still inside this callback.
        alert.setDelegate(nullptr);
        fnd::RunLoop::main().post([this] { delete this; });
    }

private:
    std::shared_ptr<mail::MailComposer> composer_;
};

// Splits a comma-separated field and drops empty items: "a,,b" gives ["a","b"], and a missing or
// non-string field gives an empty list.
std::vector<std::string> splitList(const fnd::Dictionary& query, const char* key) {
    auto it = query.find(key);
    if (it == query.end() || !it->second.string()) return {};
    std::vector<std::string> out;
    for (const std::string& s : fnd::split(*it->second.string(), ","))
        if (!s.empty()) out.push_back(s);
    return out;
}

}  // namespace

ui::ViewController* TealOpener::viewController() const { return viewController_.lock().get(); }

void TealOpener::setViewController(ui::ViewController* controller) {
    // weak_from_this yields an empty pointer for a controller that no shared_ptr owns, and
    // viewController() then returns null.
    viewController_ = controller ? controller->weak_from_this() : std::weak_ptr<ui::ViewController>();
}

void TealOpener::openApp(const std::optional<fnd::URL>& url) {
    if (!url) return;
    if (!isWeb(*url)) {
        fnd::logLine("<Teal> Refused to open " + TealAdSettings::escapedLogText(url->absoluteString(), 256));
        return;
    }
    leaveFor(*url, delegateManager_);
}

namespace {
std::shared_ptr<TealWebAppViewController> webAppWith(const std::shared_ptr<TealDelegateManager>& manager, int orientations) {
    auto controller = TealWebAppViewController::make();
    controller->setSupportedOrientations(orientations);
    controller->setDelegateManager(manager);
    return controller;
}
}  // namespace

void TealOpener::openWebAppWithHTML(const std::string& html, int supportedOrientations) {
    auto controller = webAppWith(delegateManager_, supportedOrientations);
    // The HTML is loaded with no base URL.
    controller->loadHTML(html, std::nullopt);
    controller->presentFromViewController(viewController());
}

void TealOpener::openWebApp(const fnd::URL& url, int supportedOrientations) {
    if (!isWeb(url)) {
        fnd::logLine("<Teal> Refused to open " + TealAdSettings::escapedLogText(url.absoluteString(), 256));
        return;
    }
    auto controller = webAppWith(delegateManager_, supportedOrientations);
    controller->load(url);
    controller->presentFromViewController(viewController());
}

void TealOpener::openBrowserToURL(const fnd::URL& url, int supportedOrientations) {
    if (!isWeb(url)) {
        fnd::logLine("<Teal> Refused to open " + TealAdSettings::escapedLogText(url.absoluteString(), 256));
        return;
    }
    fnd::adTrace("teal opens the browser at %s from %p", url.absoluteString().substr(0, 120).c_str(),
                 static_cast<void*>(viewController()));
    auto browser = TealBrowserController::make();
    browser->setSupportedOrientations(supportedOrientations);
    browser->load(url, referringURL_);
    browser->setDelegateManager(delegateManager_);
    browser->presentFromViewController(viewController());
}

void TealOpener::openNotification(const TealNotification& notification) {
    std::optional<std::string> action = notification.parameter("a");
    std::optional<std::string> text = notification.parameter("u");
    std::optional<std::string> html = notification.parameter("html");
    std::optional<fnd::URL> url = text ? fnd::URL::parse(*text) : std::nullopt;
    // Returns unless "u" parses as a URL or, for "webapp", "html" is given; so every branch except
    // the HTML web app has a click URL.
    if (!url && !(html && action == "webapp")) return;
    std::optional<std::string> o = notification.parameter("o");
    // "p" gives 2, "l" gives 3, and any other value or no "o" gives 1.
    int orientations = o == "p" ? 2 : o == "l" ? 3 : 1;
    // The URL that is opened is the one the statistics give for a click, not "u" as written.
    std::optional<fnd::URL> click = url ? std::optional<fnd::URL>(TealStatistics::sharedStatistics().urlForClick(*url))
                                        : std::nullopt;
    if (action == "browser" || action == "video") {
        if (click) openBrowserToURL(*click, orientations);
    } else if (action == "webapp") {
        if (click)
            openWebApp(*click, orientations);
        else
            openWebAppWithHTML(*html, orientations);
    } else {
        // Any other action, or none, leaves for the system's browser.
        openApp(click);
    }
}

void TealOpener::openEmailComposer(const fnd::URL& mailto) {
    std::string text = mailto.absoluteString();
    if (fnd::hasPrefix(text, "mailto:")) text = text.substr(7);
    std::string recipient = text;
    std::optional<std::string> query;
    if (std::size_t q = text.find('?'); q != std::string::npos) {
        recipient = text.substr(0, q);
        query = text.substr(q + 1);
    }
    recipient = fnd::percentUnescape(recipient).value_or(recipient);
    fnd::Dictionary fields = TealNetworkUtilities::dictionaryFromQueryString(query);
    auto composer = std::make_shared<mail::MailComposer>();
    composer->setToRecipients({recipient});
    composer->setCcRecipients(splitList(fields, "cc"));
    composer->setBccRecipients(splitList(fields, "bcc"));
    // A missing or non-string subject or body becomes an empty string.
    auto field = [&](const char* key) {
        auto it = fields.find(key);
        return it != fields.end() && it->second.string() ? *it->second.string() : std::string();
    };
    composer->setSubject(field("subject"));
    composer->setMessageBody(field("body"), false);

    // MailQuestion deletes itself after the alert is dismissed, so nothing here owns it. The
    // recipient goes through escapedLogText before it is put into the question.
    auto* question = new MailQuestion(composer);
    auto alert = std::make_shared<ui::AlertView>(
        "", fnd::replaceAll(fnd::L(kMailQuestion), "%s", TealAdSettings::escapedLogText(recipient, 128)),
        question, fnd::L("Cancel"), std::vector<std::string>{fnd::L("Write")});
    alert->show();
}

}  // namespace korvane
