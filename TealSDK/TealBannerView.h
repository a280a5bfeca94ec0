#pragma once
#include <memory>
#include <string>

#include "TealDelegateManager.h"
#include "TealRequest.h"
#include "ui/View.h"

namespace ui {
class ViewController;
class WebView;
}  // namespace ui

namespace korvane {

class TealObjectPrivate;

// A Teal ad banner: a view that loads an ad for a request, shows it in its web view, reloads it
// on the server's interval and tells its delegate. Its state lives in its ad engine. Made with
// std::make_shared; main thread only. Ads load only while an ad place is switched on in the
// settings.
class TealBannerView : public ui::View {
public:
    explicit TealBannerView(const gfx::Rect& frame = gfx::Rect());
    ~TealBannerView() override;

    // Without a root view controller the load fails at once with code 0; no request given means
    // an empty one.
    void loadRequest(const std::shared_ptr<TealRequest>& request);

    // The publisher's delegate (not owned); null removes the current one.
    TealBannerViewDelegate* delegate() const;
    void setDelegate(TealBannerViewDelegate* delegate);

    std::string adUnitID() const;
    void setAdUnitID(const std::string& adUnitID);
    // What presents the ad's full-screen content (not owned).
    ui::ViewController* rootViewController() const;
    void setRootViewController(ui::ViewController* controller);
    // The web view that shows the ad.
    ui::WebView* webView() const;
    // The current ad came from a reload on the server's interval.
    bool hasAutoRefreshed() const;

    TealObjectPrivate& engine() const;
};

}  // namespace korvane
