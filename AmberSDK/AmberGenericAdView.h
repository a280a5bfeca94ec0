#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AmberAdView.h"
#include "fnd/NotificationCenter.h"
#include "fnd/RunLoop.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"
#include "fnd/Value.h"

namespace korvane {

class AmberBasicAdView;
class AmberConnection;
class AmberHTMLAdView;
class AmberJSONAdView;
class AmberJSONVideoAdView;
class AmberOverlayView;

// Posted (no object) while a video ad downloads into the cache; refreshing pauses meanwhile.
inline constexpr const char* kAmberCachingBeganNotification = "AmberCachingBeganNotification";
inline constexpr const char* kAmberCachingEndedNotification = "AmberCachingEndedNotification";

// The ad engine behind both kinds of Amber ad view: builds the ad request from device values
// and the delegate's request data, fetches the ad, hands the answer to its HTML or JSON content
// view by content type, refreshes on a timer, opens overlays for tapped ads and reports to the
// delegate. Replies that are not ads (error statuses, bodies over kMaxAdReplyBytes, JSON that is
// not an ad) end in the delegate's adRequestFailed. Main thread only.
class AmberGenericAdView : public AmberAdView {
public:
    static constexpr std::int64_t kMaxAdReplyBytes = 1 << 20;

    ~AmberGenericAdView() override;

    // ---- callers ----
    void refreshAd() override;
    void enableAdRefresh() override;
    void disableAdRefresh() override;
    bool refreshTimerEnabled() const override { return enableAdRefresh_; }
    void setRefreshTimerEnabled(bool enabled) override;
    void startConversionTrackerWithGoalId(const std::string& goalId) override;
    void setRequestData(const fnd::Dictionary& data) override;

    // ---- content views and overlays ----
    const std::string& getApid() const { return apid_; }
    // The ad type's request text ("AmberBannerAdTop", ...).
    std::string adTypeText() const;
    int adType() const { return adType_; }
    bool openClickInBrowser() const { return openClickInBrowser_; }
    const std::optional<std::string>& adMimeType() const { return adMimeType_; }
    void setAdMimeType(std::optional<std::string> type) { adMimeType_ = std::move(type); }
    static std::string deviceID();
    // The request-data value for the key, "" when there is none.
    std::string getValueFromRequestParameters(const std::string& key) const;
    bool isAccelerometerEnabled() const;
    static fnd::Dictionary UIDeviceValues();
    static std::optional<std::string> deviceModel();
    static std::string deviceModelNumber();
    // Below 54 the view becomes 53 high and refreshes; otherwise it takes the height and stops
    // refreshing; 0.6 s animation.
    void resizeToHeight(double height);
    // The content view becomes the visible one (a 0.5 s fade) when it is hidden and the other shows.
    void fadeAdView(AmberBasicAdView& sender);
    void stopTimer();
    void startTimer();
    // The overlay has closed: refreshing resumes, the delegate hears adModalWasDismissed.
    void overlayClosed();
    virtual void showWebViewController(const fnd::URLRequest& request, AmberBasicAdView& contentView);
    virtual void showOverlayForOpenURL(const fnd::URLRequest& request, AmberBasicAdView& contentView);
    void showOverlayForVideoAd(const std::shared_ptr<AmberJSONVideoAdView>& videoView, const fnd::URLRequest& request,
                               AmberBasicAdView& contentView);
    void showOverlayForVideoAd(const std::shared_ptr<AmberJSONVideoAdView>& videoView, const std::string& html,
                               AmberBasicAdView& contentView);
    // A content view's failure: the delegate hears adRequestFailed once for this request.
    void contentFailed();
    void contentSucceeded();
    // The content view reports a tap on its ad.
    void contentWasTapped();

    // ---- state, for tests ----
    int refreshAdTime() const { return refreshAdTime_; }
    bool isTimerRunning() const { return refreshAdTimer_ != nullptr; }
    bool isManualRefreshEnabled() const { return enableManualAdRefresh_; }
    const std::shared_ptr<AmberHTMLAdView>& htmlAdView() const { return htmlAdView_; }
    const std::shared_ptr<AmberJSONAdView>& jsonAdView() const { return jsonAdView_; }
    const std::shared_ptr<AmberOverlayView>& overlayView() const { return overlayView_; }
    bool isRequestRunning() const { return connection_ != nullptr; }
    // The ad request's URL for the current state.
    std::string buildRequestUrl();
    // The extra parameters; nullopt when a listed key has a value outside its list.
    std::optional<std::string> extraParams();

protected:
    explicit AmberGenericAdView(const gfx::Rect& frame);
    // Everything that needs the view's shared ownership (content views, observers, first load).
    void setUp(const std::optional<std::string>& apid, int type, AmberAdDelegate* delegate, bool loadAd,
               bool startTimer, bool withTimer);
    std::shared_ptr<AmberOverlayView> makeOverlay(AmberBasicAdView& contentView);
    // Opens the overlay (unless one is open) with the video view, if any, and stops the refresh.
    void openOverlay(AmberBasicAdView& contentView, const std::shared_ptr<AmberJSONVideoAdView>& videoView,
                     const std::function<void(AmberOverlayView&)>& show);
    void releaseOverlay();

    std::shared_ptr<AmberOverlayView> overlayView_;

private:
    friend class AmberAdView;
    void setApid(const std::optional<std::string>& apid);
    void updateTimerDuration();
    void timerRefreshAd();
    void connectOrPlayCache();
    void connect(const fnd::URLRequest& request);
    void didReceiveResponse(const fnd::URLResponse& response);
    void didFinishLoading();
    void didFail();

    std::optional<std::string> adMimeType_;
    std::string apid_;
    bool enableAdRefresh_ = false;
    bool enableManualAdRefresh_ = false;
    int refreshAdTime_ = 60;
    std::optional<fnd::Dictionary> additionalRequestParameters_;
    std::shared_ptr<fnd::Timer> refreshAdTimer_;
    std::shared_ptr<AmberConnection> connection_;
    fnd::Data adData_;
    bool responseFailed_ = false;
    std::shared_ptr<AmberConnection> conversionConnection_;
    bool openClickInBrowser_ = false;
    int adType_ = 1;
    std::shared_ptr<AmberHTMLAdView> htmlAdView_;
    std::shared_ptr<AmberJSONAdView> jsonAdView_;
    std::vector<fnd::NotificationCenter::Token> observers_;
};

}  // namespace korvane
