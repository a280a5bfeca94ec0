#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/NotificationCenter.h"
#include "fnd/URL.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace korvane {

class BrowserViewController;
class CoralView;

// The host of a Coral banner (the ad strip): its key, the controller that presents the in-ad
// browser, and the banner's outcome, each naming the banner (a host may keep an old banner for
// its open browser). requestAdURL is optional (false: not implemented).
class CoralViewDelegate {
public:
    virtual ~CoralViewDelegate() = default;
    // The page address, the site identifier and the zone identifier.
    virtual std::vector<std::string> adKey() = 0;
    virtual ui::ViewController* currentViewControllerForAd() = 0;
    virtual void requestAdSuccess(CoralView& /*banner*/) {}
    virtual void requestAdFail(CoralView& /*banner*/) {}
    virtual bool requestAdURL(const fnd::URLRequest& /*request*/) { return false; }
    // The in-ad browser is about to cover the screen, and has closed.
    virtual void coralBrowserWillOpen(CoralView& /*banner*/) {}
    virtual void coralBrowserDidClose(CoralView& /*banner*/) {}
};

// One Coral banner: a 320 x 50 web view that loads the ad page from the Coral image server
// with a query signed with SHA-1, tells its delegate whether a banner came, pings the Coral ad
// server on the first banner and when the application goes to the background or ends
// (asynchronously, with a short time-out: the screen never waits), and routes taps inside the
// ad: click addresses open the in-ad browser, other web addresses go to the desktop, and
// every other scheme is refused. Main thread only; made with make_shared.
class CoralView : public ui::ViewController, public ui::WebViewDelegate {
public:
    static constexpr const char* kSDKVersion = "3.2";
    static constexpr double kPageTimeout = 60;
    // What the banner page and what it loads may take in all: a banner is a few hundred kilobytes.
    static constexpr std::uint64_t kPageByteLimit = 4u << 20;
    static constexpr double kPingTimeout = 3;

    CoralView();
    ~CoralView() override;

    static std::string platform();
    static bool isRetina();

    void loadView() override;
    void setFrame(const gfx::Rect& frame);
    void coralDelegate(CoralViewDelegate* delegate);
    void start();
    void reload(const fnd::URL& url);
    // The ad view's own calls; the controller's (animated) ones stay as they are.
    using ui::ViewController::viewWillAppear;
    using ui::ViewController::viewWillDisappear;
    void viewWillAppear();
    void viewWillDisappear();
    void end();
    // Shown by no one any more: it asks, pings and tells nothing from now on, and gives its page
    // up once its view is off the strip (called again then).
    void retire();
    bool isRetired() const { return retired_; }
    // Its turn is over but it stays on show until the next banner replaces it: it takes taps, and
    // its page closes on the way back from the background, but it asks and pings nothing more.
    void keepOnShow() { kept_ = true; }
    // "xid=...&uti=<seconds>&sgt=..." for the time given (seconds since 1970).
    std::string extendedURLmd5(long long seconds) const;
    std::string extendedURLmd5() const;
    void browserClose();
    void appWillForeground();
    void appDidEnterBackground();
    void appWillTerminate();

    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) override;
    // The finished page's title decides (split out so tests need no page).
    void pageFinishedWithTitle(const std::string& title);

    // The installation ping's address.
    std::optional<fnd::URL> installationPingURL() const;
    std::optional<fnd::URL> terminationPingURL() const;
    // The page address with the current query.
    std::optional<fnd::URL> pageURL() const;

    bool adLoaded() const { return adLoaded_; }
    void setAdLoaded(bool l) { adLoaded_ = l; }
    bool useSafari() const { return useSafari_; }
    void setUseSafari(bool u) { useSafari_ = u; }
    const std::string& extendedURL() const { return extendedURL_; }
    const std::string& adUrl() const { return adUrl_; }
    const std::string& siteId() const { return siteId_; }
    const std::string& zoneId() const { return zoneId_; }
    CoralViewDelegate* delegate() const { return delegate_; }
    bool isVisible() const { return visible_; }
    bool retina() const { return retina_; }
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<BrowserViewController>& browserController() const { return browserController_; }

private:
    void buildQuery();
    bool hasKey() const { return !adUrl_.empty() && !siteId_.empty() && !zoneId_.empty(); }

    CoralViewDelegate* delegate_ = nullptr;
    bool useSafari_ = false;
    std::shared_ptr<ui::WebView> webView_;
    ui::ViewController* viewController_ = nullptr;
    std::string extendedURL_;
    std::string adUrl_;
    std::string siteId_;
    std::string zoneId_;
    bool browser_ = false;
    bool retina_ = false;
    bool visible_ = true;
    bool startFlag_ = true;
    gfx::Rect adFrame_;
    bool adLoaded_ = false;
    bool retired_ = false;
    bool kept_ = false;
    std::vector<fnd::NotificationCenter::Token> appTokens_;
    fnd::NotificationCenter::Token closeToken_ = 0;
    std::shared_ptr<BrowserViewController> browserController_;
};

}  // namespace korvane
