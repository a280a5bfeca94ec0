/*
 * A full-screen ad overlay that hosts a web view, a loading spinner, an optional title bar and an
 * optional bottom bar with back, forward and close buttons. make runs setUp, which subscribes to
 * the bottom-bar show and enable notifications, copies the bar settings from the ad, and adds the
 * web view and spinner. The show methods load the web view and then call showOverlay, which sizes
 * the overlay to the orientation, builds the title and bottom bars, and animates the overlay into
 * the window. When a load finishes on a page with no history, the page decides through JavaScript
 * whether the bar shows and works, and two one-second polls keep asking by posting notifications
 * back to this overlay. Closing goes through closeButtonClicked, which stops every timer and hands
 * control back to the ad view.
 */
#include "AmberFullscreenOverlayView.h"

#include <array>
#include <cmath>

#include "AmberGenericAdView.h"
#include "AmberHTMLAd.h"
#include "AmberJSONVideoAdView.h"
#include "AmberValues.h"
#include "gfx/NamedImages.h"
#include "ui/Device.h"
#include "ui/Orientation.h"
#include "ui/Window.h"

namespace korvane {
namespace {

// Reads the "value" entry of a notification's userInfo, and a missing entry counts as false.
bool boolOf(const fnd::Notification& n) {
    auto it = n.userInfo.find("value");
    return it != n.userInfo.end() && it->second.toBool();
}

}  // namespace

AmberFullscreenOverlayView::AmberFullscreenOverlayView(std::shared_ptr<AmberBasicAd> ad)
    : AmberOverlayView(std::move(ad)) {}

// Runs setUp after construction, so the observers, web view and spinner exist before any show or
// load call reaches them.
std::shared_ptr<AmberFullscreenOverlayView> AmberFullscreenOverlayView::make(std::shared_ptr<AmberBasicAd> ad) {
    auto view = std::make_shared<AmberFullscreenOverlayView>(std::move(ad));
    view->setUp();
    return view;
}

// The observer and timer lambdas capture this, so they are removed and stopped here and cannot run
// on a destroyed overlay.
AmberFullscreenOverlayView::~AmberFullscreenOverlayView() {
    for (auto token : observers_) fnd::NotificationCenter::defaultCenter().removeObserver(token);
    stopShowBottomBarTimer();
    stopEnableBottomBarTimer();
}

void AmberFullscreenOverlayView::setUp() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Only this overlay's own polls and its ad's count.
    for (const void* poster : {static_cast<const void*>(this), static_cast<const void*>(ad_.get())}) {
        // Each of the two posters gets a show observer and an enable observer, which makes four
        // tokens, and the destructor removes them all.
        observers_.push_back(center.addObserver(kAmberBottomBarToBeShown, poster,
                                                [this](const fnd::Notification& n) { bottomBarToBeShown(boolOf(n)); }));
        observers_.push_back(center.addObserver(kAmberBottomBarToBeEnabled, poster, [this](const fnd::Notification& n) {
            bottomBarToBeEnabled(boolOf(n));
        }));
    }
    setBackgroundColor(gfx::Color::clear());
    setAutoresizesSubviews(true);
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    setContentMode(ui::ContentMode::Redraw);
    // These values come from the ad once; after a page loads, the page's answers may override
    // showBottombar_ and bottomBarEnabled_.
    headerTitle_ = ad_->overlayTitle();
    showTitlebar_ = ad_->showTitlebar();
    showBottombar_ = ad_->showBottomBar();
    titlebarColor_ = ad_->titlebarColor();
    bottomBarEnabled_ = ad_->isBottomBarEnabled();
    // The web view starts with an empty frame, and showOverlay gives it its real frame once the
    // overlay has been sized.
    webView_ = std::make_shared<ui::WebView>(gfx::Rect());
    webView_->setProcessGroup(ui::kAdStripProcessGroup);  // in the banners' process
    webView_->setDelegate(this);
    webView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    // A transparent overlay needs both a clear background and a non-opaque web view before
    // anything underneath can show through.
    if (ad_->shouldMakeOverlayTransparent()) {
        webView_->setBackgroundColor(gfx::Color::clear());
        webView_->setOpaque(false);
    }
    addSubview(webView_);
    // The orientation is cleared here and recorded again by sizeToFitOrientation and showOverlay.
    orientation_.reset();
    delegate_ = nullptr;
    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // Flexible margins on every side keep the spinner at its own size and centred as the overlay
    // resizes.
    spinner_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                  ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    addSubview(spinner_);
}

ui::Window* AmberFullscreenOverlayView::window() const { return hostWindow(); }

void AmberFullscreenOverlayView::showWithRequest(const fnd::URLRequest& request) {
    loadWithRequest(request);
    showOverlay();
}

void AmberFullscreenOverlayView::showWithHTML(const std::string& html) {
    loadWithHTML(html);
    showOverlay();
}

void AmberFullscreenOverlayView::loadWithRequest(const fnd::URLRequest& request) { webView_->loadRequest(request); }
void AmberFullscreenOverlayView::loadWithHTML(const std::string& html) { webView_->loadHTMLString(html, std::nullopt); }

void AmberFullscreenOverlayView::back() {
    if (webView_) webView_->goBack();
}

void AmberFullscreenOverlayView::forward() {
    if (webView_) webView_->goForward();
}

void AmberFullscreenOverlayView::sizeToFitOrientation(bool transform) {
    // The transform is reset first so the frame below is measured without any earlier rotation.
    if (transform) setTransform(gfx::AffineTransform::identity());
    ui::Window* w = window();
    orientation_ = ui::Application::shared().statusBarOrientation();
    // In landscape the width and height are swapped, so a 320x480 window gives a 480x320 overlay.
    bool landscape = ui::isLandscape(*orientation_);
    if (!w) return;
    // With exactly one subview, the overlay fits inside that container and sits under the status
    // bar room; if that room is 20 on a 320x480 container, the frame is (0, 20, 320, 460).
    if (w->subviews().size() == 1) {
        // A container as high as the screen lies under a shown status bar: the page starts below it.
        gfx::Rect c = w->subviews().front()->frame();
        const double offset = ui::statusBarRoomAbove(c.size.height), height = c.size.height - offset;
        setFrame(landscape ? gfx::Rect(0, offset, height, c.size.width) : gfx::Rect(0, offset, c.size.width, height));
        return;
    }
    gfx::Rect f = w->frame();
    setFrame(landscape ? gfx::Rect(0, 0, f.size.height, f.size.width) : gfx::Rect(0, 0, f.size.width, f.size.height));
    if (transform) setTransform(transformForOrientation());
    // The overlay is centred on the window and each half is rounded up, so a 321x480 window at the
    // origin gives a centre of (161, 240).
    setCenter(gfx::Point(f.origin.x + std::ceil(f.size.width / 2), f.origin.y + std::ceil(f.size.height / 2)));
}

void AmberFullscreenOverlayView::showOverlay() {
    // Holds a strong reference for the whole method, whatever the delegate callbacks do with the
    // ad view's reference to this overlay.
    auto keep = sharedFromThis();
    if (auto* engine = adView())
        if (auto* d = engine->delegate()) d->adModalWillAppear();
    sizeToFitOrientation(true);
    ui::Window* w = window();
    if (w) w->setOpaque(true);
    // The bounds are read after sizing, so the web view fills the oriented overlay.
    double width = bounds().size.width, height = bounds().size.height;
    webView_->setFrame(gfx::Rect(0, 0, width, height));
    spinner_->sizeToFit();
    spinner_->startAnimating();
    spinner_->setCenter(webView_->center());
    if (showTitlebar_) {
        titleBar_ = std::make_shared<ui::Toolbar>(gfx::Rect(0, 0, width, 44));
        titleBar_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
        // A 44-point title bar pushes the web view down, so a 480-high overlay leaves the web view
        // at (0, 44, width, 436).
        webView_->setFrame(gfx::Rect(0, 44, width, height - 44));
        if (titlebarColor_)
            titleBar_->setTintColor(titlebarColor_);
        else
            titleBar_->setBarStyle(ui::BarStyle::Black);
        titleCloseButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Stop,
                                                             [this](ui::BarButtonItem&) { closeButtonClicked(); });
        titleBar_->setItems({ui::BarButtonItem::flexibleSpace(),
                             ui::BarButtonItem::withTitle(headerTitle_, ui::BarButtonItemStyle::Plain),
                             ui::BarButtonItem::flexibleSpace(), titleCloseButton_});
        addSubview(titleBar_);
    }
    // The page's answer overrides the ad's setting only when it is non-empty; an empty answer
    // leaves the value copied in setUp.
    std::string answer = webView_->stringByEvaluatingJavaScriptFromString("shouldShowBottomBar()");
    if (!answer.empty()) showBottombar_ = amber::boolValue(answer);
    if (showBottombar_) setShowBottomBar(true);
    orientation_ = ui::Application::shared().statusBarOrientation();

    // For a slide transition the overlay starts one full width or height off to the side it slides
    // in from, and the matching moves inside the animation block bring it back; SlideUp on a
    // 480-high overlay starts 480 lower.
    gfx::Point c = center();
    gfx::Size s = bounds().size;
    if (transition_ == "SlideUp") setCenter(gfx::Point(c.x, c.y + s.height));
    else if (transition_ == "SlideDown") setCenter(gfx::Point(c.x, c.y - s.height));
    else if (transition_ == "SlideRight") setCenter(gfx::Point(c.x - s.width, c.y));
    else if (transition_ == "SlideLeft") setCenter(gfx::Point(c.x + s.width, c.y));

    // The observer is registered at most once, even when showOverlay runs again.
    if (!orientationObserver_)
        orientationObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
            ui::kDeviceOrientationDidChangeNotification, nullptr, [](const fnd::Notification&) {});
    if (!ad_->shouldMakeOverlayTransparent()) setBackgroundColor(gfx::Color::black());

    ui::View::setAnimationsEnabled(true);
    ui::View::beginAnimations("ShowAdOverlayView");
    ui::View::setAnimationDuration(ad_->transitionDuration());
    // The transition name stored on the overlay is mapped by transitionFromHeader and then cast to
    // the view transition type.
    auto viewTransition = static_cast<ui::ViewAnimationTransition>(AmberBasicAd::transitionFromHeader(transition_));
    // This follows the same split as sizeToFitOrientation: a single container takes the overlay
    // untransformed, and otherwise the window takes it with the orientation transform.
    if (w && w->subviews().size() == 1) {
        ui::View* container = w->subviews().front().get();
        ui::View::setAnimationTransition(viewTransition, container, true);
        container->addSubview(sharedFromThis());
    } else if (w) {
        setTransform(transformForOrientation());
        ui::View::setAnimationTransition(viewTransition, w, true);
        w->addSubview(sharedFromThis());
    }
    if (transition_ == "SlideUp") setCenter(gfx::Point(center().x, center().y - s.height));
    else if (transition_ == "SlideDown") setCenter(gfx::Point(center().x, center().y + s.height));
    else if (transition_ == "SlideRight") setCenter(gfx::Point(center().x + s.width, center().y));
    else if (transition_ == "SlideLeft") setCenter(gfx::Point(center().x - s.width, center().y));
    ui::View::commitAnimations();
    if (auto* engine = adView())
        if (auto* d = engine->delegate()) d->adModalDidAppear();
}

// Shows or hides the bottom bar by moving 44 points of height between the web view and the bar,
// and creates the bar only the first time it is shown.
void AmberFullscreenOverlayView::setShowBottomBar(bool show) {
    gfx::Rect web = webView_->frame();
    if (!show) {
        // Hiding an already hidden bar changes nothing, so the web view never gains the 44 points
        // twice.
        if (toolbar_ && !toolbar_->isHidden()) {
            web.size.height += 44;
            webView_->setFrame(web);
            toolbar_->setHidden(true);
        }
        return;
    }
    if (toolbar_) {
        if (toolbar_->isHidden()) {
            web.size.height -= 44;
            webView_->setFrame(web);
            toolbar_->setHidden(false);
        }
        return;
    }
    web.size.height -= 44;
    webView_->setFrame(web);
    // The bar sits just below the web view; with a title bar, a 480-high overlay has a web view of
    // 436, which shrinks to 392, so the bar goes at y = 392 + 44 = 436 and fills down to 480.
    double y = web.size.height + (showTitlebar_ ? 44 : 0);
    toolbar_ = std::make_shared<ui::Toolbar>(gfx::Rect(0, y, web.size.width, 44));
    toolbar_->setBarStyle(ui::BarStyle::Default);
    toolbar_->setTintColor(titlebarColor_.value_or(gfx::Color::black()));
    toolbar_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleTopMargin);
    backArrow_ = ui::BarButtonItem::withImage(gfx::imageNamed("amber_back_arrow"), ui::BarButtonItemStyle::Plain,
                                              [this](ui::BarButtonItem&) { back(); });
    // Both arrows start disabled, and updateBarButtons enables them later from the web view's
    // history.
    backArrow_->setEnabled(false);
    forwardArrow_ = ui::BarButtonItem::withImage(gfx::imageNamed("amber_forward_arrow"), ui::BarButtonItemStyle::Plain,
                                                 [this](ui::BarButtonItem&) { forward(); });
    forwardArrow_->setEnabled(false);
    // With a title bar the close button lives there, so the bottom bar gets its own close only
    // when there is no title bar, and that close starts out following bottomBarEnabled_.
    if (showTitlebar_) {
        toolbar_->setItems({backArrow_, ui::BarButtonItem::flexibleSpace(), forwardArrow_});
    } else {
        closeButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Stop,
                                                        [this](ui::BarButtonItem&) { closeButtonClicked(); });
        closeButton_->setEnabled(bottomBarEnabled_);
        toolbar_->setItems({backArrow_, forwardArrow_, ui::BarButtonItem::flexibleSpace(), closeButton_});
    }
    addSubview(toolbar_);
}

// With no web view this returns true. An empty page answer is stored as true, and a false answer
// is not kept, so the page is asked again on the next call.
bool AmberFullscreenOverlayView::showBottomBar() {
    if (!webView_) return true;
    if (!shouldShowBottomBar_) {
        std::string answer = webView_->stringByEvaluatingJavaScriptFromString("shouldShowBottomBar()");
        shouldShowBottomBar_ = answer.empty() ? true : amber::boolValue(answer);
    }
    return shouldShowBottomBar_;
}

// Each arrow is enabled only when enabled is true and the web view can move that way in its
// history; the close button follows enabled alone.
void AmberFullscreenOverlayView::updateBarButtons(bool enabled) {
    if (!toolbar_) return;
    if (backArrow_) backArrow_->setEnabled(enabled && webView_->canGoBack());
    if (forwardArrow_) forwardArrow_->setEnabled(enabled && webView_->canGoForward());
    if (closeButton_) closeButton_->setEnabled(enabled);
}

void AmberFullscreenOverlayView::willRoute() {
    spinner_->startAnimating();
    spinner_->setHidden(false);
}

void AmberFullscreenOverlayView::webViewDidFinishLoad(ui::WebView&) {
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    startCloseOverlayTimer();
    // No history in either direction means the first page is showing, so the page decides the bar
    // and the polls start. After any navigation the bar is forced on and enabled, and both polls
    // stop.
    if (!webView_->canGoBack() && !webView_->canGoForward()) {
        // The ad's setting is restored first so that an empty page answer falls back to it.
        bottomBarEnabled_ = ad_->isBottomBarEnabled();
        std::string enable = webView_->stringByEvaluatingJavaScriptFromString("shouldEnableBottomBar()");
        if (!enable.empty()) bottomBarEnabled_ = amber::boolValue(enable);
        std::string show = webView_->stringByEvaluatingJavaScriptFromString("shouldShowBottomBar()");
        // The bar is rebuilt only when the page's answer differs from the current state.
        if (!show.empty() && amber::boolValue(show) != showBottombar_) {
            showBottombar_ = amber::boolValue(show);
            setShowBottomBar(showBottombar_);
        }
        startEnableBottomBarTimer();
        startBottomBarTimer();
    } else {
        stopEnableBottomBarTimer();
        bottomBarEnabled_ = true;
        stopShowBottomBarTimer();
        if (!toolbar_) {
            showBottombar_ = true;
            setShowBottomBar(true);
        } else if (toolbar_->isHidden()) {
            showBottombar_ = true;
            setShowBottomBar(true);
        }
    }
    updateBarButtons(bottomBarEnabled_);
    if (ad_->shouldMakeOverlayTransparent())
        webView_->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor='transparent'");
    // Accelerometer updates are started only if they are not already running, at an interval of
    // 1/60 second.
    if (!listensToAccelerometer()) startAccelerometer(1.0 / 60);
    shouldAccelerate();
}

void AmberFullscreenOverlayView::webViewDidFailLoadWithError(ui::WebView&, const fnd::Error&) { loadingDone(); }

// Repeats every second. An empty answer stops the poll, and any other answer is posted with this
// overlay as sender, which the setUp observer turns into bottomBarToBeShown.
void AmberFullscreenOverlayView::startBottomBarTimer() {
    stopShowBottomBarTimer();
    showBarTimer_ = fnd::Timer::scheduled(static_cast<const ui::View*>(this), 1.0, true, [this](fnd::Timer& t) {
        std::string answer = webView_->stringByEvaluatingJavaScriptFromString("shouldShowBottomBar()");
        if (answer.empty()) {
            t.invalidate();
            showBarTimer_.reset();
            return;
        }
        fnd::NotificationCenter::defaultCenter().post(kAmberBottomBarToBeShown, this,
                                                      {{"value", amber::boolValue(answer)}});
    });
}

void AmberFullscreenOverlayView::stopShowBottomBarTimer() {
    if (showBarTimer_) showBarTimer_->invalidate();
    showBarTimer_.reset();
}

// Posts only when the page answers true. The first true reaches bottomBarToBeEnabled, which stops
// this poll, so the bar is never disabled again by this poll.
void AmberFullscreenOverlayView::startEnableBottomBarTimer() {
    stopEnableBottomBarTimer();
    enableBarTimer_ = fnd::Timer::scheduled(static_cast<const ui::View*>(this), 1.0, true, [this](fnd::Timer& t) {
        std::string answer = webView_->stringByEvaluatingJavaScriptFromString("shouldEnableBottomBar()");
        if (answer.empty()) {
            t.invalidate();
            enableBarTimer_.reset();
            return;
        }
        if (amber::boolValue(answer))
            fnd::NotificationCenter::defaultCenter().post(kAmberBottomBarToBeEnabled, this, {{"value", true}});
    });
}

void AmberFullscreenOverlayView::stopEnableBottomBarTimer() {
    if (enableBarTimer_) enableBarTimer_->invalidate();
    enableBarTimer_.reset();
}

// Repeated answers from the one-second poll are ignored, so the bar is not toggled again every
// second.
void AmberFullscreenOverlayView::bottomBarToBeShown(bool show) {
    if (show == showBottombar_) return;
    showBottombar_ = show;
    setShowBottomBar(show);
}

void AmberFullscreenOverlayView::bottomBarToBeEnabled(bool enable) {
    updateBarButtons(enable);
    stopEnableBottomBarTimer();
}

void AmberFullscreenOverlayView::closeButtonClicked() {
    // destroyView removes the overlay from its superview, and overlayClosed releases the engine's
    // reference, so this keeps the overlay alive until the method ends.
    auto keep = sharedFromThis();
    // The video view hears of the close first, then the overlay is torn down, and only then is the
    // engine told.
    if (videoAdView_) videoAdView_->overlayWasClosed();
    destroyView();
    if (auto* engine = adView()) engine->overlayClosed();
}

void AmberFullscreenOverlayView::destroyView() {
    // All timers and the accelerometer stop before removal, so no callback touches an overlay that
    // is off screen.
    stopAccelerometer();
    stopCloseOverlayTimer();
    stopShowBottomBarTimer();
    stopEnableBottomBarTimer();
    removeFromSuperview();
}

gfx::ImagePtr AmberFullscreenOverlayView::imageWithBase64EncodedString(std::string_view text) {
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
        return t;
    }();
    fnd::Data bytes;
    // Every four alphabet characters fill 24 bits of group, which become three bytes; for example,
    // the values 0, 0, 0, 1 give the bytes 0, 0, 1.
    unsigned group = 0;
    int count = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '=' || std::isspace(c)) continue;
        int v = table[c];
        if (v < 0) return nullptr;
        group = (group << 6) | unsigned(v);
        if (++count == 4) {
            bytes.push_back(std::uint8_t(group >> 16));
            bytes.push_back(std::uint8_t(group >> 8));
            bytes.push_back(std::uint8_t(group));
            group = 0;
            count = 0;
        }
    }
    // A single leftover character holds only 6 bits, which is not a whole byte, so the text is
    // rejected.
    if (count == 1) return nullptr;
    // Two leftover characters hold 12 bits, and shifting right by 4 keeps the one complete byte.
    if (count == 2) bytes.push_back(std::uint8_t(group >> 4));
    if (count == 3) {
        // Three leftover characters hold 18 bits, and the shifts of 10 and 2 give the two complete
        // bytes.
        bytes.push_back(std::uint8_t(group >> 10));
        bytes.push_back(std::uint8_t(group >> 2));
    }
    // Empty text, or text made only of white space and "=", decodes to nothing and gives nullptr.
    if (bytes.empty()) return nullptr;
    return gfx::Image::decode(bytes);
}

}  // namespace korvane
