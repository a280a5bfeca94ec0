/*
 * Downloads an ad picture over AmberConnection, decodes it and shows it, then reports success or
 * failure to its delegate. connect collects the bytes, didFinishLoading decodes them, and show
 * either sets the image at once or cross-fades to it when a picture is already shown.
 */
#include "AmberJSONImageAdView.h"

#include "AmberJSONAdView.h"
#include "fnd/Log.h"
#include "ui/Animation.h"

namespace korvane {

AmberJSONImageAdView::AmberJSONImageAdView(AmberJSONAdView* jsonAdView) : AmberJSONBasicAdView(jsonAdView) {}

void AmberJSONImageAdView::setUp() {
    imageView_ = std::make_shared<ui::ImageView>(gfx::Rect(0, 0, frame().size.width, frame().size.height));
    addSubview(imageView_);
}

void AmberJSONImageAdView::loadWithURL(const fnd::URL& url) {
    fnd::URLRequest request(url);
    request.setMaximumResponseLength(kMaxImageBytes);
    connect(request);
}

void AmberJSONImageAdView::connect(const fnd::URLRequest& request) {
    // A new load cancels any previous connection and starts again from an empty buffer.
    if (connection_) connection_->cancel();
    imageData_.clear();
    AmberConnection::Handlers h;
    // Shared by the response and finish handlers: an HTTP status of 400 or more, such as a 404
    // with an HTML body, empties the data at finish so the load ends as a failure.
    auto failed = std::make_shared<bool>(false);
    h.response = [failed](const fnd::URLResponse& r) {
        if (auto* http = r.asHTTP(); http && http->statusCode() >= 400) *failed = true;
    };
    h.data = [this](const fnd::Data& d) { imageData_.insert(imageData_.end(), d.begin(), d.end()); };
    h.finish = [this, failed] {
        if (*failed) imageData_.clear();
        didFinishLoading();
    };
    h.fail = [this](const fnd::Error& e) {
        fnd::logf("AmberSDK: the ad image failed: %s", e.localizedDescription().c_str());
        connection_.reset();
        imageData_.clear();
        if (delegate_) delegate_->imageAdViewFailed(*this);
    };
    connection_ = AmberConnection::start(request, std::move(h));
}

void AmberJSONImageAdView::didFinishLoading() {
    connection_.reset();
    fnd::Data data;
    // Swapping moves the bytes out and leaves the buffer empty for the next load.
    data.swap(imageData_);
    gfx::ImagePtr image = data.empty() ? nullptr : gfx::Image::decode(data);
    if (!image) {
        // An empty answer, or bytes that are no picture, show nothing: the request failed.
        if (delegate_) delegate_->imageAdViewFailed(*this);
        return;
    }
    show(image);
    if (delegate_) delegate_->imageAdViewSucceeded(*this);
}

void AmberJSONImageAdView::loadWithData(const fnd::Data& data) {
    // Unlike loadWithURL, this tells the delegate nothing and ignores data that does not decode.
    if (auto image = gfx::Image::decode(data)) show(image);
}

void AmberJSONImageAdView::show(gfx::ImagePtr image) {
    image_ = std::move(image);
    // The first picture is set at once; later ones animate from the picture already shown.
    if (imageView_->image())
        crossfadeWithNewImage(image_);
    else
        imageView_->setImage(ui::StretchableImage(image_));
}

void AmberJSONImageAdView::crossfadeWithNewImage(const gfx::ImagePtr& image) {
    auto fade = ui::BasicAnimation::make("contents");
    fade->duration = 0.75;
    fade->fromValue = imageView_->image();
    fade->toValue = image;
    std::weak_ptr<ui::View> self = weak_from_this();
    fade->onStop = [self](ui::Animation&, bool) {
        auto view = std::static_pointer_cast<AmberJSONImageAdView>(self.lock());
        // image_ is read when the fade stops, so if show ran again in the meantime, the newest
        // picture is the one kept.
        if (view && view->image_) view->imageView_->setImage(ui::StretchableImage(view->image_));
    };
    imageView_->layer().addAnimation(fade, "animateContents");
}

void AmberJSONImageAdView::touchesEnded(const ui::TouchSet& touches, ui::Event* event) {
    // Every ended touch counts as a tap; whether it leads anywhere is up to the delegate.
    if (delegate_) delegate_->imageAdViewWasTapped(*this);
    AmberJSONBasicAdView::touchesEnded(touches, event);
}

}  // namespace korvane
