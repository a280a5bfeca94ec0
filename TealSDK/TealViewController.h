#pragma once
#include <memory>
#include <optional>
#include <string>

#include "TealDelegateManager.h"
#include "fnd/NotificationCenter.h"
#include "ui/ViewController.h"

namespace ui {
class WebView;
}

namespace korvane {

// What every full-screen screen of the SDK keeps, in the SDK's private-object table.
struct TealViewControllerPrivate {
    virtual ~TealViewControllerPrivate() = default;
    std::shared_ptr<TealDelegateManager> delegateManager;
    int supportedOrientations = 1;
    bool statusBarWasHidden = false;
    bool interactingWithParent = false;
};

// A full-screen screen of an ad (the in-ad browser, a full-screen HTML ad): presents and closes
// itself, hides and restores the status bar, turns only to the orientations the ad asked for,
// and tells the application's ad delegates when it covers the application and when it has gone.
// Made with std::make_shared; keeps itself alive from presentFromViewController until it leaves
// the screen, by relinquishScreen (Done, the page's close) or dismissed by the application.
// Main thread only.
class TealViewController : public ui::ViewController {
public:
    static constexpr const char* kWillPresentFullScreenNotification = "TealViewControllerWillPresentFullScreen";
    static constexpr const char* kDidRelinquishFullScreenNotification = "TealViewControllerDidRelinquishFullScreen";
    // Orientation codes: 0 none given, 1 any, 2 portrait, 3 landscape.
    static int orientationFromString(const std::optional<std::string>& text);

    ~TealViewController() override;

    void presentFromViewController(ui::ViewController* parent);
    void relinquishScreen();
    // The parent is not one of this family.
    bool isFirstTealViewController() const;

    int supportedOrientations() const { return privateData().supportedOrientations; }
    // 0 keeps the code as it is.
    void setSupportedOrientations(int code);
    bool statusBarWasHidden() const { return privateData().statusBarWasHidden; }
    void setStatusBarWasHidden(bool hidden) { privateData().statusBarWasHidden = hidden; }
    // Made empty on first use when none was given.
    const std::shared_ptr<TealDelegateManager>& delegateManager();
    void setDelegateManager(std::shared_ptr<TealDelegateManager> manager) {
        privateData().delegateManager = std::move(manager);
    }
    TealViewControllerPrivate& privateData() const;

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    // Tells the page of the screen's web view the new orientation.
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    // The web view whose "settings" messages this screen follows.
    virtual ui::WebView* adWebView() const { return nullptr; }

protected:
    explicit TealViewController(std::shared_ptr<TealViewControllerPrivate> data);
    void presentSelfFrom(ui::ViewController* parent);
    void presentationWillEnd() override;

private:
    void settingsChanged(const fnd::Dictionary& userInfo);
    // Once per presentation, however the screen leaves: lets go of the self-reference, tells the
    // delegates and every banner that the full screen is over.
    void endFullScreen();

    fnd::NotificationCenter::Token settingsToken_ = 0;
    std::shared_ptr<ui::ViewController> keepAlive_;
    bool fullScreen_ = false;  // presented and not yet ended
};

}  // namespace korvane
