#pragma once
#include <memory>
#include <optional>
#include <string>

#include "fnd/URL.h"
#include "fnd/URLConnection.h"
#include "ui/Button.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace korvane {

class IndigoAdBrowserViewController;

class IndigoAdBrowserDelegate {
public:
    virtual ~IndigoAdBrowserDelegate() = default;
    virtual void indigoAdBrowserControllerDidDismiss(IndigoAdBrowserViewController& browser) = 0;
};

// The Indigo banner's modal browser: a web view filling the screen with a close button in the
// top right corner. With a user agent set, the page is fetched by the controller itself (so the
// agent goes with it) and shown as data. Ad pages may lead only to http and https addresses;
// links that belong to the platform go to mediatorOpenAdURL.
class IndigoAdBrowserViewController : public ui::ViewController,
                                      public ui::WebViewDelegate,
                                      public fnd::URLConnectionDelegate {
public:
    static constexpr std::int64_t kMaxPageBytes = 2 * 1024 * 1024;

    explicit IndigoAdBrowserViewController(std::optional<fnd::URL> url);
    ~IndigoAdBrowserViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void loadURL(const std::optional<fnd::URL>& url);
    // Shows bytes fetched elsewhere, relative to the base address.
    void loadData(const fnd::Data& data, const std::string& mimeType, const std::string& encoding,
                  const std::optional<fnd::URL>& baseURL);
    void dismiss();

    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;

    std::optional<fnd::URLRequest> willSendRequest(fnd::URLConnection& connection, const fnd::URLRequest& request,
                                                   const fnd::URLResponse* redirectResponse) override;
    void didReceiveResponse(fnd::URLConnection& connection, const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;
    void didFinishLoading(fnd::URLConnection& connection) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;

    const std::optional<fnd::URL>& url() const { return url_; }
    void setUrl(std::optional<fnd::URL> url) { url_ = std::move(url); }
    const std::optional<std::string>& userAgent() const { return userAgent_; }
    void setUserAgent(std::optional<std::string> agent) { userAgent_ = std::move(agent); }
    bool scalesPageToFit() const { return scales_; }
    void setScalesPageToFit(bool s) { scales_ = s; }
    IndigoAdBrowserDelegate* delegate() const { return delegate_; }
    void setDelegate(IndigoAdBrowserDelegate* d) { delegate_ = d; }
    // Its banner, gone with the page open, had hidden the status bar: the close shows it again.
    void showStatusBarOnClose() { showStatusBarOnClose_ = true; }
    const std::shared_ptr<ui::WebView>& webView();
    ui::Button* closeButton() const { return closeButton_.get(); }

    // The base address of a page: scheme, host and the path without its last component.
    static std::optional<fnd::URL> baseURLOf(const fnd::URL& url);
    static gfx::ImagePtr closeImage();

private:
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::Button> closeButton_;
    std::optional<std::string> textEncodingName_;
    std::optional<std::string> mimeType_;
    fnd::Data receivedData_;
    std::optional<std::string> userAgent_;
    std::optional<fnd::URL> url_;
    bool scales_ = false;
    IndigoAdBrowserDelegate* delegate_ = nullptr;
    bool showStatusBarOnClose_ = false;
    std::shared_ptr<fnd::URLConnection> connection_;
};

}  // namespace korvane
