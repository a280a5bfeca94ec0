/*
 * Shows an ad full screen. The screen presents itself modally, holds a reference to itself while
 * shown, and reports presentation and dismissal to its delegate manager and through notifications.
 * A screen presented from another TealViewController is nested: only the first screen makes the
 * delegate calls and handles the status bar. Touches stay off from presentation until the first
 * viewDidAppear, and go off again when the full screen ends. The supported orientation code comes
 * from "settings" notifications sent for this screen's ad web view.
 */
#include "TealViewController.h"

#include "TealIdentifierUtilities.h"
#include "TealNotification.h"
#include "TealPrivateUtilities.h"
#include "TealStatistics.h"
#include "TealWebViewDelegate.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Trace.h"
#include "ui/Application.h"
#include "ui/View.h"
#include "ui/WebView.h"
#include "ui/Window.h"

namespace korvane {

TealViewController::TealViewController(std::shared_ptr<TealViewControllerPrivate> data) {
    // Code 1 is what orientationFromString gives for "any", so every orientation is allowed until
    // settings say otherwise.
    data->supportedOrientations = 1;
    TealPrivateUtilities::setPrivateObject(std::move(data), this);
    setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    // Messages come from the screen's web view; a web view of another ad is not listened to.
    settingsToken_ = TealNotificationCenter::defaultCenter().addObserver(
        "settings", nullptr, [this](const fnd::Notification& n) {
            ui::WebView* web = adWebView();
            if (web && n.object == web) settingsChanged(n.userInfo);
        });
}

TealViewController::~TealViewController() {
    TealNotificationCenter::defaultCenter().removeObserver(settingsToken_);
    // Cancels the delayed viewDidAppear that presentSelfFrom may have scheduled.
    fnd::RunLoop::main().cancelPerformRequests(this);
    TealPrivateUtilities::removePrivateObjectForKey(this);
}

TealViewControllerPrivate& TealViewController::privateData() const {
    return TealPrivateUtilities::privateObject<TealViewControllerPrivate>(this);
}

const std::shared_ptr<TealDelegateManager>& TealViewController::delegateManager() {
    TealViewControllerPrivate& p = privateData();
    // Created on first use and kept in the private data, so later calls share it.
    if (!p.delegateManager) p.delegateManager = std::make_shared<TealDelegateManager>();
    return p.delegateManager;
}

int TealViewController::orientationFromString(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    if (*text == "any") return 1;
    if (*text == "portrait") return 2;
    if (*text == "landscape") return 3;
    return 0;
}

void TealViewController::setSupportedOrientations(int code) {
    // A 0 code, from missing or unknown text, keeps the current code.
    if (code != 0) privateData().supportedOrientations = code;
}

void TealViewController::settingsChanged(const fnd::Dictionary& userInfo) {
    auto it = userInfo.find("supportedorientations");
    std::optional<std::string> text;
    if (it != userInfo.end() && it->second.string()) text = *it->second.string();
    setSupportedOrientations(orientationFromString(text));
}

void TealViewController::loadView() {
    ui::ViewController::loadView();
    ui::View& v = *view();
    v.setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    v.setOpaque(true);
    v.setBackgroundColor(gfx::Color::black());
    v.setClipsToBounds(true);
}

bool TealViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    int o = static_cast<int>(orientation);
    // Code 2 ("portrait") accepts orientation values 1 and 2, and code 3 ("landscape") accepts 3
    // and 4; any other code accepts all.
    switch (supportedOrientations()) {
    case 2: return o == 1 || o == 2;
    case 3: return o == 3 || o == 4;
    default: return true;
    }
}

void TealViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    if (ui::WebView* web = adWebView())
        TealWebViewDelegate::notifyWebViewOfOrientationChange(*web, static_cast<int>(interfaceOrientation()));
}

bool TealViewController::isFirstTealViewController() const {
    // True when the parent is not a TealViewController, including when there is no parent.
    return dynamic_cast<TealViewController*>(parentViewController()) == nullptr;
}

void TealViewController::presentFromViewController(ui::ViewController* parent) {
    if (!parent) {
        fnd::logLine("<Teal> No UIViewController supplied to the ad.  Cannot continue.");
        return;
    }
    fnd::adTrace("teal screen %p presents from %p (its view in a window %d, presents %p, presented by %p)",
                 static_cast<void*>(this), static_cast<void*>(parent),
                 parent->isViewLoaded() && parent->viewIfLoaded()->window() != nullptr,
                 static_cast<void*>(parent->modalViewController()), static_cast<void*>(parent->presentingViewController()));
    // Touches stay off until viewDidAppear. keepAlive_ holds this screen until endFullScreen lets
    // it go.
    view()->setUserInteractionEnabled(false);
    keepAlive_ = shared_from_this();
    fullScreen_ = true;
    fnd::NotificationCenter::defaultCenter().post(kWillPresentFullScreenNotification, this);
    // A nested screen is presented directly by its Teal parent and neither tells the delegate nor
    // changes the status bar.
    if (dynamic_cast<TealViewController*>(parent)) {
        privateData().interactingWithParent = false;
        parent->presentModalViewController(shared_from_this(), true);
        return;
    }
    privateData().interactingWithParent = true;
    std::shared_ptr<TealDelegateManager> manager = delegateManager();
    manager->willPresentScreen();
    ui::Application& app = ui::Application::shared();
    bool touchBar = !TealIdentifierUtilities::isOSAtLeastMajor(3, 2, 0) ||
                    modalPresentationStyle() == ui::ModalPresentationStyle::FullScreen;
    // The earlier status bar state is remembered, so endFullScreen shows the bar again only if it
    // was visible before.
    if (touchBar) {
        setStatusBarWasHidden(app.isStatusBarHidden());
        if (!statusBarWasHidden()) app.setStatusBarHidden(true, false);
    }
    presentSelfFrom(parent);
}

void TealViewController::presentSelfFrom(ui::ViewController* parent) {
    ui::Window* key = ui::Application::shared().keyWindow();
    ui::ViewController* root = key ? key->rootViewController() : nullptr;
    // The root presents only while its view is on the screen (a splash may have taken it off).
    if (root && root->isViewLoaded() && root->viewIfLoaded()->window()) {
        root->presentModalViewController(shared_from_this(), true);
        fnd::adTrace("teal screen %p presented by the root %p: in a window %d, presented by %p", static_cast<void*>(this),
                     static_cast<void*>(root), view()->window() != nullptr, static_cast<void*>(presentingViewController()));
        return;
    }
    fnd::adTrace("teal screen %p: the root %p is off the screen, the parent presents", static_cast<void*>(this),
                 static_cast<void*>(root));
    // With the root off the screen, the parent presents, and viewDidAppear is also called after
    // 0.6 s. The weak pointer makes that call do nothing once the screen is gone.
    parent->presentModalViewController(shared_from_this(), true);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::RunLoop::main().performAfterDelay(this, "viewDidAppear", 0.6, [weak] {
        if (auto self = weak.lock()) self->viewDidAppear(false);
    });
}

void TealViewController::viewDidAppear(bool animated) {
    fnd::adTrace("teal screen %p did appear (taking touches %d)", static_cast<void*>(this),
                 view()->isUserInteractionEnabled());
    // Only the first call after presentation gets past this check, because it turns touches back
    // on; a second call, real or delayed, returns here.
    if (view()->isUserInteractionEnabled()) return;
    ui::ViewController::viewDidAppear(animated);
    view()->setUserInteractionEnabled(true);
    if (isFirstTealViewController() && privateData().interactingWithParent) privateData().interactingWithParent = false;
}

void TealViewController::relinquishScreen() {
    fnd::adTrace("teal screen %p relinquished", static_cast<void*>(this));
    // Keeps the screen alive through the dismissal and through endFullScreen, which drops
    // keepAlive_.
    std::shared_ptr<ui::ViewController> self = shared_from_this();
    view()->setUserInteractionEnabled(false);
    // The dismissal ends the full screen as it starts; a screen that is not presented ends it here.
    dismissModalViewController(true);
    endFullScreen();
}

void TealViewController::presentationWillEnd() {
    fnd::adTrace("teal screen %p leaves the screen (full screen still on %d)", static_cast<void*>(this), fullScreen_);
    endFullScreen();
}

void TealViewController::endFullScreen() {
    // fullScreen_ makes this run once per presentation, whichever of relinquishScreen and
    // presentationWillEnd comes first.
    if (!fullScreen_) return;
    fullScreen_ = false;
    view()->setUserInteractionEnabled(false);
    // Let go of the self-reference on the next turn: the caller may still be inside this screen.
    std::shared_ptr<ui::ViewController> release = std::move(keepAlive_);
    // keepAlive_ moves into the posted block, so it is released on a later run loop turn.
    fnd::RunLoop::main().post([release] {});
    if (isFirstTealViewController()) {
        // Setting this back to true is what lets viewDidDisappear send didDismissScreen.
        privateData().interactingWithParent = true;
        std::shared_ptr<TealDelegateManager> manager = delegateManager();
        manager->willDismissScreen();
        bool touchBar = !TealIdentifierUtilities::isOSAtLeastMajor(3, 2, 0) ||
                        modalPresentationStyle() == ui::ModalPresentationStyle::FullScreen;
        if (touchBar && !statusBarWasHidden()) ui::Application::shared().setStatusBarHidden(false, false);
    } else {
        privateData().interactingWithParent = false;
    }
    fnd::NotificationCenter::defaultCenter().post(kDidRelinquishFullScreenNotification, this);
}

void TealViewController::viewDidDisappear(bool animated) {
    fnd::adTrace("teal screen %p did disappear", static_cast<void*>(this));
    ui::ViewController::viewDidDisappear(animated);
    // Leaving the screen stops the "plpd" and click timings, so their elapsed time stops growing.
    TealStatistics::sharedStatistics().endTimingNamed("plpd");
    TealStatistics::sharedStatistics().endTimingNamed("pcl");
    if (isFirstTealViewController() && privateData().interactingWithParent) {
        // Clearing the flag first means a later disappearance does not report the dismissal again.
        privateData().interactingWithParent = false;
        std::shared_ptr<TealDelegateManager> manager = delegateManager();
        manager->didDismissScreen();
    }
}

}  // namespace korvane
