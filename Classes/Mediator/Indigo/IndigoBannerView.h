#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Mediator/Indigo/IndigoAdBrowserViewController.h"
#include "Mediator/Indigo/MiniXmlDocument.h"
#include "Mediator/Indigo/RedirectChecker.h"
#include "fnd/Error.h"
#include "fnd/NotificationCenter.h"
#include "fnd/RunLoop.h"
#include "fnd/URLConnection.h"
#include "gfx/Image.h"
#include "ui/View.h"

namespace korvane {

class IndigoBannerView;

// The error domain of the Indigo client.
extern const char* const IndigoErrorDomain;

// The host of an Indigo banner (the ad strip). publisherIdForIndigoBannerView is required:
// nullopt means "not implemented"; the others are optional.
class IndigoBannerViewDelegate {
public:
    virtual ~IndigoBannerViewDelegate() = default;
    virtual std::optional<std::string> publisherIdForIndigoBannerView(IndigoBannerView& banner) = 0;
    virtual void indigoBannerViewDidLoadIndigoAd(IndigoBannerView& /*banner*/) {}
    virtual void indigoBannerViewDidFailToReceiveAdWithError(IndigoBannerView& /*banner*/, const fnd::Error& /*error*/) {}
    // nullopt: not implemented.
    virtual std::optional<bool> indigoBannerViewActionShouldBegin(IndigoBannerView& /*banner*/, bool /*willLeaveApplication*/) {
        return std::nullopt;
    }
    // The banner's own page is about to cover the screen; ActionDidFinish follows once it has
    // closed.
    virtual void indigoBannerViewWillPresentPage(IndigoBannerView& /*banner*/) {}
    virtual void indigoBannerViewActionDidFinish(IndigoBannerView& /*banner*/) {}
};

// A banner of the Indigo ad network: asks the Indigo server ("/request.php") for one ad as
// XML, shows it as an image button or an HTML text banner, refreshes on the server's interval
// and opens taps in its own modal browser (after following the link's redirects) or, for
// links that belong to the platform, outside the application. Loads run on the main run loop
// without blocking it; an answer that is not the XML of an ad (or an image that is not one)
// is reported as a failure. Main thread only; made with make_shared.
class IndigoBannerView : public ui::View,
                         public IndigoAdBrowserDelegate,
                         public RedirectCheckerDelegate,
                         public fnd::URLConnectionDelegate {
public:
    static constexpr const char* kClientVersion = "3.0.1";
    static constexpr std::int64_t kMaxAnswerBytes = 256 * 1024;
    static constexpr std::int64_t kMaxImageBytes = 2 * 1024 * 1024;
    static constexpr double kRequestTimeout = 30;
    static constexpr double kFlipDuration = 1.5;

    explicit IndigoBannerView(const gfx::Rect& frame);
    ~IndigoBannerView() override;

    IndigoBannerViewDelegate* delegate() const { return delegate_; }
    // A new delegate starts a request.
    void setDelegate(IndigoBannerViewDelegate* delegate);
    void requestAd();
    std::string userAgent() const;
    void setRefreshTimerActive(bool active);
    // Asks nothing more by itself (not even when the app comes back), until an answer to a new
    // request sets the refresh again.
    void stopRefreshing();
    void tapThrough();

    // The request's address for a publisher id (the server's address from the settings).
    std::optional<fnd::URL> requestURL(const std::string& publisherId) const;
    // Applies a parsed answer (with the image already fetched for image ads).
    void setupAdFromXml(const MiniXmlDocument& document);

    // ---- IndigoAdBrowserDelegate, RedirectCheckerDelegate ----
    void indigoAdBrowserControllerDidDismiss(IndigoAdBrowserViewController& browser) override;
    void checkerDetectedRedirectionTo(RedirectChecker& checker, const fnd::URL& url) override;
    void checkerDidFinishWithData(RedirectChecker& checker, const fnd::Data& data) override;
    void checkerDidFailWithError(RedirectChecker& checker, const fnd::Error& error) override;

    // ---- loading ----
    void didReceiveResponse(fnd::URLConnection& connection, const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;
    void didFinishLoading(fnd::URLConnection& connection) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;

    const std::optional<std::string>& advertisingSection() const { return advertisingSection_; }
    void setAdvertisingSection(std::optional<std::string> s) { advertisingSection_ = std::move(s); }
    int refreshAnimation() const { return refreshAnimation_; }
    void setRefreshAnimation(int a) { refreshAnimation_ = a; }
    bool isBannerLoaded() const { return bannerLoaded_; }
    bool isBannerViewActionInProgress() const { return bannerViewActionInProgress_; }
    int refreshInterval() const { return refreshInterval_; }
    bool isRefreshTimerActive() const { return refreshTimer_ != nullptr; }
    const std::optional<fnd::URL>& tapThroughURL() const { return tapThroughURL_; }
    const std::shared_ptr<IndigoAdBrowserViewController>& browser() const { return browser_; }
    ui::View* errorLabel() const { return errorLabel_.get(); }

private:
    std::shared_ptr<IndigoBannerView> self();
    void reportSuccess();
    void reportError(const fnd::Error& error);
    void showErrorLabelWithText(const std::string& text);
    void answerArrived(const fnd::Data& body);
    void imageArrived(const fnd::Data& body);
    void openBrowser(const std::optional<fnd::URL>& url);
    void hideStatusBar();
    void showStatusBarIfNecessary();
    static gfx::ImagePtr darkeningImageOfSize(const gfx::Size& size);

    std::optional<std::string> advertisingSection_;
    bool bannerLoaded_ = false;
    bool bannerViewActionInProgress_ = false;
    int refreshAnimation_ = 1;
    IndigoBannerViewDelegate* delegate_ = nullptr;
    gfx::ImagePtr bannerImage_;
    bool tapThroughLeavesApp_ = true;
    bool shouldScaleWebView_ = false;
    bool shouldSkipLinkPreflight_ = false;
    bool statusBarWasVisible_ = false;
    std::optional<fnd::URL> tapThroughURL_;
    int refreshInterval_ = 0;
    std::shared_ptr<fnd::Timer> refreshTimer_;
    fnd::NotificationCenter::Token activeToken_{};
    fnd::NotificationCenter::Token resignToken_{};
    std::shared_ptr<fnd::URLConnection> answerConnection_;
    std::shared_ptr<fnd::URLConnection> imageConnection_;
    fnd::Data received_;
    std::shared_ptr<MiniXmlDocument> pendingDocument_;
    std::shared_ptr<IndigoAdBrowserViewController> browser_;
    std::shared_ptr<RedirectChecker> checker_;
    std::shared_ptr<ui::View> errorLabel_;
};

}  // namespace korvane
