#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Mediator/MediatorAdNetworkAdapter.h"
#include "Mediator/MediatorCustomAdView.h"
#include "Mediator/MediatorWebBrowserController.h"
#include "fnd/URLConnection.h"

namespace korvane {

// House and custom ads of the mediation service: a small JSON description from the custom-ad
// server ("/custom.php"), then its image, shown in a MediatorCustomAdView. A tap pings the
// ad's click address and opens its address outside the application or in the ad web browser.
// Whatever the server answers (no JSON, wrong types, a huge body, no image) fails the request,
// so the rotation view rolls over. MediatorAdapterSlate is the same design over the Slate feed.
class MediatorAdapterCustom : public MediatorAdNetworkAdapter,
                              public MediatorCustomAdViewDelegate,
                              public MediatorWebBrowserControllerDelegate,
                              public fnd::URLConnectionDelegate {
public:
    // Bodies past these sizes are refused as they arrive.
    static constexpr std::int64_t kMaxDescriptionBytes = 64 * 1024;
    static constexpr std::int64_t kMaxImageBytes = 2 * 1024 * 1024;
    static constexpr double kRequestTimeout = 30;

    using MediatorAdNetworkAdapter::MediatorAdNetworkAdapter;
    ~MediatorAdapterCustom() override;
    static int networkType() { return 9; }
    static const char* className() { return "MediatorAdapterCustom"; }
    const char* adapterClassName() const override { return className(); }

    bool shouldSendExMetric() override { return false; }
    void getAd() override;
    void stopBeingDelegate() override;
    void cancelAdRequest() override;

    // Reads an integer field that must lie strictly between minVal and maxVal.
    bool parseEnums(int* out, const fnd::Value& adInfo, int minVal, int maxVal, const std::string& fieldName,
                    fnd::Error* error);
    virtual bool parseAdData(const fnd::Data& data, fnd::Error* error);

    void didReceiveResponse(fnd::URLConnection& connection, const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;
    void didFinishLoading(fnd::URLConnection& connection) override;

    void adTapped(MediatorCustomAdView& view) override;
    void webBrowserClosed(MediatorWebBrowserController& controller) override;

    const std::shared_ptr<MediatorCustomAdView>& adView() const { return adView_; }
    const std::shared_ptr<MediatorWebBrowserController>& webBrowserController() const { return webBrowserController_; }
    double scale() const { return scale_; }
    bool isRequesting() const { return requesting_; }

    // The texts and rules in which the Slate feed differs.
    struct Flavour {
        const char* adName;             // "custom ad", "Slate ad"
        const char* jsonError;          // code 50
        const char* topLevelError;      // code 60
        const char* missingField;       // "%s" field name
        const char* invalidValue;       // "%s" field name, "%d" value
        const char* noRedirect;
        const char* malformedRedirect;
        const char* viewError;
        const char* connectError;
        const char* imageConnectError;
        const char* imageError;
        const char* redirectNil;
        const char* unsupportedLaunch;
    };

protected:
    virtual const Flavour& flavour() const;
    bool beginRequest();
    void startDescriptionRequest(const fnd::URL& url);
    void startImageRequest(const fnd::URL& url);
    // Makes the banner from the parsed values; false (code 60) when it cannot.
    bool makeBanner(const std::string& text, std::optional<fnd::URL> redirect, std::optional<fnd::URL> metrics,
                    int adType, int launchType, int animType, fnd::Error* error);
    std::optional<fnd::URL> readAddress(const fnd::Value& info, const char* key, const char* missing,
                                        const char* malformed);
    void fail(const fnd::Error& error);
    void finishImage();
    std::shared_ptr<fnd::URLConnectionDelegate> selfAsConnectionDelegate();

    std::mutex requestMutex_;
    bool requesting_ = false;
    std::shared_ptr<fnd::URLConnection> adConnection_;
    fnd::Data adData_;
    std::shared_ptr<fnd::URLConnection> imageConnection_;
    fnd::Data imageData_;
    std::shared_ptr<MediatorCustomAdView> adView_;
    std::shared_ptr<MediatorWebBrowserController> webBrowserController_;
    double scale_ = 1.0;
    bool remakeAtScale_ = true;
};

}  // namespace korvane
