#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "TealDelegateManager.h"
#include "fnd/RunLoop.h"
#include "gfx/Image.h"
#include "ui/ViewController.h"

namespace ui {
class ImageView;
class View;
class Window;
}  // namespace ui

namespace korvane {

class TealInterstitial;

// The splash of an interstitial at application start: the window's views give way to the launch
// image while the ad loads; the ad is presented when it comes, and the window is put back when
// it has gone, failed or timed out. Views that the application added to the window meanwhile (a
// lock screen, say) stay in front of the ones put back. Keeps itself alive until then. Main
// thread only.
class TealInterstitialAppController : public ui::ViewController, public TealInterstitialDelegate {
public:
    static std::shared_ptr<TealInterstitialAppController> make(ui::Window* window, gfx::ImagePtr image,
                                                                int timeoutSeconds, TealInterstitial* interstitial);
    ~TealInterstitialAppController() override;

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return false; }
    void interstitialWillPresentScreen(TealInterstitial*) override {}
    void interstitialWillLeaveApplication(TealInterstitial* ad) override;
    void interstitialDidDismissScreen(TealInterstitial* ad) override;
    void interstitialWillDismissScreen(TealInterstitial* ad) override;
    void interstitialDidFailToReceiveAdWithError(TealInterstitial* ad, const fnd::Error& error) override;
    void interstitialDidReceiveAd(TealInterstitial* ad) override;
    void timeout();

    void restoreWindowAndRelease();
    void removeFromDelegates();
    // Puts the window back at once and closes the ad shown over the splash, which else keeps
    // itself (and its web view) until closed: for an application that ends while the ad shows.
    void endWithTheAd();
    bool isShowingSplash() const { return imageView_ != nullptr; }
    // Called once, when the window has been put back.
    void setFinishedHandler(std::function<void()> handler) { finished_ = std::move(handler); }

private:
    TealInterstitialAppController(ui::Window* window, TealInterstitial* interstitial);
    void start(gfx::ImagePtr image, int timeoutSeconds);
    TealDelegateManager& manager() const;

    TealInterstitial* interstitial_;
    std::shared_ptr<TealInterstitial> keepInterstitial_;  // when it is shared
    ui::Window* window_;
    std::vector<std::shared_ptr<ui::View>> storedUserViews_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<fnd::Timer> timeout_;
    bool hideStatusBar_ = false;
    std::shared_ptr<ui::ViewController> keepAlive_;
    std::function<void()> finished_;
};

}  // namespace korvane
