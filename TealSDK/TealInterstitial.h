#pragma once
#include <memory>
#include <string>

#include "TealDelegateManager.h"
#include "TealRequest.h"
#include "fnd/NotificationCenter.h"
#include "gfx/Image.h"

namespace ui {
class ViewController;
class WebView;
class Window;
}  // namespace ui

namespace korvane {

class TealInterstitialAppController;
class TealObjectPrivate;

// A full-screen Teal ad: loaded first, presented over a controller once ready. Its state lives in
// its ad engine. Made with std::make_shared (so that the splash can keep it). Main thread only. Ads load only while an ad place is switched on in the settings.
class TealInterstitial : public std::enable_shared_from_this<TealInterstitial> {
public:
    // The user default holding the splash's time-out in whole seconds (5 unless set).
    static constexpr const char* kApplicationTimeoutKey = "applicationTimeout";
    // The longest splash time a settings message may ask for, in seconds.
    static constexpr int kMaxApplicationTimeout = 10;

    TealInterstitial();
    ~TealInterstitial();
    TealInterstitial(const TealInterstitial&) = delete;
    TealInterstitial& operator=(const TealInterstitial&) = delete;

    void loadRequest(const std::shared_ptr<TealRequest>& request);
    // The ad is loaded and can be presented.
    bool isReady() const;
    // Shows the ad full-screen over the controller; logs and does nothing when not ready.
    void presentFromRootViewController(ui::ViewController* controller);
    // The splash at start: covers the window with the image while the ad loads, shows the ad
    // when it comes and puts the window back when it is gone, failed or timed out. Answers the
    // splash (which keeps itself and this ad alive until then), or nullptr with a time-out of 0
    // or less, when nothing is shown (but logged).
    std::shared_ptr<TealInterstitialAppController> loadAndDisplayRequest(const std::shared_ptr<TealRequest>& request,
                                                                         ui::Window* window, gfx::ImagePtr initialImage);

    TealInterstitialDelegate* delegate() const;
    void setDelegate(TealInterstitialDelegate* delegate);
    std::string adUnitID() const;
    void setAdUnitID(const std::string& adUnitID);

    TealObjectPrivate& engine() const;

private:
    void settingsChanged(const fnd::Dictionary& userInfo);
    void webAction(const fnd::Dictionary& userInfo);
    // The actions of the page shown, first in the engine's web view, then in the full-screen one.
    void watchWebActions(const ui::WebView* webView);

    fnd::NotificationCenter::Token settingsToken_ = 0;
    fnd::NotificationCenter::Token webActionToken_ = 0;
};

}  // namespace korvane
