/*
 * Hosts a ui::WebView that shows an HTML ad sized to its AmberHTMLAdView, and acts as that web
 * view's delegate. loadWithContents hands the page text to a new AmberHTMLAd. Navigation callbacks
 * turn a touched link into webViewWasTapped and refuse all loads while an overlay shows. Load
 * completion and real failures are passed on to delegate_.
 */
#include "AmberWebView.h"

#include "AmberBasicAdView.h"
#include "AmberHTMLAdView.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/URLError.h"

namespace korvane {

AmberWebView::AmberWebView(AmberHTMLAdView* htmlAdView)
    : ui::View(htmlAdView ? gfx::Rect(0, 0, htmlAdView->frame().size.width, htmlAdView->frame().size.height)
                          : gfx::Rect()),
      HTMLadView_(htmlAdView) {
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    webView_ = std::make_shared<ui::WebView>(gfx::Rect(0, 0, frame().size.width, frame().size.height));
    webView_->setProcessGroup(ui::kAdStripProcessGroup);  // each rotation makes new banner views
    webView_->setDelegate(this);
    webView_->setBackgroundColor(gfx::Color::white(1, 0.1));
    webView_->setOpaque(false);
    webView_->setAlpha(1.0);
    webView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    addSubview(webView_);
}

AmberWebView::~AmberWebView() {
    // Stopping the load and detaching the delegate keep the web view from calling back into this
    // object.
    webView_->stopLoading();
    webView_->setDelegate(nullptr);
}

bool AmberWebView::loadWithContents(const fnd::Data& data) {
    std::string text(data.begin(), data.end());
    // Text that is not valid UTF-8 is refused with nothing changed.
    if (!fnd::isValidUTF8(text)) return false;
    webView_->setDelegate(this);
    htmlAd_ = std::make_shared<AmberHTMLAd>(text, webView_, HTMLadView_ ? HTMLadView_->adView() : nullptr);
    return true;
}

bool AmberWebView::webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                                     ui::WebViewNavigationType type) {
    if (type == ui::WebViewNavigationType::LinkClicked && !showingOverlay_) {
        if (!delegate_) return false;
        // Only the user's touch is a tap of the ad, and one touch opens one thing: a link the
        // page follows by itself (a script's click) opens nothing.
        if (!view.takeUserNavigation()) {
            fnd::logf("AmberSDK: not opening a link the ad followed without a touch");
            return false;
        }
        std::optional<fnd::URL> open = htmlAd_ ? htmlAd_->openURL() : std::nullopt;
        // The ad's own open URL, when it has one, replaces the link that was clicked.
        if (open)
            delegate_->webViewWasTapped(*this, fnd::URLRequest(*open));
        else
            delegate_->webViewWasTapped(*this, request);
        return false;
    }
    // While an overlay shows, every load is refused; otherwise all loads other than clicked links
    // go ahead.
    return !showingOverlay_;
}

void AmberWebView::webViewDidFinishLoad(ui::WebView&) {
    if (delegate_) delegate_->webViewDidLoad(*this);
    if (htmlAd_) {
        htmlAd_->htmlDidLoad();
        // The delegate hears of the load before the ad runs its own load step, and only then is
        // any open URL passed on.
        if (auto url = htmlAd_->openURL(); url && delegate_) delegate_->webViewWantsToOpenURL(*this, *url);
    }
}

void AmberWebView::webViewDidFailLoadWithError(ui::WebView&, const fnd::Error& error) {
    // A link refused above, or a load stopped for the next ad, is not a failed ad.
    if ((error.domain == ui::kWebKitErrorDomain && error.code == ui::kWebKitErrorFrameLoadInterrupted) ||
        (error.domain == fnd::kURLErrorDomain && error.code == int(fnd::URLErrorCode::Cancelled)))
        return;
    if (delegate_) delegate_->webViewDidFail(*this);
}

}  // namespace korvane
