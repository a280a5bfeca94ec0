#pragma once
#include <memory>

#include "fnd/NotificationCenter.h"
#include "ui/View.h"

namespace korvane {

// A full-screen overlay that dims the screen and shows a panel (the content view, on a grey
// stretchable background) in its middle, turned with the status-bar orientation while it is
// presented. Progress popups and the reader's first- and last-page panels are built on it.
// Presented straight onto the application's main window, over every screen; the owner dismisses
// and drops it. Main thread only.
class PopupView : public ui::View {
public:
    // Covers the screen (width and height exchanged while the status bar is landscape).
    PopupView();
    ~PopupView() override;

    // The panel: all margins flexible, the popup's first subview, with the grey background
    // image filling it. Setting another one puts it in the old one's place.
    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<ui::View> view);
    // True while presented on the main window.
    bool modal() const { return modal_; }

    // Turns the panel, dims the screen and lays the popup over the main window (portrait
    // coordinates). Without a main window the popup stays off screen.
    virtual void presentModalView();
    virtual void dismissModalView();
    // The pop-in on the panel; false does nothing.
    void show(bool animated);
    // The panel's turn for the status-bar orientation.
    virtual void updateLayout();
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::View> contentView_;
    bool modal_ = false;
    fnd::NotificationCenter::Token orientationObserver_ = 0;
};

}  // namespace korvane
