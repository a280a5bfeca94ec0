/*
 * Shows HTML ads through two web views that swap roles. Each new ad loads into the hidden view.
 * When that view finishes loading, a crossfade hides the visible view and reveals the new one, and
 * the two references swap. Load results and taps are reported to the engine, which is reached
 * through adView() and may no longer exist.
 */
#include "AmberHTMLAdView.h"

#include "AmberGenericAdView.h"
#include "fnd/Log.h"
#include "ui/Animation.h"
#include "ui/Application.h"

namespace korvane {

AmberHTMLAdView::AmberHTMLAdView(AmberGenericAdView* engine) : AmberBasicAdView(engine) {}

std::shared_ptr<AmberHTMLAdView> AmberHTMLAdView::make(AmberGenericAdView* engine) {
    auto view = std::make_shared<AmberHTMLAdView>(engine);
    view->setUp();
    return view;
}

void AmberHTMLAdView::setUp() {
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    webView1_ = std::make_shared<AmberWebView>(this);
    webView1_->setDelegate(this);
    webView2_ = std::make_shared<AmberWebView>(this);
    webView2_->setDelegate(this);
    addSubview(webView1_);
    showing_ = webView1_;
    // The second web view starts hidden, so it is the target for the first ad's load.
    webView2_->setHidden(true);
    addSubview(webView2_);
    hidden_ = webView2_;
}

AmberHTMLAdView::~AmberHTMLAdView() {
    // Clearing the delegates means late callbacks from the web views cannot reach this destroyed
    // view.
    if (webView1_) webView1_->setDelegate(nullptr);
    if (webView2_) webView2_->setDelegate(nullptr);
}

void AmberHTMLAdView::loadWithAdContents(const fnd::Data& data) {
    // Content always goes into the hidden web view. A false return is logged and reported to the
    // engine as a failure.
    if (!hidden_->loadWithContents(data)) {
        fnd::logLine("AmberSDK: the HTML ad is not UTF-8 text");
        if (auto* engine = adView()) engine->contentFailed();
    }
}

std::shared_ptr<AmberBasicAd> AmberHTMLAdView::ad() const {
    // The visible view's ad is preferred. The hidden view's ad is the fallback, for example before
    // the first crossfade.
    if (showing_ && showing_->ad()) return showing_->ad();
    if (hidden_ && hidden_->ad()) return hidden_->ad();
    return nullptr;
}

void AmberHTMLAdView::crossfade() {
    auto fade = ui::Transition::make(ui::Transition::Type::Fade);
    // The fade duration comes from the incoming ad's page, or 0.6 s when that view has no ad.
    fade->duration = hidden_->ad() ? hidden_->ad()->transitionDuration() : 0.6;
    fade->timingFunction = ui::TimingFunction(ui::TimingFunction::Name::EaseInEaseOut);
    // At the end the engine makes this content view the visible one.
    std::weak_ptr<ui::View> self = weak_from_this();
    // The capture is weak: if this view is gone when the animation stops, nothing happens.
    fade->onStop = [self](ui::Animation&, bool) {
        auto view = std::static_pointer_cast<AmberHTMLAdView>(self.lock());
        if (!view) return;
        if (auto* engine = view->adView()) engine->fadeAdView(*view);
    };
    layer().addAnimation(fade, "crossfade");
    showing_->setHidden(true);
    hidden_->setHidden(false);
    // After the swap, the freshly loaded view is showing_, and the old one becomes the next load
    // target.
    std::swap(showing_, hidden_);
}

void AmberHTMLAdView::webViewDidLoad(AmberWebView& view) {
    // Loads in the visible view are ignored; only a load into the hidden view starts the fade.
    if (&view != hidden_.get()) return;
    auto* engine = adView();
    if (!engine) return;
    // This keeps the engine alive while crossfade and contentSucceeded call into it.
    auto keep = engine->sharedFromThis();
    crossfade();
    engine->contentSucceeded();
}

void AmberHTMLAdView::webViewDidFail(AmberWebView&) {
    if (auto* engine = adView()) engine->contentFailed();
}

void AmberHTMLAdView::webViewWasTapped(AmberWebView&, const fnd::URLRequest& request) {
    auto* engine = adView();
    if (!engine) return;
    auto keep = engine->sharedFromThis();
    engine->contentWasTapped();
    // The tap opens either the system browser or an overlay; in both cases refreshing stops
    // afterwards.
    if (engine->openClickInBrowser())
        ui::Application::shared().openURL(request.url().absoluteString());
    else
        engine->showWebViewController(request, *this);
    engine->stopTimer();
}

void AmberHTMLAdView::webViewWantsToOpenURL(AmberWebView&, const fnd::URL& url) {
    // A page opens its overlay only after the user has tapped it: its URL is used on the tap.
    fnd::logf("AmberSDK: the ad asks to open %s at once; it opens on a tap",
              url.stringWithoutCredentials().c_str());
}

}  // namespace korvane
