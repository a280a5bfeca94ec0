/*
 * Shows an ad's page in a web view inside a rounded, bordered panel over the host window. make()
 * builds the view and runs setUp. showWithRequest then loads the page, sizes the panel for the
 * orientation, and lays out the title bar, close button and web view. It adds the panel to the
 * window and plays a three-step bounce. Orientation changes resize the panel while it shows. Every
 * way out (close button, success or load error) reports to the overlay delegate and then goes
 * through dismiss. dismiss tells the video view and the ad view that the overlay closed.
 */
#include "AmberModalOverlayView.h"

#include <cmath>

#include "AmberGenericAdView.h"
#include "AmberJSONVideoAdView.h"
#include "fnd/Log.h"
#include "gfx/Context.h"
#include "ui/Device.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace korvane {
namespace {

// Shared by all overlays: each setUp overwrites it with its own ad's transition duration, so the
// most recent setUp decides for every overlay.
double gAnimationDuration = 0.3;

void addRoundedRectToPath(gfx::Context& c, const gfx::Rect& r, double radius) {
    // The path starts on the top edge, one radius in from the left. Each addArcToPoint rounds one
    // corner on the way to the next edge. For a 100×50 rect with radius 10, it starts at (10,0)
    // and turns at (100,0) toward (100,50).
    double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    c.moveTo(x0 + radius, y0);
    c.addArcToPoint(x1, y0, x1, y1, radius);
    c.addArcToPoint(x1, y1, x0, y1, radius);
    c.addArcToPoint(x0, y1, x0, y0, radius);
    c.addArcToPoint(x0, y0, x1, y0, radius);
    c.closePath();
}

void fillRect(gfx::Context& c, const gfx::Rect& r, const gfx::Color& fill, double radius) {
    c.save();
    c.setFillColor(fill);
    // A radius of 0 gives a plain rectangle fill.
    if (radius != 0) {
        c.beginPath();
        addRoundedRectToPath(c, r, radius);
        c.fillPath();
    } else {
        c.fillRect(r);
    }
    c.restore();
}

void strokeLines(gfx::Context& c, const gfx::Rect& r, const gfx::Color& stroke) {
    c.save();
    c.setStrokeColor(stroke);
    c.setLineWidth(2.0);
    double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    // The points are taken in pairs as four separate segments, which together outline the rect
    // with 2-point lines.
    c.strokeLineSegments({{x0, y0}, {x1, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y1}, {x0, y0}});
    c.restore();
}

}  // namespace

double AmberModalOverlayView::animationDuration() { return gAnimationDuration; }

AmberModalOverlayView::AmberModalOverlayView(std::shared_ptr<AmberBasicAd> ad) : AmberOverlayView(std::move(ad)) {}

std::shared_ptr<AmberModalOverlayView> AmberModalOverlayView::make(std::shared_ptr<AmberBasicAd> ad) {
    auto view = std::make_shared<AmberModalOverlayView>(std::move(ad));
    // A view made any other way must call setUp itself before showWithRequest, which needs
    // webView_ and spinner_.
    view->setUp();
    return view;
}

// Removes the orientation observer, whose lambda captures this.
AmberModalOverlayView::~AmberModalOverlayView() { removeObservers(); }

void AmberModalOverlayView::setUp() {
    gAnimationDuration = ad_->transitionDuration();
    setBackgroundColor(gfx::Color::clear());
    setAutoresizesSubviews(true);
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    setContentMode(ui::ContentMode::Redraw);
    setOpaque(false);
    // The title label and close button exist only when the ad asks for a title bar. Other code
    // checks both for null.
    if (ad_->showTitlebar()) {
        closeButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
        closeButton_->setTitle("X", ui::kControlStateNormal);
        closeButton_->setTitle("X", ui::kControlStateHighlighted);
        closeButton_->setTitleColor(gfx::Color::whiteColor(), ui::kControlStateNormal);
        closeButton_->setTitleColor(gfx::Color::whiteColor(), ui::kControlStateHighlighted);
        closeButton_->addTarget(static_cast<const ui::View*>(this),
                                ui::Control::Action([this](ui::Control&, ui::Event*) { cancel(); }),
                                ui::kControlEventTouchUpInside);
        closeButton_->titleLabel().setFont(gfx::Font::boldSystemFont(12));
        closeButton_->setShowsTouchWhenHighlighted(true);
        closeButton_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleBottomMargin);
        titleLabel_ = std::make_shared<ui::Label>();
        titleLabel_->setText(ad_->overlayTitle());
        titleLabel_->setBackgroundColor(gfx::Color::clear());
        titleLabel_->setTextColor(gfx::Color::whiteColor());
        titleLabel_->setFont(gfx::Font::boldSystemFont(14));
        titleLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleRightMargin | ui::kAutoresizingFlexibleBottomMargin);
        addSubview(closeButton_);
        addSubview(titleLabel_);
    }
    webView_ = std::make_shared<ui::WebView>(gfx::Rect());
    webView_->setProcessGroup(ui::kAdStripProcessGroup);  // in the banners' process
    webView_->setDelegate(this);
    webView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    webView_->setScalesPageToFit(true);
    if (ad_->shouldMakeOverlayTransparent()) {
        webView_->setBackgroundColor(gfx::Color::clear());
        webView_->setOpaque(false);
    }
    addSubview(webView_);
    // Asked here, before the page loads, and again in webViewDidFinishLoad.
    shouldAccelerate();
    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                  ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    addSubview(spinner_);
}

void AmberModalOverlayView::setTitle(const std::string& title) {
    if (titleLabel_) titleLabel_->setText(title);
}

std::string AmberModalOverlayView::title() const { return titleLabel_ ? titleLabel_->text() : ""; }

void AmberModalOverlayView::loadWithRequest(const fnd::URLRequest& request) { webView_->loadRequest(request); }

void AmberModalOverlayView::sizeToFitOrientation(bool transform) {
    if (transform) setTransform(gfx::AffineTransform::identity());
    gfx::Rect app = ui::Screen::mainScreen().applicationFrame();
    orientation_ = ui::Application::shared().statusBarOrientation();
    gfx::Size size = ad_->modalSize();
    // A zero width or height falls back to the application frame less 20 on each axis: a 320×460
    // frame gives 300×440.
    if (size.width == 0 || size.height == 0) size = gfx::Size(app.size.width - 20, app.size.height - 20);
    gfx::Point location = ad_->modalLocation();
    // A location of (0,0) means centred: the origin is first 10,10 and the view is centred
    // afterwards.
    bool centred = location == gfx::Point();
    gfx::Point origin = centred ? gfx::Point(10, 10) : location;
    // In landscape, the x and y of the origin are swapped, and so are width and height.
    if (ui::isLandscape(*orientation_))
        setFrame(gfx::Rect(origin.y, origin.x, size.height, size.width));
    else
        setFrame(gfx::Rect(origin, size));
    // The transform is reset before the frame is set and applied again after, so the frame is set
    // without rotation.
    if (transform) setTransform(transformForOrientation());
    // The centre is rounded up: an application frame 375 wide gives x = origin + 188.
    if (centred)
        setCenter(gfx::Point(app.origin.x + std::ceil(app.size.width / 2), app.origin.y + std::ceil(app.size.height / 2)));
}

void AmberModalOverlayView::showWithRequest(const fnd::URLRequest& request) {
    loadWithRequest(request);
    sizeToFitOrientation(false);
    double width = bounds().size.width, height = bounds().size.height;
    // Leaves 11 points on each side, so a width of 300 gives 278.
    double inner = width - 22;
    if (ad_->showTitlebar() && titleLabel_ && closeButton_) {
        titleLabel_->sizeToFit();
        closeButton_->sizeToFit();
        double h = titleLabel_->frame().size.height;
        // With a label 17 high, the title row is 25 high and 245 wide (278 − 33). The close button
        // is 25×25 and sits 10 points from the right. The web view starts at y 35 and is the
        // height less 46.
        titleLabel_->setFrame(gfx::Rect(26, 10, inner - (h + 16), h + 8));
        double r = h + 8;
        closeButton_->setFrame(gfx::Rect(width - (r + 10), 10, r, r));
        webView_->setFrame(gfx::Rect(11, 10 + r, inner, height - r - 21));
    } else {
        webView_->setFrame(gfx::Rect(11, 10, inner, height - 21));
    }
    spinner_->sizeToFit();
    spinner_->startAnimating();
    // The spinner sits over the web view until the page finishes loading.
    spinner_->setCenter(webView_->center());
    // Without a host window the view is not added, but the appear callbacks below still run.
    if (auto* window = hostWindow()) window->addSubview(sharedFromThis());
    dialogWillAppear();
    bounce(0);
    addObservers();
    if (auto* engine = adView())
        if (auto* d = engine->delegate()) d->adModalDidAppear();
}

void AmberModalOverlayView::bounce(int step) {
    // Every step scales around the orientation transform: to 0.001, then 1.1 over d/1.5, then 0.9
    // over d/2, then 1.0 over d/2. With d = 0.3 that is 0.2 + 0.15 + 0.15 seconds.
    gfx::AffineTransform base = transformForOrientation();
    double d = animationDuration();
    std::weak_ptr<ui::View> self = weak_from_this();
    // Steps chain through the animations' completions. A view that is gone stops the chain, and
    // step 2 has no completion, so the chain ends there.
    auto next = [self, step](bool) {
        if (auto v = std::static_pointer_cast<AmberModalOverlayView>(self.lock())) v->bounce(step + 1);
    };
    switch (step) {
        case 0:
            setTransform(gfx::AffineTransform::concat(gfx::AffineTransform::makeScale(0.001, 0.001), base));
            ui::View::animate(d / 1.5, [this, base] {
                setTransform(gfx::AffineTransform::concat(gfx::AffineTransform::makeScale(1.1, 1.1), base));
            }, next);
            break;
        case 1:
            ui::View::animate(d / 2, [this, base] {
                setTransform(gfx::AffineTransform::concat(gfx::AffineTransform::makeScale(0.9, 0.9), base));
            }, next);
            break;
        case 2: ui::View::animate(d / 2, [this, base] { setTransform(base); }); break;
        default: break;
    }
}

void AmberModalOverlayView::addObservers() {
    // Removing first means showing again never registers twice.
    removeObservers();
    orientationObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kDeviceOrientationDidChangeNotification, nullptr,
        [this](const fnd::Notification&) { deviceOrientationDidChange(); });
}

void AmberModalOverlayView::removeObservers() {
    if (orientationObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    // A token of 0 marks that no observer is registered.
    orientationObserver_ = 0;
}

void AmberModalOverlayView::deviceOrientationDidChange() {
    // The panel resizes only when shouldRotateToOrientation agrees with the new status-bar
    // orientation.
    if (!shouldRotateToOrientation(ui::Application::shared().statusBarOrientation())) return;
    updateWebOrientation();
    // The resize is animated over a fixed 0.3 s and reapplies the orientation transform.
    ui::View::animate(0.3, [this] { sizeToFitOrientation(true); });
}

void AmberModalOverlayView::webViewDidFinishLoad(ui::WebView&) {
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    // The close timer starts only once the page has loaded.
    startCloseOverlayTimer();
    if (ad_->shouldMakeOverlayTransparent())
        webView_->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor='transparent'");
    updateWebOrientation();
    // The accelerometer runs at 30 updates per second and is started only when it is not running
    // already.
    if (!listensToAccelerometer()) startAccelerometer(1.0 / 30);
    // Asked once the page is there: asked only before, the page could never say yes.
    shouldAccelerate();
}

void AmberModalOverlayView::webViewDidFailLoadWithError(ui::WebView&, const fnd::Error& error) {
    // Interrupted frame loads are not treated as failures.
    if (error.domain == ui::kWebKitErrorDomain && error.code == ui::kWebKitErrorFrameLoadInterrupted) return;
    // A link that was refused or stopped is no failure of the page.
    if (error.domain == fnd::kURLErrorDomain && error.code == -999) return;
    dismissWithError(error, true);
}

void AmberModalOverlayView::cancel() { dismissWithSuccess(false, true); }
void AmberModalOverlayView::dialogDidSucceed() { dismissWithSuccess(true, true); }

void AmberModalOverlayView::dismissWithSuccess(bool success, bool animated) {
    // The delegate hears the outcome before the view goes away.
    if (delegate_) {
        if (success)
            delegate_->overlayDidSucceed(*this);
        else
            delegate_->overlayDidCancel(*this);
    }
    dismiss(animated);
}

void AmberModalOverlayView::dismissWithError(const fnd::Error& error, bool animated) {
    if (delegate_) delegate_->overlayDidFailWithError(*this, error);
    dismiss(animated);
}

void AmberModalOverlayView::dismiss(bool animated) {
    // The rest of dismiss runs only once; later calls return here.
    if (dismissed_) return;
    dismissed_ = true;
    // Holds the view alive through the animation setup and the callbacks below.
    auto keep = sharedFromThis();
    if (animated) {
        std::weak_ptr<ui::View> self = weak_from_this();
        // Fades the view out, then cleans up through a weak reference. A view already gone by then
        // is not cleaned up here.
        ui::View::animate(animationDuration(), [this] { setAlpha(0); }, [self](bool) {
            if (auto v = std::static_pointer_cast<AmberModalOverlayView>(self.lock())) v->postDismissCleanup();
        });
    } else {
        postDismissCleanup();
    }
    // Runs at once, before the fade ends: the accelerometer and close timer stop, and the video is
    // resumed.
    dialogWillDisappear();
}

void AmberModalOverlayView::postDismissCleanup() {
    removeObservers();
    removeFromSuperview();
}

void AmberModalOverlayView::dialogWillAppear() {
    if (auto* engine = adView())
        if (auto* d = engine->delegate()) d->adModalWillAppear();
}

void AmberModalOverlayView::dialogWillDisappear() {
    stopAccelerometer();
    stopCloseOverlayTimer();
    // overlayWasClosed resumes the video that the overlay covered.
    if (videoAdView_) videoAdView_->overlayWasClosed();
    if (auto* engine = adView()) engine->overlayClosed();
}

void AmberModalOverlayView::drawRect(gfx::Context& c, const gfx::Rect& rect) {
    // The rectangle is shifted by half a point and filled with corners of radius 10.
    gfx::Rect whole(rect.origin.x - 0.5, rect.origin.y - 0.5, rect.size.width, rect.size.height);
    gfx::Color border = ad_->modalBorderColor().value_or(gfx::Color::black());
    // A colour with two components becomes a fixed translucent grey. Any other colour keeps its
    // channels and takes the ad's border alpha.
    border = border.numberOfComponents() == 2 ? gfx::Color(0.3, 0.3, 0.3, 0.8) : border.withAlpha(ad_->alphaForModalBorder());
    fillRect(c, whole, border, 10);
    // The inner box sits 10 points in from the edges, with its origin rounded up.
    gfx::Rect inner(std::ceil(rect.origin.x + 10), std::ceil(rect.origin.y + 10), rect.size.width - 20,
                    rect.size.height - 20);
    gfx::Color stroke(0.3, 0.3, 0.3, 1.0);
    gfx::Rect web = webView_->frame();
    if (ad_->showTitlebar() && titleLabel_) {
        // The title row is drawn at the label's own height and in a bar colour that is always
        // opaque. A second outline runs from under the title row to the bottom of the web view.
        double row = titleLabel_->frame().size.height;
        gfx::Rect titleRow(inner.origin.x, inner.origin.y, inner.size.width, row);
        gfx::Color bar = ad_->titlebarColor().value_or(gfx::Color::black());
        bar = bar.numberOfComponents() == 2 ? gfx::Color(0, 0, 0, 1.0) : bar.withAlpha(1.0);
        fillRect(c, titleRow, bar, 0);
        strokeLines(c, titleRow, stroke);
        strokeLines(c, gfx::Rect(inner.origin.x, inner.origin.y + row, inner.size.width,
                                 web.origin.y + web.size.height - (inner.origin.y + row)),
                    stroke);
    } else {
        strokeLines(c, gfx::Rect(inner.origin.x, inner.origin.y, inner.size.width,
                                 web.origin.y + web.size.height - inner.origin.y),
                    stroke);
    }
}

}  // namespace korvane
