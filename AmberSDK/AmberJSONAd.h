#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AmberBasicAd.h"
#include "AmberJSONVideoButton.h"
#include "fnd/Date.h"
#include "fnd/Value.h"

namespace korvane {

class AmberJSONAdView;

// The model of a JSON ad answer: an image ad (1), a video ad (2), an "umber" ad (3) or another
// kind (4); 0 while nothing was parsed. Its answers to the ad questions are fixed (a full-screen
// overlay sliding up). An answer that is not an ad (not JSON, not an object, or members of the
// wrong types) leaves it invalid; the content view then fails the request. The video part is
// kept in the video cache as a record of plain values. Main thread only.
class AmberJSONAd : public AmberBasicAd {
public:
    AmberJSONAd(const fnd::Data& body, AmberJSONAdView* adView);
    // A video ad read back from its cache record (type 2); nullptr when it is not one.
    static std::shared_ptr<AmberJSONAd> fromRecord(const fnd::Value& record);
    fnd::Dictionary record() const;

    // Fills the fields from a parsed answer; false when a member has the wrong type.
    bool parseResponse(const fnd::Dictionary& response);
    bool isValid() const { return valid_; }

    std::optional<fnd::URL> openURL() override { return std::nullopt; }
    std::string overlayTitle() override { return "Advertisement"; }
    bool shouldShowModal() override { return false; }
    double alphaForModalBorder() override { return 1.0; }
    bool showTitlebar() override { return false; }
    std::optional<std::string> overlayTransition() override { return std::string("SlideUp"); }
    bool shouldAccelerate() override { return true; }
    double transitionDuration() override { return 0.6; }
    std::optional<gfx::Color> titlebarColor() override { return gfx::Color::black(); }
    std::optional<gfx::Color> modalBorderColor() override { return gfx::Color::black(); }

    AmberJSONAdView* adView() const { return adView_; }
    void setAdView(AmberJSONAdView* v) { adView_ = v; }
    int adType() const { return adType_; }
    const std::optional<fnd::URL>& imageContentURL() const { return imageContentURL_; }
    const std::optional<fnd::URL>& imageTapThroughURL() const { return imageTapThroughURL_; }
    const std::optional<std::string>& imageWillOpenApp() const { return imageWillOpenApp_; }
    bool doesImageExpand() const { return imageExpands_; }
    bool isImageInterstitial() const { return imageIsInterstitial_; }
    const std::optional<std::string>& videoId() const { return videoId_; }
    const std::optional<fnd::URL>& videoContentURL() const { return videoContentURL_; }
    const std::optional<fnd::Date>& videoExpirationDate() const { return videoExpirationDate_; }
    double videoSizeInMB() const { return videoSizeInMB_; }
    const std::vector<std::shared_ptr<AmberJSONVideoButton>>& videoButtons() const { return videoButtons_; }
    bool showControls() const { return showControls_; }
    bool isFullscreen() const { return isFullscreen_; }
    double videoHeight() const { return videoHeight_; }
    double videoWidth() const { return videoWidth_; }
    const std::optional<std::string>& videoOreientation() const { return videoOreientation_; }
    const std::optional<std::string>& startActivity() const { return startActivity_; }
    const std::optional<std::string>& endActivity() const { return endActivity_; }
    bool isUmberIntersticial() const { return isUmberIntersticial_; }
    const std::optional<std::string>& umberAppId() const { return appId_; }
    const std::optional<std::string>& umberVersion() const { return version_; }
    const std::optional<std::string>& umberAdId() const { return adId_; }
    const std::optional<fnd::Dictionary>& onCompletion() const { return onCompletion_; }
    const fnd::Dictionary& logMetaData() const { return logMetaData_; }
    int controlStyle() const { return showControls_ ? 1 : 0; }

    // "2011-06-30 12:00:00 +0200"; nullopt for any other form.
    static std::optional<fnd::Date> dateFromString(std::string_view text);

private:
    AmberJSONAd() = default;

    AmberJSONAdView* adView_ = nullptr;
    bool valid_ = false;
    int adType_ = 0;
    std::optional<fnd::URL> imageContentURL_;
    std::optional<fnd::URL> imageTapThroughURL_;
    std::optional<std::string> imageWillOpenApp_;
    bool imageExpands_ = false;
    bool imageIsInterstitial_ = false;
    std::optional<std::string> videoId_;
    std::optional<fnd::URL> videoContentURL_;
    std::optional<fnd::Date> videoExpirationDate_;
    double videoSizeInMB_ = 0;
    std::vector<std::shared_ptr<AmberJSONVideoButton>> videoButtons_;
    bool showControls_ = false;
    bool isFullscreen_ = false;
    double videoHeight_ = 0, videoWidth_ = 0;
    std::optional<std::string> videoOreientation_;
    std::optional<std::string> startActivity_, endActivity_;
    bool isUmberIntersticial_ = false;
    std::optional<std::string> appId_, version_, adId_;
    std::optional<fnd::Dictionary> onCompletion_;
    fnd::Dictionary logMetaData_;
};

}  // namespace korvane
