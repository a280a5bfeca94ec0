#pragma once
#include <memory>

#include "AmberConnection.h"
#include "AmberJSONBasicAdView.h"
#include "gfx/Image.h"
#include "ui/ImageView.h"

namespace korvane {

class AmberJSONImageAdView;

class AmberJSONImageAdViewDelegate {
public:
    virtual ~AmberJSONImageAdViewDelegate() = default;
    virtual void imageAdViewFailed(AmberJSONImageAdView& view) = 0;
    virtual void imageAdViewSucceeded(AmberJSONImageAdView& view) = 0;
    virtual void imageAdViewWasTapped(AmberJSONImageAdView& view) = 0;
};

// Shows an image ad: fetches one picture and cross-fades it over the previous one (the first is
// set at once). A picture that is empty, too large or does not decode fails. A tap is reported.
class AmberJSONImageAdView : public AmberJSONBasicAdView {
public:
    static constexpr std::int64_t kMaxImageBytes = 4 << 20;

    explicit AmberJSONImageAdView(AmberJSONAdView* jsonAdView);
    void setUp();

    void loadWithURL(const fnd::URL& url);
    void loadWithData(const fnd::Data& data);
    AmberJSONImageAdViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AmberJSONImageAdViewDelegate* d) { delegate_ = d; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const gfx::ImagePtr& image() const { return image_; }
    bool isLoading() const { return connection_ != nullptr; }

    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;

private:
    void connect(const fnd::URLRequest& request);
    void didFinishLoading();
    void show(gfx::ImagePtr image);
    void crossfadeWithNewImage(const gfx::ImagePtr& image);

    std::shared_ptr<ui::ImageView> imageView_;
    gfx::ImagePtr image_;
    fnd::Data imageData_;
    std::shared_ptr<AmberConnection> connection_;
    AmberJSONImageAdViewDelegate* delegate_ = nullptr;
};

}  // namespace korvane
