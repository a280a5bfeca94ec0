#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TealCachedFile.h"
#include "TealClickTracker.h"
#include "TealDelegateManager.h"
#include "TealRequestPrivate.h"
#include "fnd/NotificationCenter.h"
#include "fnd/RunLoop.h"
#include "gfx/Geometry.h"

namespace ui {
class View;
class ViewController;
class WebView;
}  // namespace ui

namespace korvane {

class TealBannerWebViewDelegate;
class TealWebViewDelegate;

// Wires the SDK's parts that only meet at run time (the click signal, the message test of the
// statistics). Safe to call often.
void installTealHooks();

// The ad engine behind a banner or an interstitial. One load runs: support script (kept a day),
// the script turns the request into an ad URL in a hidden web view, the ad HTML is fetched and
// shown in the ad web view, listeners are told, and the ad reloads on the server's interval.
// Main thread only.
//
// States: 0 new, 1 fetching the script, 2 script fetch failed, 3 building the ad URL, 4 fetching
// the ad HTML, 5 loading it into the web view, 6 shown (an interstitial is ready), 7 failed.
class TealObjectPrivate : public TealCachedFileDelegate, public TealClickTrackerDelegate {
public:
    // An interstitial's engine: the ad web view has the frame and stays out of any view.
    explicit TealObjectPrivate(const gfx::Rect& frame);
    // A banner's engine: the ad web view fills the banner.
    explicit TealObjectPrivate(ui::View* adView);
    ~TealObjectPrivate() override;
    TealObjectPrivate(const TealObjectPrivate&) = delete;
    TealObjectPrivate& operator=(const TealObjectPrivate&) = delete;

    void loadRequest(const std::shared_ptr<TealRequest>& request);
    void loadInterstitialRequest(const std::shared_ptr<TealRequest>& request);
    // Cancels delayed calls and the reload timer.
    void cancelPendingActions();

    const std::string& adUnitID() const { return adUnitID_; }
    void setAdUnitID(std::string id) { adUnitID_ = std::move(id); }
    ui::ViewController* rootViewController() const { return rootViewController_.lock().get(); }
    void setRootViewController(ui::ViewController* controller);
    const std::shared_ptr<TealDelegateManager>& delegateManager() const { return delegateManager_; }
    ui::WebView* webView() const { return webView_.get(); }
    const std::shared_ptr<ui::WebView>& webViewPtr() const { return webView_; }
    bool hasAutoRefreshed() const { return hasAutoRefreshed_; }
    int state() const { return state_; }
    void changeState(int state);
    const std::shared_ptr<TealRequestPrivate>& request() const { return request_; }
    TealCachedFile* adHTML() const { return adHTML_.get(); }
    std::optional<std::string> adHTMLString() const;
    std::optional<fnd::URL> adHTMLBaseURL() const;
    std::vector<fnd::URL> pendingTrackingURLs() const { return pendingTrackingURLs_; }
    std::size_t pendingTrackers() const { return trackers_.size(); }
    int supportedOrientations() const { return supportedOrientations_; }
    void trackURLs(const std::vector<fnd::URL>& urls);
    // The ad on show lost its page's process: the banner asks its request again, as its reload on
    // the server's interval does, while it can be seen and at most once in kLostPageAskInterval
    // (a loss within it is asked again when it has passed).
    void reloadAfterLostPage();
    static constexpr double kLostPageAskInterval = 30;
    // An interstitial's: hands the ad web view, with the ad's page running in it, to the
    // full-screen screen that shows it (one page runs per shown ad) and takes a new, empty web
    // view for the next ad; the ad is then no longer ready (state 0). Null for a banner, and
    // unless an ad is loaded (state 6).
    std::shared_ptr<ui::WebView> takeShownWebView();
    // The reload interval last named by the server, and whether a reload is scheduled.
    double reloadSeconds() const { return reloadSeconds_; }
    bool hasReloadTimer() const { return reloadTimer_ != nullptr; }
    // The hidden web view that runs the support script, while an ad URL is being built.
    ui::WebView* buildAdWebView() const { return buildAdWebView_.get(); }

    // Hears every change of state (for tests and debugging).
    void setStateChangeHandler(std::function<void(int)> handler) { stateChanged_ = std::move(handler); }

    // The launched flag: true once the application finished launching.
    static bool launched();

private:
    void commonInit(const gfx::Rect& frame);
    void makeAdWebView(const gfx::Rect& frame);
    void takeRequest(const std::shared_ptr<TealRequest>& request, bool interstitial);
    void loadPrivateRequest(const std::shared_ptr<TealRequestPrivate>& request);
    void ensureSupportFiles();
    void buildAdUrl();
    void resetBuildAdWebView();
    void loadAdURL(const fnd::Dictionary& userInfo);
    void refuseAdURL(const std::string& why, const fnd::Dictionary& userInfo);
    void invalidRequest(const fnd::Dictionary& userInfo, const char* what);
    void setAdHTML(std::unique_ptr<TealCachedFile> file);
    void showAd();
    void failedAdRequest(TealCachedFile& file);
    void scriptFailed();
    void addReloadInformationFromHeaders();
    void scheduleReloadTimer(double seconds);
    void reloadCurrentRequest();
    // On screen: the app in front, no full-screen page over it, its web view in a window with no
    // hidden or transparent view above it.
    bool adInSight() const;
    void cancelLostPageAsk();
    void cleanupTrackers();
    void fail(int code);

    void cachedFileDownloadDidFail(TealCachedFile& file, const std::optional<fnd::Error>& error) override;
    void cachedFileDownloadDidEnd(TealCachedFile& file) override;
    std::optional<fnd::Error> cachedFileShouldRedirectToURL(TealCachedFile& file, const fnd::URL& url) override;
    void trackerDidFailWithError(TealClickTracker& tracker, const std::optional<fnd::Error>& error) override;
    void trackerDidRedirect(TealClickTracker& tracker, const fnd::URL& url) override;

    ui::View* adView_ = nullptr;
    std::string adUnitID_;
    std::shared_ptr<TealDelegateManager> delegateManager_;
    std::weak_ptr<ui::ViewController> rootViewController_;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::WebView> buildAdWebView_;
    std::unique_ptr<TealBannerWebViewDelegate> webViewDelegate_;
    // The delegate of the web view last handed over: pings its page sent while loading go on.
    std::unique_ptr<TealBannerWebViewDelegate> handedOverDelegate_;
    std::unique_ptr<TealWebViewDelegate> buildAdWebViewDelegate_;
    std::unique_ptr<TealCachedFile> buildAdJS_;
    std::unique_ptr<TealCachedFile> adHTML_;
    std::shared_ptr<TealRequestPrivate> request_;
    int state_ = 0;
    std::vector<std::unique_ptr<TealClickTracker>> trackers_;
    std::vector<fnd::URL> pendingTrackingURLs_;
    std::shared_ptr<fnd::Timer> reloadTimer_;
    std::shared_ptr<fnd::Timer> lostPageTimer_;  // a lost page asked again once the interval has passed
    double reloadSeconds_ = 0;
    bool hasAutoRefreshed_ = false;
    bool inBackground_ = false;
    bool underFullScreen_ = false;  // a full-screen page (the in-ad browser) covers the banner
    bool adHeld_ = false;           // an ad fetched behind the full-screen page, shown at its end
    std::optional<double> lostPageAskedAt_;  // when the banner last asked again for a lost page
    int supportedOrientations_ = 1;
    std::vector<fnd::NotificationCenter::Token> appTokens_;
    std::vector<fnd::NotificationCenter::Token> buildTokens_;
    std::function<void(int)> stateChanged_;
    // Keeps the SDK's accelerometer listener while this engine shows ads.
    std::shared_ptr<const void> movement_;
};

}  // namespace korvane
