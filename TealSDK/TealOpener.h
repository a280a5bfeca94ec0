#pragma once
#include <memory>
#include <optional>
#include <string>

#include "fnd/URL.h"

namespace ui {
class ViewController;
}

namespace korvane {

class TealDelegateManager;
struct TealNotification;

// Carries out what an ad asks to open: the in-ad browser, a full-screen HTML ad, the system's
// browser, or (after the user agrees) the mail program. Only web pages (http, https) and mail
// (mailto) are opened; other schemes are refused with a console line. Main thread only.
class TealOpener {
public:
    const std::optional<fnd::URL>& referringURL() const { return referringURL_; }
    void setReferringURL(std::optional<fnd::URL> url) { referringURL_ = std::move(url); }
    const std::shared_ptr<TealDelegateManager>& delegateManager() const { return delegateManager_; }
    void setDelegateManager(std::shared_ptr<TealDelegateManager> m) { delegateManager_ = std::move(m); }
    // What presents the opened screens (not owned).
    ui::ViewController* viewController() const;
    void setViewController(ui::ViewController* controller);

    // Leaves for the system's browser once running click pings are done (up to 3 waits of 0.3 s).
    void openApp(const std::optional<fnd::URL>& url);
    void openWebAppWithHTML(const std::string& html, int supportedOrientations);
    void openWebApp(const fnd::URL& url, int supportedOrientations);
    void openBrowserToURL(const fnd::URL& url, int supportedOrientations);
    // The "open" message: "a" browser, webapp, video or another action; "u", "html", "o".
    void openNotification(const TealNotification& notification);
    // Asks the user, then hands the message to the mail program.
    void openEmailComposer(const fnd::URL& mailto);

    // The text of the mail question, for tests.
    static constexpr const char* kMailQuestion = "Write an e-mail to %s?";

private:
    std::optional<fnd::URL> referringURL_;
    std::shared_ptr<TealDelegateManager> delegateManager_;
    std::weak_ptr<ui::ViewController> viewController_;
};

}  // namespace korvane
