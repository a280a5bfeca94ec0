#pragma once
#include <memory>

#include "fnd/NotificationCenter.h"
#include "ui/View.h"

namespace korvane {

// A full-screen overlay that darkens the screen towards its edges (a radial shadow) and turns
// its subviews with the status-bar orientation. The drawn alert shows itself inside one. Laid
// straight onto the application's main window, over every screen. Main thread only.
class PopupBaseView : public ui::View {
public:
    // Covers the portrait screen; the content view is a square as large as the shorter screen
    // side, centred, all margins flexible.
    PopupBaseView();
    ~PopupBaseView() override;

    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<ui::View> view);
    bool modal() const { return modal_; }

    // Lays the overlay over the main window; the subviews are turned on the next run-loop turn.
    // Without a main window the overlay stays off screen.
    void presentModalView();
    void dismissModalView();
    // The pop-in on the content view; false does nothing.
    void show(bool animated);
    // Every subview takes the turn of the status-bar orientation.
    void updateLayout();
    void updateLayoutWithoutAnimation();

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    std::shared_ptr<ui::View> contentView_;
    bool modal_ = false;
    fnd::NotificationCenter::Token orientationObserver_ = 0;
};

}  // namespace korvane
