/*
 * Shows an ad's landing page full screen over the application's window in its own web view, with
 * either a toolbar holding the title and a stop button or a small close button. loadView builds
 * the web view and the loading label, and viewWillAppear lays out the chosen close control each
 * time the screen appears. overlayViewForAdView curls the view onto the window and makes the
 * controller hold itself, and destroyView curls it away and drops that hold. The web view delegate
 * filters navigation: web and about: pages load, and any other URL goes to the mail confirmation
 * or is refused.
 */
#include "AmberAdOverlayWebViewController.h"

#include "AmberGenericAdView.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "gfx/Font.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace korvane {

std::shared_ptr<AmberAdOverlayWebViewController> AmberAdOverlayWebViewController::make(const std::string& title) {
    return std::make_shared<AmberAdOverlayWebViewController>(title);
}

// The mail confirmation's callback tells the engine's delegate that the application will be left,
// but only while both the engine and its delegate still exist.
AmberAdOverlayWebViewController::AmberAdOverlayWebViewController(const std::string& title)
    : headerTitle_(title), mail_([this] {
          if (auto* engine = origAdView())
              if (auto* d = engine->delegate()) d->applicationWillTerminateFromAd();
      }) {}

AmberAdOverlayWebViewController::~AmberAdOverlayWebViewController() {
    // Delayed calls keyed on this controller are cancelled and the web view's delegate is cleared,
    // so no late callback reaches a destroyed controller.
    fnd::RunLoop::main().cancelPerformRequests(this);
    if (adWebView_) {
        adWebView_->setDelegate(nullptr);
        adWebView_->stopLoading();
    }
}

// The weak link gives null once the engine has gone. The static cast relies on
// overlayViewForAdView storing only engines here.
AmberGenericAdView* AmberAdOverlayWebViewController::origAdView() const {
    auto v = origAdView_.lock();
    return v ? static_cast<AmberGenericAdView*>(v.get()) : nullptr;
}

void AmberAdOverlayWebViewController::loadView() {
    gfx::Rect screen = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, screen.size.width, screen.size.height));
    root->setBackgroundColor(gfx::Color::black());
    root->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);

    adWebView_ = std::make_shared<ui::WebView>(root->bounds());
    adWebView_->setProcessGroup(ui::kAdStripProcessGroup);  // in the banners' process
    adWebView_->setDelegate(this);
    adWebView_->setScalesPageToFit(true);
    adWebView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    root->addSubview(adWebView_);

    loadingLabel_ = std::make_shared<ui::Label>();
    loadingLabel_->setFrame(gfx::Rect(0, 0, kLoadingLabelWidth, kLoadingLabelHeight));
    loadingLabel_->setText(fnd::L("Loading..."));
    loadingLabel_->setTextAlignment(gfx::TextAlignment::Center);
    loadingLabel_->setTextColor(gfx::Color::whiteColor());
    loadingLabel_->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0.6));
    loadingLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                       ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    spinner_->sizeToFit();
    gfx::Size s = spinner_->frame().size;
    // The spinner sits 8 points from the label's left edge and is centred vertically; a 20-point
    // spinner gets y = (35 - 20) / 2 = 7.5.
    spinner_->setFrame(gfx::Rect(8, (kLoadingLabelHeight - s.height) / 2, s.width, s.height));
    loadingLabel_->addSubview(spinner_);
    root->addSubview(loadingLabel_);
    setView(root);
}

void AmberAdOverlayWebViewController::viewWillAppear(bool) {
    gfx::Rect b = view()->bounds();
    double width = b.size.width, height = b.size.height;
    // This is rebuilt on every appearance, so if the title-bar setting changes between
    // appearances, the other close control is removed before this one is added.
    if (showTitlebar_) {
        if (closeButton_) closeButton_->removeFromSuperview();
        closeButton_.reset();
        if (!titleBar_) {
            titleBar_ = std::make_shared<ui::Toolbar>(gfx::Rect(0, 0, width, kTitleBarHeight));
            titleBar_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
            view()->addSubview(titleBar_);
        }
        if (titlebarColor_)
            titleBar_->setTintColor(titlebarColor_);
        else
            titleBar_->setBarStyle(ui::BarStyle::Black);
        // The items are rebuilt with a fresh stop item each time; the two flexible spaces keep the
        // title centred between them.
        stopItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Stop,
                                                      [this](ui::BarButtonItem&) { closeButtonClicked(); });
        titleBar_->setItems({ui::BarButtonItem::flexibleSpace(),
                             ui::BarButtonItem::withTitle(headerTitle_, ui::BarButtonItemStyle::Plain),
                             ui::BarButtonItem::flexibleSpace(), stopItem_});
        adWebView_->setFrame(gfx::Rect(0, kTitleBarHeight, width, height - kTitleBarHeight));
    } else {
        if (titleBar_) titleBar_->removeFromSuperview();
        titleBar_.reset();
        stopItem_.reset();
        adWebView_->setFrame(gfx::Rect(0, 0, width, height));
        if (!closeButton_) {
            closeButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
            closeButton_->setTitle("X", ui::kControlStateNormal);
            closeButton_->setTitleColor(gfx::Color::whiteColor(), ui::kControlStateNormal);
            closeButton_->titleLabel().setFont(gfx::Font::boldSystemFont(14));
            closeButton_->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0.6));
            closeButton_->setShowsTouchWhenHighlighted(true);
            closeButton_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleTopMargin);
            closeButton_->addTarget(this, ui::Control::Action([this](ui::Control&, ui::Event*) { closeButtonClicked(); }),
                                    ui::kControlEventTouchUpInside);
            view()->addSubview(closeButton_);
        }
        // 30 points from the right edge and 50 from the bottom: (290, 430) on a phone.
        closeButton_->setFrame(gfx::Rect(width - kCloseButtonSize, height - kCloseButtonSize - 20, kCloseButtonSize,
                                         kCloseButtonSize));
    }
    // The label is centred on the web view only after the web view's frame is final, then raised
    // above the toolbar or button that was just added.
    loadingLabel_->setCenter(adWebView_->center());
    view()->bringSubviewToFront(loadingLabel_.get());
    showLoading();
}

std::shared_ptr<ui::View> AmberAdOverlayWebViewController::overlayViewForAdView(
    const std::shared_ptr<AmberGenericAdView>& adView) {
    origAdView_ = adView ? std::weak_ptr<ui::View>(adView) : std::weak_ptr<ui::View>();
    // An overlay that already shows only updates its engine link and returns its view, with no
    // second animation.
    if (shown_) return view();
    ui::Application& app = ui::Application::shared();
    ui::Window* window = app.keyWindow();
    // When no window is key, the first window is used; with no windows at all nothing is shown and
    // null is returned.
    if (!window && !app.windows().empty()) window = app.windows().front();
    if (!window) return nullptr;
    std::shared_ptr<ui::View> overlay = view();
    overlay->setFrame(window->bounds());
    // The controller holds itself while shown, since the caller may keep only the view;
    // destroyView drops this hold.
    keepAlive_ = shared_from_this();
    shown_ = true;
    beginAppearanceTransition(true, true);
    ui::View::beginAnimations("ShowAdOverlayView");
    ui::View::setAnimationDuration(kTransitionDuration);
    ui::View::setAnimationTransition(ui::ViewAnimationTransition::CurlUp, window, true);
    window->addSubview(overlay);
    ui::View::commitAnimations();
    endAppearanceTransition();
    return overlay;
}

void AmberAdOverlayWebViewController::loadRequest(const fnd::URLRequest& request) {
    // Calling view() loads the view first, so the web view exists even when a request comes before
    // the screen is shown.
    view();
    adWebView_->loadRequest(request);
}

void AmberAdOverlayWebViewController::showLoading() {
    loadingLabel_->setHidden(false);
    spinner_->startAnimating();
}

void AmberAdOverlayWebViewController::loadingDone() {
    if (spinner_) spinner_->stopAnimating();
    if (loadingLabel_) loadingLabel_->setHidden(true);
}

void AmberAdOverlayWebViewController::destroyView() {
    fnd::RunLoop::main().cancelPerformRequests(this);
    mail_.dismiss();
    if (adWebView_) adWebView_->stopLoading();
    // The hold is moved into a local, so the controller lives to the end of this method even when
    // it was the last owner.
    std::shared_ptr<ui::ViewController> keep = std::move(keepAlive_);
    // The curl-away animation runs only when the overlay was shown and its view still has a
    // superview.
    if (shown_ && isViewLoaded()) {
        if (ui::View* window = view()->superview()) {
            beginAppearanceTransition(false, true);
            ui::View::beginAnimations("HideAdOverlayView");
            ui::View::setAnimationDuration(kTransitionDuration);
            ui::View::setAnimationTransition(ui::ViewAnimationTransition::CurlUp, window, true);
            view()->removeFromSuperview();
            ui::View::commitAnimations();
            endAppearanceTransition();
        }
    }
    shown_ = false;
    // Let go once the close button's own call has returned.
    if (keep) fnd::RunLoop::main().post([keep] {});
}

bool AmberAdOverlayWebViewController::webViewShouldStartLoadWithRequest(ui::WebView&, const fnd::URLRequest& request,
                                                                         ui::WebViewNavigationType) {
    // Every navigation schedules loadingDone two seconds later through a weak pointer, so a
    // controller that has gone hears nothing. The key lets destroyView and the destructor cancel
    // the call.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::RunLoop::main().performAfterDelay(this, "loadingDone", kLoadingTime, [weak] {
        if (auto self = weak.lock()) static_cast<AmberAdOverlayWebViewController*>(self.get())->loadingDone();
    });
    const std::string url = request.url().absoluteString();
    if (fnd::hasPrefixIgnoringCase(url, "http://") || fnd::hasPrefixIgnoringCase(url, "https://") ||
        fnd::hasPrefixIgnoringCase(url, "about:"))
        return true;
    // The mail confirmation decides whether it takes the URL. In either case the web view itself
    // does not navigate there.
    if (mail_.ask(url)) return false;
    fnd::logf("AmberSDK: not opening %s", request.url().stringWithoutCredentials().c_str());
    return false;
}

}  // namespace korvane
