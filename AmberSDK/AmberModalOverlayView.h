#pragma once
#include "AmberOverlayView.h"
#include "ui/Button.h"
#include "ui/Label.h"

namespace korvane {

// The modal overlay: a bordered dialog over the key window, with an optional title row and
// close button, that bounces in. Its size and place come from the ad (the application frame
// less 10 points on every side when the ad gives none). Main thread only.
class AmberModalOverlayView : public AmberOverlayView {
public:
    static std::shared_ptr<AmberModalOverlayView> make(std::shared_ptr<AmberBasicAd> ad);
    explicit AmberModalOverlayView(std::shared_ptr<AmberBasicAd> ad);
    ~AmberModalOverlayView() override;

    // The length of the bounce and fade-out: the last made modal overlay's ad's transition
    // duration (0.3 before the first).
    static double animationDuration();

    void showWithRequest(const fnd::URLRequest& request) override;
    void loadWithRequest(const fnd::URLRequest& request) override;
    void cancel();
    void dialogDidSucceed();
    void dismissWithSuccess(bool success, bool animated);
    void dismissWithError(const fnd::Error& error, bool animated);
    void setTitle(const std::string& title);
    std::string title() const;
    void sizeToFitOrientation(bool transform);

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

protected:
    void close() override { cancel(); }
    void closeForSuccess() override { dismissWithSuccess(true, false); }

private:
    void setUp();
    void dismiss(bool animated);
    void postDismissCleanup();
    void dialogWillAppear();
    void dialogWillDisappear();
    void deviceOrientationDidChange();
    void bounce(int step);
    void addObservers();
    void removeObservers();

    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> closeButton_;
    bool dismissed_ = false;
};

}  // namespace korvane
