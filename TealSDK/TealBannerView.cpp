/*
 * Makes a view that hands all of its state and work to a TealObjectPrivate engine. The engine is
 * registered under the view's address when the view is made and dropped when the view is
 * destroyed. Every accessor looks the engine up through TealPrivateUtilities and forwards to it.
 * The delegate is kept in the engine's delegate manager.
 */
#include "TealBannerView.h"

#include "TealObjectPrivate.h"
#include "TealPrivateUtilities.h"
#include "TealRequestError.h"
#include "fnd/Log.h"
#include "ui/ViewController.h"

namespace korvane {

TealBannerView::TealBannerView(const gfx::Rect& frame) : ui::View(frame) {
    setBackgroundColor(gfx::Color::clear());
    // The engine is registered under this view's address, and engine() later finds it by that same
    // key.
    TealPrivateUtilities::setPrivateObject(std::make_shared<TealObjectPrivate>(this), this);
}

TealBannerView::~TealBannerView() {
    // Pending actions are cancelled while the engine is still registered, so nothing runs against
    // the view after it is gone.
    engine().cancelPendingActions();
    TealPrivateUtilities::removePrivateObjectForKey(this);
}

TealObjectPrivate& TealBannerView::engine() const { return TealPrivateUtilities::privateObject<TealObjectPrivate>(this); }

void TealBannerView::loadRequest(const std::shared_ptr<TealRequest>& request) {
    if (!engine().rootViewController()) {
        fnd::logLine("<Teal> Must set the rootViewController property of TealBannerView before calling loadRequest:");
        std::shared_ptr<TealDelegateManager> manager = engine().delegateManager();
        // The failure goes through the delegate manager as error code 0, and the engine never
        // starts a load.
        manager->didFailToReceiveAdWithError(TealRequestError::errorWithCode(0, request.get()));
        return;
    }
    engine().loadRequest(request);
}

TealBannerViewDelegate* TealBannerView::delegate() const {
    auto container = engine().delegateManager()->publisherDelegateContainer();
    // With no publisher container set, there is no delegate.
    return container ? container->bannerDelegate() : nullptr;
}

void TealBannerView::setDelegate(TealBannerViewDelegate* delegate) {
    TealDelegateManager& manager = *engine().delegateManager();
    // A delegate is added with this view as its source. Null removes only the delegate held by the
    // current container, if there is one.
    if (delegate)
        manager.addDelegate(delegate, this);
    else if (auto container = manager.publisherDelegateContainer())
        manager.removeDelegate(container->delegate());
}

std::string TealBannerView::adUnitID() const { return engine().adUnitID(); }
void TealBannerView::setAdUnitID(const std::string& adUnitID) { engine().setAdUnitID(adUnitID); }
ui::ViewController* TealBannerView::rootViewController() const { return engine().rootViewController(); }
void TealBannerView::setRootViewController(ui::ViewController* c) { engine().setRootViewController(c); }
ui::WebView* TealBannerView::webView() const { return engine().webView(); }
bool TealBannerView::hasAutoRefreshed() const { return engine().hasAutoRefreshed(); }

}  // namespace korvane
